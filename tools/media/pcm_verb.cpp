// kvmedia pcm FILE OUT.wav: the file's sound as the media library's sources deliver it, written as a
// PCM WAV file in the source's own format.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/audio/wav_writer.h"
#include "platform/dshow/media_type.h"
#include "platform/win32/memory.h"
#include "tools/media/verbs.h"

namespace kvmedia {

namespace {

// Copies the sound of one file, piece by piece, from an open stream into a WAV writer. runPcm
// takes the wave format from the stream's info record, sets the writer up with it, then asks for
// consecutive time ranges until the stated audio length is covered. The Library object is declared
// first, so it outlives the stream handle, which each later exit path closes.
constexpr DWORD kPieceMs = 10000;

}  // namespace

int runPcm(int argc, char** argv) {
    if (argc != 2) return kExitUsage;
    Library library;
    if (!library.ready()) {
        std::fprintf(stderr, "kvmedia: the media library did not initialise\n");
        return kExitLibrary;
    }
    const StreamHandle h = openStream(argv[0]);
    if (!h) {
        std::fprintf(stderr, "kvmedia: %s: no media source opens this file\n", argv[0]);
        return kExitOpen;
    }
    tagSTREAM_INFO info{};
    info.dwSize = sizeof info;
    platform::dshow::WAVEFORMATEX wfx{};
    if (KtrGetStreamInfo(h, &info)) std::memcpy(&wfx, info.wfxAudio, sizeof wfx);
    // A failed info call leaves the zeroed format in place, so this one test covers that case as
    // well as silent files and non-PCM sound.
    if (wfx.wFormatTag != platform::dshow::WAVE_FORMAT_PCM || wfx.nChannels == 0 || wfx.nSamplesPerSec == 0) {
        std::fprintf(stderr, "kvmedia: %s: no sound\n", argv[0]);
        KtrCloseStream(h);
        return kExitFrame;
    }
    platform::audio::PcmFormat format{};
    format.sampleRate = wfx.nSamplesPerSec;
    format.channels = wfx.nChannels;
    format.bitsPerSample = wfx.wBitsPerSample;
    platform::audio::WavWriter out(argv[1], format);
    if (!out.ok()) {
        std::fprintf(stderr, "kvmedia: %s: cannot be written\n", argv[1]);
        KtrCloseStream(h);
        return kExitWrite;
    }
    const DWORD length = info.dwAudioLengthMs;
    for (DWORD at = 0; at < length; at += kPieceMs) {
        // The last range is cut at the length: 25000 ms gives 0-10000, 10000-20000 and
        // 20000-25000.
        const DWORD end = at + kPieceMs < length ? at + kPieceMs : length;
        HGLOBAL block = KtrGetStreamAudio(h, static_cast<int>(at), static_cast<int>(end));
        if (!block) break;
        const size_t bytes = platform::win32::GlobalSize(block);
        out.write(static_cast<const uint8_t*>(platform::win32::GlobalLock(block)), bytes);
        platform::win32::GlobalUnlock(block);
        platform::win32::GlobalFree(block);
        // The size was read before the block was freed; an empty block ends the copy.
        if (bytes == 0) break;
    }
    out.close();
    KtrCloseStream(h);
    return kExitOk;
}

}  // namespace kvmedia
