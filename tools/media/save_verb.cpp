// kvmedia save SRC|--pattern WxH OUT: drives the save API as the slide-show export does, asking the save
// what it wants and pushing the source's picture at the saved video time or 100 ms of its sound.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "medialib/dib_helpers.h"
#include "medialib/kinetra_save.h"
#include "medialib/surface_helpers.h"
#include "platform/base/utf16.h"
#include "platform/win32/memory.h"
#include "tools/media/verbs.h"

namespace kvmedia {

namespace {

using platform::ddraw::IDirectDrawSurface;
using platform::dshow::WAVEFORMATEX;

// Turns the command line into Options, lays them over a record taken from a source file or from
// fixed pattern values, and starts a save with it. From then on the save leads: each turn of
// runSave's loop asks for its requirement, notes both saved times and pushes either a picture
// sized by fitted() or a block of sound. The order of calls is fixed: file type, source, record,
// writer setup, start, pushes, end, and for one movie type a second ending. runSave owns the
// stream, pictures and surfaces and releases them before the Library object goes.
constexpr int kDefaultMp3Kbps = 128;
constexpr DWORD kPatternMs = 2000;
constexpr double kPatternRate = 25.0;
constexpr int kMaxIdlePushes = 3;
constexpr DWORD kSoundPieceMs = 10000;

// The pointers refer to argv strings and are not owned. After a successful parse exactly one input
// is set: either source, or a patternWidth above 0.
struct Options {
    const char* source = nullptr;
    int patternWidth = 0, patternHeight = 0;
    const char* out = nullptr;
    const char* mp3Tag = nullptr;
    const char* wmTexts = nullptr;
    unsigned long count = 1;
    bool dib = false;
    // Record fields given on the command line (-1: from the source or the defaults).
    long type = -1, subType = -1, width = -1, height = -1, quality = -1, videoMs = -1, audioMs = -1;
    long channels = -1, sampleRate = -1, bits = -1, param1 = -1, param2 = -1;
    double rate = -1;
    const char* videoCompressor = nullptr;
    const char* audioCompressor = nullptr;
};

// Accepts a whole decimal string from 0 to max and writes *out only on success. "12x" stops at the
// x, an empty string has no first character, and a negative value is refused, which keeps -1 free
// to mean "not given".
bool number(const char* s, long max, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > max) return false;
    *out = v;
    return true;
}

// "title|author|copyright|description|rating" (UTF-8) as the text record of the next Windows Media save.
int storeWmTexts(const char* texts) {
    // The record starts zeroed, so a field that is missing or empty stays an empty string, and
    // copying at most 259 units leaves the zero after them in place.
    tagASF_TEXTINFO info{};
    info.dwSize = sizeof info;
    const std::string all = texts;
    size_t at = 0;
    for (int i = 0; i < 5 && at <= all.size(); ++i) {
        // With "a||c" the fields are "a", "" and "c". The last field has no bar, so bar becomes
        // the string's size and the next start lies one past it, which ends the loop.
        size_t bar = all.find('|', at);
        if (bar == std::string::npos) bar = all.size();
        const std::u16string w = platform::base::toUtf16(all.substr(at, bar - at));
        std::memcpy(info.szText[i], w.data(), std::min<size_t>(w.size(), 259) * sizeof(WCHAR));
        at = bar + 1;
    }
    return KtrSaveWMAFileInfo(&info);
}

// Tries each argument against the numeric table first, then the named options, and keeps the rest
// as positional names. An option that lacks its value falls through to the "--" test and is
// refused. A false return may leave o partly filled, so the caller must not use it then.
bool parse(int argc, char** argv, Options& o) {
    struct NumberOption {
        const char* name;
        long Options::*field;
        long max;
    };
    static const NumberOption kNumbers[] = {
        {"--type", &Options::type, 0xFFFF},
        {"--subtype", &Options::subType, 0xFFFF},
        {"--width", &Options::width, 0xFFFF},
        {"--height", &Options::height, 0xFFFF},
        {"--quality", &Options::quality, 0xFFFF},
        {"--video-ms", &Options::videoMs, 0x7FFFFFFF},
        {"--audio-ms", &Options::audioMs, 0x7FFFFFFF},
        {"--channels", &Options::channels, 0xFFFF},
        {"--sample-rate", &Options::sampleRate, 0x7FFFFFFF},
        {"--bits", &Options::bits, 0xFFFF},
        {"--param1", &Options::param1, 0x7FFFFFFF},
        {"--param2", &Options::param2, 0x7FFFFFFF},
    };
    std::vector<const char*> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        bool matched = false;
        for (const NumberOption& n : kNumbers) {
            if (a != n.name) continue;
            // The field pointer lets one table serve all the numeric options. Moving i on here
            // consumes the value, so it is not taken for a positional name later; a still holds
            // the option's own name.
            if (!hasValue || !number(argv[++i], n.max, &(o.*n.field))) return false;
            matched = true;
        }
        if (matched) continue;
        if (a == "--dib") {
            o.dib = true;
        } else if (a == "--count" && hasValue) {
            long c = 0;
            if (!number(argv[++i], 100000, &c) || c == 0) return false;
            o.count = static_cast<unsigned long>(c);
        } else if (a == "--rate" && hasValue) {
            char* end = nullptr;
            o.rate = std::strtod(argv[++i], &end);
            // The negated comparison also refuses NaN, which a plain "rate <= 0" would let
            // through.
            if (*end || !(o.rate > 0) || !std::isfinite(o.rate)) return false;
        } else if (a == "--pattern" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &o.patternWidth, &o.patternHeight) != 2 ||
                o.patternWidth < 1 || o.patternHeight < 1 || o.patternWidth > 8192 || o.patternHeight > 8192)
                return false;
        } else if (a == "--mp3-tag" && hasValue) {
            o.mp3Tag = argv[++i];
        } else if (a == "--wm-texts" && hasValue) {
            o.wmTexts = argv[++i];
        } else if (a == "--video-compressor" && hasValue) {
            o.videoCompressor = argv[++i];
        } else if (a == "--audio-compressor" && hasValue) {
            o.audioCompressor = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            return false;
        } else {
            positional.push_back(argv[i]);
        }
    }
    // A pattern replaces the source, so it leaves only OUT to be named; otherwise SRC and OUT are
    // both needed, in that order. Options may stand before, between or after them.
    const bool pattern = o.patternWidth > 0;
    if (positional.size() != (pattern ? 1u : 2u)) return false;
    if (!pattern) o.source = positional[0];
    o.out = positional.back();
    return true;
}

