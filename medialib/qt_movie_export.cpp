// The movie exporter: the source's pictures decoded and compressed again, its sound decoded, resampled to
// the settings' rate when they name one and converted to their format, all into a new movie file.
#include "medialib/qt_movie_export.h"

#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/dshow/ffmpeg_media.h"
#include "platform/win32/paths.h"

namespace medialib::qt {

namespace dshow = platform::dshow;

// Settings stay empty until a container has been parsed, and ConvertMovieToFile refuses to run
// without them. The exporter can serve several runs, since each run keeps its state in its own
// Export.
struct MovieExporterRecord {
    std::optional<MovExportSettings> settings;
    MovieProgressProc progress = nullptr;
    long refCon = 0;
};

OSErr OpenMovieExporter(OSType type, OSType subType, MovieExportComponent* exporter) {
    if (!exporter) return paramErr;
    *exporter = nullptr;
    if (type != MovieExportType || subType != MovieFileType) return noCodecErr;
    *exporter = new (std::nothrow) MovieExporterRecord;
    return *exporter ? noErr : memFullErr;
}

void CloseComponent(MovieExportComponent exporter) {
    delete exporter;
}

OSErr MovieExportSetSettingsFromAtomContainer(MovieExportComponent exporter, std::span<const uint8_t> bytes) {
    if (!exporter) return paramErr;
    // A container that does not parse also clears settings stored earlier.
    exporter->settings = ParseMovExportSettings(bytes);
    return exporter->settings ? noErr : paramErr;
}

OSErr SetMovieProgressProc(MovieExportComponent exporter, MovieProgressProc proc, long refCon) {
    if (!exporter) return paramErr;
    exporter->progress = proc;
    exporter->refCon = refCon;
    return noErr;
}

namespace {

// Times from the demuxer are in 100-ns units, this many to the second.
constexpr int64_t kUnits = 10'000'000;
constexpr TimeScale kVideoScale = 600;

// One export run: the source's streams, their decoders, the target movie and what each track needs.
class Export {
  public:
    // Dereferences the settings, so the caller has to check that they are present. The run works
    // on its own copy of them.
    Export(MovieExporterRecord& e) : e_(e), s_(*e.settings) {}
    // Cleans up on every way out of run(), which can therefore return at any error. The compressor
    // and converter are null unless opened.
    ~Export() {
        if (compression_) DisposeCompression(compression_);
        if (converter_) SoundConverterClose(converter_);
        DisposeEditMovie(movie_);
    }

