// The first sound track's description over the platform's demuxer. MPEG audio is of variable rate when
// its frames' bit-rate indexes differ (the first frames of a file tell).
#include "medialib/qt_movie_sound_info.h"

#include <string>

#include "platform/dshow/ffmpeg_media.h"
#include "platform/win32/paths.h"

namespace medialib::qt {

namespace dshow = platform::dshow;

namespace {

constexpr int kFramesLooked = 400;

bool mpegAudio(const std::string& codec) {
    return codec == "mp3" || codec == "mp2" || codec == "mp1" || codec == "mp3float" || codec == "mp2float";
}

// The frames' bit-rate index (top four bits of a header's third byte) changes.
bool bitRateVaries(dshow::Demuxer& demuxer, int stream) {
    dshow::Packet p;
    int seen = -1;
    for (int n = 0; n < kFramesLooked && demuxer.read(&p);) {
        if (p.stream != stream || p.data.size() < 4) continue;
        ++n;
        if (p.data[0] != 0xFF || (p.data[1] & 0xE0) != 0xE0) continue;
        const int index = p.data[2] >> 4;
        if (seen >= 0 && index != seen) return true;
        seen = index;
    }
    return false;
}

}  // namespace

OSErr GetMovieSoundDescription(const WCHAR* path, SoundDescription* d) {
    if (!path || !d) return paramErr;
    *d = SoundDescription{};
    const std::string host = platform::win32::hostPathFromWindowsPath(std::u16string_view(path));
    dshow::Demuxer demuxer;
    if (host.empty() || !demuxer.open(host)) return noMovieFound;
    const auto& streams = demuxer.streams();
    for (size_t i = 0; i < streams.size(); ++i) {
        const dshow::StreamDescription& s = streams[i];
        if (s.kind != dshow::StreamKind::Audio) continue;
        const uint32_t t = s.fourcc;
        d->dataFormat = (t & 0xFF) << 24 | (t >> 8 & 0xFF) << 16 | (t >> 16 & 0xFF) << 8 | t >> 24;
        d->numChannels = static_cast<int16_t>(s.channels);
        d->sampleSize = static_cast<int16_t>(s.bitsPerSample ? s.bitsPerSample : 16);
        d->sampleRate = static_cast<UnsignedFixed>(s.sampleRate) << 16;
        const bool pcm = s.codec.rfind("pcm_", 0) == 0;
        d->compressionID = pcm ? 0 : kFixedCompression;
        if (mpegAudio(s.codec) && bitRateVaries(demuxer, static_cast<int>(i)))
            d->compressionID = kVariableCompression;
        return noErr;
    }
    return invalidTrack;
}

}  // namespace medialib::qt