// Copies at most 79 UTF-16 units and then a terminator, so out must have room for 80. Longer names
// are cut.
void putName(WCHAR* out, const char* utf8) {
    const std::u16string w = platform::base::toUtf16(utf8);
    size_t n = 0;
    for (; n < 79 && n < w.size(); ++n) out[n] = w[n];
    out[n] = 0;
}

// The record from the source (or the pattern's defaults), then the options over it.
void fillRecord(const Options& o, const tagSTREAM_INFO* info, tagSAVEASSTRUCT& r) {
    if (info) {
        KtrGetSaveFormat(&r, *info, 1);
    } else {
        r.wWidth = static_cast<WORD>(o.patternWidth);
        r.wHeight = static_cast<WORD>(o.patternHeight);
        r.dFrameRate = kPatternRate;
        r.dwVideoLength = kPatternMs;
        r.dwAudioLength = kPatternMs;
        r.wQuality = 100;
        r.wfxAudio = WAVEFORMATEX{platform::dshow::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    }
    // For type 1 the quality starts at 128 in place of the value set above. This stands before the
    // overrides, so that --quality still wins.
    if (r.wFileType == 1) r.wQuality = kDefaultMp3Kbps;
    // A negative value means the option was not given and leaves the field alone. Zero is a real
    // value and is stored.
    auto set = [](long v, auto& field) {
        if (v >= 0) field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    };
    set(o.subType, r.wSubType);
    set(o.width, r.wWidth);
    set(o.height, r.wHeight);
    set(o.quality, r.wQuality);
    set(o.videoMs, r.dwVideoLength);
    set(o.audioMs, r.dwAudioLength);
    set(o.param1, r.dwParam1);
    set(o.param2, r.dwParam2);
    if (o.rate > 0) r.dFrameRate = o.rate;
    // The format is edited in a local copy and stored back whole, so set() works on the copy's
    // fields.
    WAVEFORMATEX f = r.wfxAudio;
    set(o.channels, f.nChannels);
    set(o.sampleRate, f.nSamplesPerSec);
    set(o.bits, f.wBitsPerSample);
    // Block size and byte rate follow from the other three fields and must be kept in step: 1
    // channel, 22050 Hz and 16 bits give a block of 2 and 44100 bytes/s. Without an override the
    // values already in the record are kept.
    if (o.channels >= 0 || o.sampleRate >= 0 || o.bits >= 0) {
        f.nBlockAlign = static_cast<WORD>(f.wBitsPerSample * f.nChannels / 8);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    }
    r.wfxAudio = f;
    if (o.videoCompressor) putName(r.szVideoCompressor, o.videoCompressor);
    if (o.audioCompressor) putName(r.szAudioCompressor, o.audioCompressor);
}

void printRecord(const tagSAVEASSTRUCT& r) {
    const WAVEFORMATEX f = r.wfxAudio;
    std::printf("file: %s\n", platform::base::toUtf8(r.szFileName).c_str());
    std::printf("type: %u\nsubtype: %u\n", r.wFileType, r.wSubType);
    std::printf("video compressor: %s\n", platform::base::toUtf8(r.szVideoCompressor).c_str());
    std::printf("audio compressor: %s\n", platform::base::toUtf8(r.szAudioCompressor).c_str());
    std::printf("size: %ux%u\nquality: %u\n", r.wWidth, r.wHeight, r.wQuality);
    std::printf("audio format: tag %u, %u channels, %u Hz, %u bits, block %u, %u bytes/s\n", f.wFormatTag,
                f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, f.nBlockAlign, f.nAvgBytesPerSec);
    std::printf("video length: %u ms\naudio length: %u ms\n", r.dwVideoLength, r.dwAudioLength);
    std::printf("frame rate: %g\nparam1: %u\nparam2: %u\n", r.dFrameRate, r.dwParam1, r.dwParam2);
}

// A test picture of frame n: colour bars that move one bar width a second, over a grey ramp.
HGLOBAL patternPicture(int w, int h, long frame, double rate) {
    // The caller owns the returned memory and frees it; null means it could not be made.
    HGLOBAL dib = medialib::DibCreate(w, h, RGB(0, 0, 0), 0);
    if (!dib) return nullptr;
    static constexpr COLORREF kBars[] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 255),
                                         RGB(0, 255, 0),     RGB(255, 0, 255), RGB(255, 0, 0),
                                         RGB(0, 0, 255),     RGB(0, 0, 0)};
    auto* p = static_cast<BYTE*>(platform::win32::GlobalLock(dib));
    const size_t row = medialib::DibRowBytes(w, 24);
    const int bar = w / 8 > 0 ? w / 8 : 1;
    // The shift is in pixels. At width 640 a bar is 80 wide, so frame 25 at 25 frames a second
    // gives 25 * 80 / 25 = 80, exactly one bar. Pictures narrower than 8 use bars of one pixel,
    // which keeps the divisor below from being zero.
    const int shift = static_cast<int>(frame * bar / (rate > 0 ? rate : 1));
    for (int y = 0; y < h; ++y) {
        // Pixels start after the 40-byte header and rows are stored bottom up, so the top line y =
        // 0 goes into the last row.
        BYTE* q = p + 40 + static_cast<size_t>(h - 1 - y) * row;
        for (int x = 0; x < w; ++x, q += 3) {
            COLORREF c = kBars[((x + shift) / bar) % 8];
            if (y >= h * 3 / 4) {
                // The lowest quarter of the picture holds the ramp: x = 0 gives 0 and x = w - 1
                // gives 255. A width of 1 divides by 1 instead of 0.
                const BYTE g = static_cast<BYTE>(x * 255 / (w > 1 ? w - 1 : 1));
                c = RGB(g, g, g);
            }
            // 24-bit DIB pixels are stored in the order blue, green, red.
            q[0] = GetBValue(c), q[1] = GetGValue(c), q[2] = GetRValue(c);
        }
    }
    platform::win32::GlobalUnlock(dib);
    return dib;
}