    OSErr run(const std::string& source, const WCHAR* target) {
        if (!demuxer_.open(source)) return noMovieFound;
        const auto& streams = demuxer_.streams();
        // The first video and the first audio stream are taken; packets of any other stream are
        // read and passed over.
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].kind == dshow::StreamKind::Video && video_ < 0) video_ = static_cast<int>(i);
            if (streams[i].kind == dshow::StreamKind::Audio && sound_ < 0) sound_ = static_cast<int>(i);
        }
        if (video_ < 0 && sound_ < 0) return noMovieFound;
        // Comes after the source checks, because creating the target empties an existing file: a
        // source that cannot be opened or has no usable stream leaves it untouched.
        if (OSErr err = CreateMovieFile(target, MovieFileType, -2, createMovieFileDeleteCurFile, &movie_))
            return err;
        // Both tracks are set up before the first packet is handled. The first sample writes the
        // header, after which the movie takes no further track or description.
        if (OSErr err = openVideo()) return err;
        if (OSErr err = openSound()) return err;
        if (OSErr err = tell(movieProgressOpen, 0)) return err;
        const int64_t total = demuxer_.duration();
        dshow::Packet packet;
        while (demuxer_.read(&packet)) {
            OSErr err = noErr;
            if (packet.stream == video_) err = picture(packet);
            if (packet.stream == sound_) err = sound(packet.data.data(), packet.data.size());
            if (err) return err;
            // A packet without a time, marked by INT64_MIN, or a source of unknown length moves no
            // progress.
            if (total > 0 && packet.time != INT64_MIN) {
                // The tracks' samples interleave loosely: the fraction reported never falls back.
                const int64_t done = std::min(std::max<int64_t>(packet.time, 0), total);
                // Halfway through, the fraction is 32767. It reaches at most 65535 here, which
                // leaves 0x10000 to the closing message.
                if (done > done_) {
                    done_ = done;
                    if ((err = tell(movieProgressUpdatePercent, static_cast<Fixed>(done * 65535 / total))))
                        return err;
                }
            }
        }
        // The decoders and the sound converter may still hold data, which has to be in the file
        // before the movie resource is written.
        if (OSErr err = drain()) return err;
        if (OSErr err = AddMovieResource(movie_)) return err;
        return tell(movieProgressClose, 0x10000);
    }

  private:
    // Without a callback the export simply goes on; a nonzero answer from it ends the run with
    // userCanceledErr.
    OSErr tell(int16_t message, Fixed done) {
        if (!e_.progress) return noErr;
        return e_.progress(message, done, e_.refCon) ? userCanceledErr : noErr;
    }

    OSErr openVideo() {
        if (video_ < 0) return noErr;
        const dshow::StreamDescription& d = demuxer_.streams()[static_cast<size_t>(video_)];
        if (!pictures_.open(d)) return codecErr;
        width_ = d.width;
        height_ = d.height;
        // Also bounds the picture size: it refuses sides over 32767, so the shifts to 16.16 below
        // fit 32 bits.
        if (OSErr err = NewCompression(s_.videoType, s_.quality, width_, height_, &compression_)) return err;
        Track t = NewMovieTrack(movie_, width_ << 16, height_ << 16, 0);
        videoMedia_ = NewTrackMedia(t, VideoMediaType, kVideoScale);
        ImageDescription desc{
            s_.videoType, static_cast<int16_t>(width_), static_cast<int16_t>(height_), 24, s_.quality, 0};
        // The calls return nonzero on error, so the chain stops at the first step that fails.
        if (!videoMedia_ || SetMediaImageDescription(videoMedia_, desc) || BeginMediaEdits(videoMedia_))
            return paramErr;
        return noErr;
    }

    OSErr openSound() {
        if (sound_ < 0) return noErr;
        const dshow::StreamDescription& d = demuxer_.streams()[static_cast<size_t>(sound_)];
        // Only mono and stereo with a known rate pass.
        if (!sounds_.open(d) || d.sampleRate <= 0 || d.channels < 1 || d.channels > 2) return badFormat;
        channels_ = d.channels;
        // A zero rate in the settings keeps the source's own.
        const int rate = s_.sampleRate ? static_cast<int>(s_.sampleRate) : d.sampleRate;
        if (rate != d.sampleRate) {
            if (!resampler_.open(d.sampleRate, channels_, 16, rate, channels_, 16)) return badFormat;
            resampling_ = true;
        }
        // Both sides have the same rate and channel count and differ in format only, as the
        // resampler has already brought the samples to the target rate.
        SoundComponentData in{}, out{};
        in.format = kSoundNotCompressed;
        in.numChannels = static_cast<int16_t>(channels_);
        in.sampleSize = 16;
        in.sampleRate = static_cast<UnsignedFixed>(rate) << 16;
        out = in;
        out.format = s_.soundFormat;
        if (OSErr err = SoundConverterOpen(&in, &out, &converter_)) return err;
        SoundDescription desc{};
        SoundConverterGetDescription(converter_, &desc);
        SoundConverterBeginConversion(converter_);
        Track t = NewMovieTrack(movie_, 0, 0, kFullVolume);
        // With the sample rate as time scale, each sound frame lasts exactly one unit.
        soundMedia_ = NewTrackMedia(t, SoundMediaType, rate);
        if (!soundMedia_ || SetMediaSoundDescription(soundMedia_, desc) || BeginMediaEdits(soundMedia_))
            return paramErr;
        return noErr;
    }

    // Sends one packet to the decoder and writes whatever pictures come out. The length is rounded
    // to the nearest tick: 333,333 units give 20 of 600.
    OSErr picture(const dshow::Packet& packet) {
        if (!pictures_.send(packet.data.data(), packet.data.size(), packet.time)) return codecErr;
        // Each picture keeps its own length (the intermediate's are whole units of 600).
        TimeValue length = static_cast<TimeValue>((packet.duration * kVideoScale + kUnits / 2) / kUnits);
        // A packet with no length, or one that rounds to zero, gets one tick, since AddMediaSample
        // refuses lengths below 1.
        return pictureOut(length > 0 ? length : 1);
    }

    OSErr pictureOut(TimeValue length) {
        std::vector<uint8_t> bgrx;
        int64_t time = 0;
        // One packet may yield no picture or several, so the loop runs until the decoder has none
        // ready.
        while (pictures_.receive(&bgrx, &time)) {
            // Rows are padded to 4 bytes, as CompressImage expects: a width of 5 needs 15 bytes
            // and gets 16.
            const int stride = (width_ * 3 + 3) & ~3;
            rows_.assign(static_cast<size_t>(stride) * height_, 0);
            // Copies three of each pixel's four bytes and drops the last; the padding stays zero.
            for (int y = 0; y < height_; ++y)
                for (int x = 0; x < width_; ++x)
                    std::memcpy(&rows_[static_cast<size_t>(y) * stride + x * 3],
                                &bgrx[(static_cast<size_t>(y) * width_ + x) * 4], 3);
            if (OSErr err = CompressImage(compression_, rows_.data(), &data_, nullptr)) return err;
            // Each picture is compressed by itself, so every sample is marked as a sync sample.
            if (OSErr err = AddMediaSample(videoMedia_, data_.data(), data_.size(), length, 1, true))
                return err;
        }
        return noErr;
    }

    OSErr sound(const uint8_t* data, size_t size) {
        // Sound goes in without a time: its place in the track follows from the number of frames
        // written before it.
        if (!sounds_.send(data, size, INT64_MIN)) return badFormat;
        std::vector<uint8_t> pcm;
        int64_t time = 0;
        while (sounds_.receive(&pcm, &time))
            if (OSErr err = soundOut(pcm)) return err;
        return noErr;
    }

    OSErr soundOut(const std::vector<uint8_t>& pcm) {
        const std::vector<uint8_t>* block = &pcm;
        std::vector<uint8_t> resampled;
        if (resampling_) {
            if (!resampler_.convert(pcm.data(), pcm.size(), &resampled)) return badFormat;
            block = &resampled;
        }
        // Two bytes per channel: 4096 bytes of stereo are 1024 frames.
        const auto frames = static_cast<uint32_t>(block->size() / (2 * channels_));
        // The resampler may return nothing for a short block, and there is then nothing to
        // convert.
        if (!frames) return noErr;
        coded_.clear();
        uint32_t out = 0;
        if (OSErr err = SoundConverterConvertBuffer(converter_, block->data(), frames, &coded_, &out))
            return err;
        // The converter may report no output for a block; AddMediaSample would reject an empty
        // sample, so the call is skipped.
        return out ? AddMediaSample(soundMedia_, coded_.data(), coded_.size(), 1, static_cast<int32_t>(out),
                                    true)
                   : noErr;
    }

    OSErr drain() {
        if (video_ >= 0) {
            // Sending null data tells the decoder that the input has ended, so that it gives out
            // the pictures it held back.
            pictures_.send(nullptr, 0, 0);
            if (OSErr err = pictureOut(1)) return err;
        }
        if (sound_ >= 0) {
            sounds_.send(nullptr, 0, 0);
            std::vector<uint8_t> pcm;
            int64_t time = 0;
            while (sounds_.receive(&pcm, &time))
                if (OSErr err = soundOut(pcm)) return err;
            coded_.clear();
            uint32_t out = 0;
            // Ends the conversion only after the last decoded block has gone through, and writes
            // what the converter still held as a final sample.
            if (OSErr err = SoundConverterEndConversion(converter_, &coded_, &out)) return err;
            if (out)
                if (OSErr err = AddMediaSample(soundMedia_, coded_.data(), coded_.size(), 1,
                                               static_cast<int32_t>(out), true))
                    return err;
        }
        return noErr;
    }

    MovieExporterRecord& e_;
    const MovExportSettings s_;
    dshow::Demuxer demuxer_;
    dshow::Decoder pictures_, sounds_;
    dshow::Resampler resampler_;
    bool resampling_ = false;
    // Stream numbers of the chosen picture and sound, -1 when the source has none; the other steps
    // test for this.
    int video_ = -1, sound_ = -1, width_ = 0, height_ = 0, channels_ = 0;
    // Furthest source time reported so far, in 100-ns units.
    int64_t done_ = 0;
    EditMovie movie_ = nullptr;
    Media videoMedia_ = nullptr, soundMedia_ = nullptr;
    Compression compression_ = nullptr;
    SoundConverter converter_ = nullptr;
    // Kept as members so that their storage is reused from one sample to the next.
    std::vector<uint8_t> rows_, data_, coded_;
};

}  // namespace

OSErr ConvertMovieToFile(const WCHAR* source, const WCHAR* target, OSType fileType, OSType, int16_t, uint32_t,
                         MovieExportComponent exporter) {
    // Checking the settings here is what allows the Export constructor to dereference them.
    if (!exporter || !exporter->settings || fileType != MovieFileType || !source || !target) return paramErr;
    const std::string from = platform::win32::hostPathFromWindowsPath(std::u16string_view(source));
    if (from.empty()) return bdNamErr;
    // Lives until the function returns, so its destructor closes the target file whether the run
    // succeeded or not.
    Export run(*exporter);
    return run.run(from, target);
}

}  // namespace medialib::qt
