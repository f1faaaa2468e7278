// kvmedia frame FILE N OUT.png | FILE --ms T OUT.png: one frame through KtrGetStreamFrame, as a PNG;
// kvmedia frame FILE --all|--from N [--to M] [--every K] PATTERN: a range of frames from one opening;
// PATTERN "-" decodes the range and writes nothing.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "medialib/stream_source.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "tools/media/verbs.h"

namespace kvmedia {

namespace {

// A non-negative decimal that fits in an int.
bool number(const char* s, int* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 0x7FFFFFFF) return false;
    *out = static_cast<int>(v);
    return true;
}

// A file name pattern with one frame-number field, %d or %0Nd (N 1 to 9); %% is a percent sign. Made
// here, never handed to printf.
struct Pattern {
    std::string before, after;
    int width = 0;
    static std::optional<Pattern> parse(const std::string& text) {
        Pattern p;
        bool field = false;
        std::string* part = &p.before;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                *part += text[i];
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '%') {
                *part += '%';
                ++i;
                continue;
            }
            if (field) return std::nullopt;
            size_t j = i + 1;
            if (j < text.size() && text[j] == '0' && j + 2 < text.size() && text[j + 1] >= '1' &&
                text[j + 1] <= '9' && text[j + 2] == 'd') {
                p.width = text[j + 1] - '0';
                j += 2;
            }
            if (j >= text.size() || text[j] != 'd') return std::nullopt;
            field = true;
            part = &p.after;
            i = j;
        }
        if (!field) return std::nullopt;
        return p;
    }
    std::string name(int n) const {
        std::string digits = std::to_string(n);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), '0');
        return before + digits + after;
    }
};

// The frame as a PNG at `out`; an exit status.
int writeFrame(StreamHandle h, const char* file, int value, int unit, const std::string& out) {
    HGLOBAL dib = KtrGetStreamFrame(h, value, unit);
    if (!dib) {
        std::fprintf(stderr, "kvmedia: %s: no frame at %s %d\n", file, unit == 1 ? "ms" : "frame", value);
        return kExitFrame;
    }
    const std::u16string target = windowsPathOf(out.c_str());
    const bool written = !target.empty() && platform::qwikit::QkSaveRegenerableFile(
                                                dib, target.c_str(), platform::qwikit::QK_FILE_PNG, 0);
    platform::win32::GlobalFree(dib);
    if (!written) {
        std::fprintf(stderr, "kvmedia: %s could not be written\n", out.c_str());
        return kExitWrite;
    }
    return kExitOk;
}

// Frame n decoded and dropped; an exit status.
int decodeFrame(StreamHandle h, const char* file, int n) {
    HGLOBAL dib = KtrGetStreamFrame(h, n, 2);
    if (!dib) {
        std::fprintf(stderr, "kvmedia: %s: no frame at frame %d\n", file, n);
        return kExitFrame;
    }
    platform::win32::GlobalFree(dib);
    return kExitOk;
}

// Frames first to last (every `every`th counted) decoded in order from one seek, as the segment reader
// reads them, without taking a picture out: each update's times tell the frames its picture plays
// over (an empty index entry plays the picture before it), and the frames after the stream's end
// play its last picture. The count, or -1 when the source gives no timed pictures this way.
int decodeInOrder(StreamHandle h, int first, int last, int every) {
    CStreamSource* s = KtrGetStreamSourceFromStreamHandle(h);
    auto* v = isVideoSource(s) ? dynamic_cast<CVideoSource*>(s) : nullptr;
    if (!v) return -1;
    (void)v->Open(kOpenVideoFrames, nullptr);  // a no-op when already open for frames
    const double rate = v->dFrameRate;
    if (!(rate >= 0.01)) return -1;
    auto timeOf = [rate](int n) { return std::llround(static_cast<double>(n) * kTimeUnitsPerSecond / rate); };
    const LONGLONG half = timeOf(1) / 2;
    if (!v->Seek(timeOf(first))) return -1;
    int n = first, counted = 0, barren = 0;
    auto countTo = [&](LONGLONG end) {
        for (; n <= last && timeOf(n) < end; ++n) counted += (n - first) % every == 0;
    };
    while (n <= last) {
        const int r = v->UpdateFrame(v->llPosition);
        if (r == kUpdateFailed) break;
        LONGLONG a = 0, b = 0, now = 0;
        if (r == kUpdateReady && v->GetVSampleTimes(&a, &b, &now) && b > a) {
            countTo(b - half);
            barren = 0;
        } else if (r == kUpdateReady && ++barren > 100) {
            break;
        }
        if (r == kUpdateEnd) {
            if (n > first) countTo(LLONG_MAX);
            break;
        }
    }
    return n > first ? counted : -1;
}