// `bytes` of a 440 Hz tone in the format, from sample `at` on.
std::vector<BYTE> patternSound(const WAVEFORMATEX& f, size_t bytes, unsigned long long at) {
    // Unsigned 8-bit sound rests at 0x80, wider samples at 0. Bit depths other than 8 and 16 keep
    // this fill and so stay silent.
    std::vector<BYTE> out(bytes, f.wBitsPerSample == 8 ? 0x80 : 0);
    const size_t frame = f.nBlockAlign ? f.nBlockAlign : 1;
    for (size_t i = 0; i + frame <= bytes; i += frame) {
        // Time counts from the start of the whole tone, not of this block, so the wave runs on
        // from one block to the next without a jump.
        const double t = static_cast<double>(at + i / frame) / (f.nSamplesPerSec ? f.nSamplesPerSec : 1);
        const double v = 0.3 * std::sin(2 * M_PI * 440 * t);
        for (size_t c = 0; c < f.nChannels; ++c) {
            if (f.wBitsPerSample == 16) {
                const auto s = static_cast<int16_t>(v * 32767);
                out[i + c * 2] = static_cast<BYTE>(s), out[i + c * 2 + 1] = static_cast<BYTE>(s >> 8);
            } else if (f.wBitsPerSample == 8) {
                out[i + c] = static_cast<BYTE>(128 + v * 127);
            }
        }
    }
    return out;
}

// The picture fitted (aspect kept, centred on black) to the record's size, as a 24-bit surface. A
// picture of the record's size goes into `reuse`, one surface made once for all of them.
IDirectDrawSurface* fitted(HGLOBAL dib, int w, int h, IDirectDrawSurface** reuse) {
    // A picture of the record's size is taken as it is.
    if (dib) {
        // The header's width and height follow its 32-bit size.
        const auto* head = static_cast<const int32_t*>(platform::win32::GlobalLock(dib));
        // A negative height marks a picture stored top down; it has the same size, so it matches
        // too.
        const bool same = head && head[1] == w && (head[2] == h || head[2] == -h);
        platform::win32::GlobalUnlock(dib);
        if (same) {
            // The surface is made on first use and stays with the caller. The added reference
            // below lets the caller release every result alike, while the one held in *reuse keeps
            // the surface alive for the next picture.
            if (!*reuse) *reuse = medialib::CreateSurface(w, h, 24, 1);
            if (*reuse && SUCCEEDED(medialib::DibIntoSurface(dib, *reuse))) {
                (*reuse)->AddRef();
                return *reuse;
            }
            // When the shared surface cannot be made or filled, the picture gets a surface of its
            // own; if that fails as well, the scaling path below takes over.
            if (IDirectDrawSurface* s = medialib::DibToSurface(dib, 24)) return s;
        }
    }
    IDirectDrawSurface* dst = medialib::CreateSurface(w, h, 24, 1);
    if (!dst) return nullptr;
    // Black goes in first because a fitted picture of another shape leaves borders. It is also the
    // whole result when there is no picture or it cannot be converted.
    medialib::FillSurface(dst, RGB(0, 0, 0), nullptr);
    if (dib) {
        IDirectDrawSurface* src = medialib::DibToSurface(dib, 24);
        if (src) {
            medialib::BlitSurfaceFit(src, dst, 0);
            src->Release();
        }
    }
    return dst;
}

// The movie export's progress on one line, each new percentage once.
int exportProgress(int percent, long) {
    // Kept between calls so that repeats print nothing. The value -1 asks for the label, and a 0
    // after a finished 100 restores it for a new run.
    static int last = -1;
    if (percent == 0 && last == 100) last = -1;
    if (percent != last) std::printf(last < 0 ? "export progress: %d" : " %d", percent);
    last = percent;
    std::fflush(stdout);
    return 0;
}

}  // namespace