// The range form: options between FILE and PATTERN.
int runFrameRange(int argc, char** argv) {
    const char* file = argv[0];
    const bool discard = std::string(argv[argc - 1]) == "-";
    const std::optional<Pattern> pattern = discard ? Pattern{} : Pattern::parse(argv[argc - 1]);
    if (!pattern) {
        std::fprintf(stderr, "kvmedia: %s: the output needs one frame number field (%%d or %%04d)\n",
                     argv[argc - 1]);
        return kExitUsage;
    }
    bool all = false;
    int from = -1, to = -1, every = 1;
    for (int i = 1; i < argc - 1; ++i) {
        const std::string option = argv[i];
        int* target = option == "--from"    ? &from
                      : option == "--to"    ? &to
                      : option == "--every" ? &every
                                            : nullptr;
        if (option == "--all") {
            all = true;
        } else if (target && i + 1 < argc - 1 && number(argv[i + 1], target)) {
            ++i;
        } else {
            return kExitUsage;
        }
    }
    if (all == (from >= 0) || every < 1 || (to >= 0 && from > to)) return kExitUsage;
    Library library;
    if (!library.ready()) {
        std::fprintf(stderr, "kvmedia: the media library did not initialise\n");
        return kExitLibrary;
    }
    const StreamHandle h = openStream(file);
    if (!h) {
        std::fprintf(stderr, "kvmedia: %s: no media source opens this file\n", file);
        return kExitOpen;
    }
    const int total = KtrGetTotalFrame(h);
    int first = all ? 0 : from;
    const int last = to >= 0 ? to : total - 1;
    int status = first > last ? kExitFrame : kExitOk;
    if (status != kExitOk) std::fprintf(stderr, "kvmedia: %s: no frame at frame %d\n", file, first);
    int written = 0;
    if (status == kExitOk && discard) {
        const int decoded = decodeInOrder(h, first, last, every);
        if (decoded >= 0) {
            written = decoded;
            const int wanted = (last - first) / every + 1;
            if (decoded < wanted) {
                std::fprintf(stderr, "kvmedia: %s: %d of %d frames decoded\n", file, decoded, wanted);
                status = kExitFrame;
            }
            first = last + 1;  // nothing left for the frame by frame reading below
        }
    }
    for (int n = first; status == kExitOk && n <= last; n += every) {
        status = discard ? decodeFrame(h, file, n) : writeFrame(h, file, n, 2, pattern->name(n));
        written += status == kExitOk;
        if (n > last - every) break;
    }
    KtrCloseStream(h);
    std::printf("frames %s: %d\n", discard ? "decoded" : "written", written);
    return status;
}

}  // namespace

int runFrame(int argc, char** argv) {
    int value = 0, unit = 2;
    const char *file = nullptr, *out = nullptr;
    if (argc >= 3 && argv[1][0] == '-' && std::string(argv[1]) != "--ms") return runFrameRange(argc, argv);
    if (argc == 3 && number(argv[1], &value)) {
        file = argv[0], out = argv[2];
    } else if (argc == 4 && std::string(argv[1]) == "--ms" && number(argv[2], &value)) {
        file = argv[0], out = argv[3], unit = 1;
    } else {
        return kExitUsage;
    }
    Library library;
    if (!library.ready()) {
        std::fprintf(stderr, "kvmedia: the media library did not initialise\n");
        return kExitLibrary;
    }
    const StreamHandle h = openStream(file);
    if (!h) {
        std::fprintf(stderr, "kvmedia: %s: no media source opens this file\n", file);
        return kExitOpen;
    }
    const int status = writeFrame(h, file, value, unit, out);
    KtrCloseStream(h);
    return status;
}

}  // namespace kvmedia