int runSave(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return kExitUsage;
    Library library;
    if (!library.ready()) {
        std::fprintf(stderr, "kvmedia: the media library did not initialise\n");
        return kExitLibrary;
    }
    const std::u16string target = windowsPathOf(o.out);
    tagSAVEASSTRUCT r{};
    // Stopping at 259 units leaves the terminating zero of the cleared record intact.
    for (size_t i = 0; i < target.size() && i < 259; ++i) r.szFileName[i] = target[i];
    if (o.type >= 0) {
        r.wFileType = static_cast<WORD>(o.type);
    } else if (!medialib::SetSaveTypeFromExtension(r.szFileName, &r)) {
        std::fprintf(stderr, "kvmedia: %s: no save type for this extension (give --type)\n", o.out);
        return kExitUsage;
    }
    StreamHandle source = 0;
    tagSTREAM_INFO info{};
    info.dwSize = sizeof info;
    if (o.source) {
        source = openStream(o.source);
        if (!source || !KtrGetStreamInfo(source, &info)) {
            std::fprintf(stderr, "kvmedia: %s: no media source opens this file\n", o.source);
            if (source) KtrCloseStream(source);
            return kExitOpen;
        }
    }
    fillRecord(o, o.source ? &info : nullptr, r);
    // The first 16 bytes hold the format without its trailing size field. Options that merely
    // repeat the source's own values pass; any real difference is refused, because the source's
    // bytes are pushed without conversion.
    if (o.source && (o.channels >= 0 || o.sampleRate >= 0 || o.bits >= 0) &&
        std::memcmp(&r.wfxAudio, info.wfxAudio, 16) != 0) {
        std::fprintf(stderr,
                     "kvmedia: the source's sound is pushed in its own format; --channels, --sample-rate "
                     "and --bits go with --pattern\n");
        KtrCloseStream(source);
        return kExitUsage;
    }
    // The Windows Media writer is bound first (a WMA save needs it), then given the texts.
    if (r.wFileType == 2 || r.wFileType == 10) {
        std::printf("writer: %d\n", KtrInitProfile(r.wFileType));
        if (o.wmTexts) std::printf("wm texts: %d\n", storeWmTexts(o.wmTexts));
    }
    // The record is printed, and its sound format read, only after this call, so both show the
    // record as the start left it.
    void* save = KtrSaveStart(&r);
    printRecord(r);
    if (!save) {
        std::printf("start: refused\n");
        if (source) KtrCloseStream(source);
        return kExitStart;
    }
    if (o.mp3Tag) {
        Mp3TagInfo tag{};
        std::ifstream in(o.mp3Tag, std::ios::binary);
        in.read(reinterpret_cast<char*>(&tag), sizeof tag);
        // The tag counts only if the file fills the whole structure; a shorter one is not passed
        // on and prints 0.
        std::printf("mp3 tag: %d\n", in.gcount() == sizeof tag ? KtrSaveMP3FileInfo(save, &tag) : 0);
    }
    const WAVEFORMATEX f = r.wfxAudio;
    // A tenth of a second, rounded down to whole sample frames so that no push splits one. 11025
    // Hz stereo at 16 bits gives 44100 / 10 = 4410, then 4408 with a block of 4. A result of zero
    // is raised to one frame, since an empty block would not move the sound forward.
    size_t audioBlock = f.nAvgBytesPerSec / 10;
    if (f.nBlockAlign) audioBlock -= audioBlock % f.nBlockAlign;
    if (audioBlock == 0) audioBlock = f.nBlockAlign ? f.nBlockAlign : 1;
    unsigned long long soundAt = 0;  // pattern sample frames made
    std::vector<BYTE> sound;         // the source's sound read ahead
    size_t soundTaken = 0;
    DWORD soundReadMs = 0;
    long frames = 0;
    bool stalled = false;
    int idlePushes = 0;
    HGLOBAL lastPicture = nullptr;                 // the source's last picture, for requests past its end
    IDirectDrawSurface* pictureSurface = nullptr;  // the pictures of the record's size, one after another
    for (int want; (want = KtrSaveGetRequirement(save)) != SAVE_DONE;) {
        const long videoMs = KtrGetVideoSavedTime(save), audioMs = KtrGetAudioSavedTime(save);
        if (want == SAVE_WANTS_VIDEO) {
            HGLOBAL picture = source ? KtrGetStreamFrame(source, static_cast<int>(videoMs), 1)
                                     : patternPicture(r.wWidth, r.wHeight, frames, r.dFrameRate);
            // The old picture is freed only once a new one has arrived. Past the source's end the
            // call may give none, and the last picture is then pushed again.
            if (picture) {
                if (lastPicture) platform::win32::GlobalFree(lastPicture);
                lastPicture = picture;
            }
            IDirectDrawSurface* surface = fitted(lastPicture, r.wWidth, r.wHeight, &pictureSurface);
            if (!surface) break;
            // Both forms start from the same fitted surface. The DIB made here belongs to this
            // loop and is freed after the push, as is the reference that fitted() returned.
            if (o.dib) {
                HGLOBAL dib = medialib::SurfaceToDib(surface);
                KtrSaveUpdateVideo(save, static_cast<void*>(dib), o.count);
                if (dib) platform::win32::GlobalFree(dib);
            } else {
                KtrSaveUpdateVideo(save, surface, o.count);
            }
            surface->Release();
            ++frames;
        } else {
            // The source's sound is read in long pieces (its blocks then join exactly) and pushed 100 ms
            // at a time; the pattern makes its tone, and silence stands in where the source has no more.
            while (source && sound.size() - soundTaken < audioBlock && soundReadMs < info.dwAudioLengthMs) {
                const DWORD to = std::min<DWORD>(soundReadMs + kSoundPieceMs, info.dwAudioLengthMs);
                HGLOBAL piece =
                    KtrGetStreamAudio(source, static_cast<int>(soundReadMs), static_cast<int>(to));
                // Advanced before the piece is looked at, so an empty or missing piece is skipped
                // and cannot keep this loop running for ever.
                soundReadMs = to;
                const size_t n = piece ? platform::win32::GlobalSize(piece) : 0;
                if (n) {
                    // Bytes already pushed are dropped before new ones are added, so the buffer
                    // holds little more than one piece. The unread tail stays in front and joins
                    // the new sound directly.
                    sound.erase(sound.begin(), sound.begin() + static_cast<ptrdiff_t>(soundTaken));
                    soundTaken = 0;
                    const auto* p = static_cast<const BYTE*>(platform::win32::GlobalLock(piece));
                    sound.insert(sound.end(), p, p + n);
                    platform::win32::GlobalUnlock(piece);
                }
                if (piece) platform::win32::GlobalFree(piece);
            }
            std::vector<BYTE> pcm;
            // The source's final block may be shorter than audioBlock and is pushed at its real
            // size; silence starts with the next request. For the pattern, sound stays empty, so
            // have is 0 each time.
            const size_t have = std::min(audioBlock, sound.size() - soundTaken);
            if (have) {
                pcm.assign(sound.begin() + static_cast<ptrdiff_t>(soundTaken),
                           sound.begin() + static_cast<ptrdiff_t>(soundTaken + have));
                soundTaken += have;
            } else if (source) {
                pcm.assign(audioBlock, f.wBitsPerSample == 8 ? 0x80 : 0);
            } else {
                pcm = patternSound(f, audioBlock, soundAt);
                soundAt += audioBlock / (f.nBlockAlign ? f.nBlockAlign : 1);
            }
            KtrSaveUpdateAudio(save, pcm.data(), static_cast<unsigned long>(pcm.size()));
        }
        // A push the save did not take (a picture it could not write) leaves both clocks: the requirement
        // would ask the same again for ever.
        if (KtrGetVideoSavedTime(save) == videoMs && KtrGetAudioSavedTime(save) == audioMs) {
            if (++idlePushes >= kMaxIdlePushes) {
                stalled = true;
                break;
            }
        } else {
            idlePushes = 0;
        }
    }
    if (lastPicture) platform::win32::GlobalFree(lastPicture);
    if (pictureSurface) pictureSurface->Release();
    std::printf("video saved: %ld ms\naudio saved: %ld ms\n", KtrGetVideoSavedTime(save),
                KtrGetAudioSavedTime(save));
    if (stalled) std::printf("stalled: the save took no more pushes\n");
    // The save is ended after a stall too, but the stall still decides the exit code below.
    int end = KtrSaveEnd(save, 0);
    std::printf("end: %d\n", end);
    if (r.wFileType == 11 && r.wSubType == 1) {
        // The two-phase movie: its context lives on until the export writes the file.
        end = KtrSaveEnd2(save, 0, exportProgress, 0);
        // The line break first closes the progress line, which has none of its own. The export's
        // result replaces that of the first ending, so it is the one that the exit code reflects.
        std::printf("\nexport: %d\n", end);
    }
    if (source) KtrCloseStream(source);
    return end == 1 && !stalled ? kExitOk : kExitEnd;
}

}  // namespace kvmedia
