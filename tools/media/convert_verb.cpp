// kvmedia convert | join | mi: the media library's conversions from a shell. Percentages go to standard
// error; Ctrl-C cancels through the progress callback.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "medialib/kinetra_save.h"
#include "platform/base/utf16.h"
#include "platform/win32/memory.h"
#include "tools/media/verbs.h"

namespace kvmedia {

namespace {

// A signal handler may write this type without a torn value, and volatile makes progress read it
// afresh on each call.
volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int) {
    gInterrupted = 1;
}

// Returning 0 asks the library to stop and 1 to go on, so Ctrl-C takes effect at the next call,
// not at once. The carriage return rewrites the same line until 100 ends it.
int progress(int percent, long) {
    std::fprintf(stderr, "\r%3d%%", percent);
    if (percent >= 100) std::fputc('\n', stderr);
    return gInterrupted ? 0 : 1;
}

// Ctrl-C cancels for as long as the object lives.
struct CancelOnInterrupt {
    CancelOnInterrupt() {
        // Cleared before the handler is installed: the other way round, a Ctrl-C arriving between
        // the two steps would be wiped out. It also keeps an earlier interrupt from cancelling
        // this run.
        gInterrupted = 0;
        previous = std::signal(SIGINT, onInterrupt);
    }
    ~CancelOnInterrupt() { std::signal(SIGINT, previous); }
    void (*previous)(int);
};

// Failures are negative, so subtracting moves them above the base: by the usage text's 10 - R, -1
// exits with 11 and -6 with 16.
int convertExit(int result) {
    return result == 0 ? kExitOk : kExitConvert - result;
}
// 1 is S_FALSE, a call that did not fail but wrote nothing, and has its own status; other nonzero
// results share one.
int miExit(long result) {
    if (result == 0) return kExitOk;
    return result == 1 ? kExitMiFalse : kExitMiError;
}

// The whole text must be a decimal number: "12x" fails because the parse stops at the x, and an
// empty string is caught by its first character. On failure *out keeps its value, so defaults
// survive.
bool number(const char* s, long min, long max, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < min || v > max) return false;
    *out = v;
    return true;
}

// count is in WCHARs, not bytes. Longer text is cut to leave room for the terminator: a field of
// 80 takes 79 units and a zero.
void setText(WCHAR* field, size_t count, const char* text) {
    const std::u16string w = platform::base::toUtf16(text);
    const size_t n = std::min(w.size(), count - 1);
    std::memcpy(field, w.data(), n * sizeof(WCHAR));
    field[n] = 0;
}

bool setPath(WCHAR* field, const std::string& linuxPath) {
    const std::u16string w = windowsPathOf(linuxPath);
    // 259 units and the terminator fill 260. A longer path is refused instead of cut, since a cut
    // path would name another file.
    if (w.empty() || w.size() > 259) return false;
    std::memcpy(field, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return true;
}

// A picture file's first frame as a packed DIB; with its length from PICTURE:MS.
bool picture(const char* spec, HGLOBAL* dib, LONG* ms) {
    const std::string s = spec;
    // The last colon splits the text, so a file name may contain colons: "a:b.png:500" is the file
    // a:b.png shown for 500 ms.
    const size_t colon = s.rfind(':');
    long v = 0;
    if (colon == std::string::npos || !number(s.c_str() + colon + 1, 0, 0x7FFFFFFF, &v)) return false;
    const StreamHandle h = openStream(s.substr(0, colon));
    if (!h) return false;
    *dib = KtrGetStreamFrame(h, 0, 1);  // at 0 ms
    // The stream is closed whether or not a frame came out. The DIB outlives it and belongs to the
    // caller, which releases it through freePictures.
    KtrCloseStream(h);
    *ms = static_cast<LONG>(v);
    return *dib != nullptr;
}

// The record options shared by convert and the mi verbs; false for a bad one. *used is how many
// arguments it took (0 when it is no record option).
bool recordOption(int argc, char** argv, int i, tagSAVEASSTRUCT* t, int* used) {
    const std::string a = argv[i];
    *used = 0;
    // The last argument has no value after it, so an option here is refused, as in "convert a b
    // --quality". A plain name passes, and so does --audio, which takes no value; both leave *used
    // at 0 for the caller to handle.
    if (i + 1 >= argc) return a.rfind("--", 0) != 0 || a == "--audio";
    const char* v = argv[i + 1];
    long n = 0;
    *used = 2;
    // The comma expression makes the result true whatever was assigned; without it, "--type 0"
    // would count as a bad option.
    if (a == "--type") return number(v, 0, 0xFFFF, &n) && (t->wFileType = WORD(n), true);
    if (a == "--sub") return number(v, 0, 0xFFFF, &n) && (t->wSubType = WORD(n), true);
    if (a == "--quality") return number(v, 0, 0xFFFF, &n) && (t->wQuality = WORD(n), true);
    if (a == "--param1") return number(v, 0, 0x7FFFFFFF, &n) && (t->dwParam1 = DWORD(n), true);
    if (a == "--param2") return number(v, 0, 0x7FFFFFFF, &n) && (t->dwParam2 = DWORD(n), true);
    if (a == "--video-compressor") return setText(t->szVideoCompressor, 80, v), true;
    if (a == "--audio-compressor") return setText(t->szAudioCompressor, 80, v), true;
    if (a == "--rate") {
        char* end = nullptr;
        t->dFrameRate = std::strtod(v, &end);
        // An empty value parses as 0 and fails the lower bound, and a NaN fails both comparisons.
        // The record already holds the refused rate by then, so the caller must give up on false.
        return !*end && t->dFrameRate > 0 && t->dFrameRate < 1000;
    }
    if (a == "--size") {
        int w = 0, h = 0;
        if (std::sscanf(v, "%dx%d", &w, &h) != 2 || w < 0 || h < 0 || w > 8192 || h > 8192) return false;
        t->wWidth = WORD(w), t->wHeight = WORD(h);
        return true;
    }
    *used = 0;
    return true;
}

tagSAVEASSTRUCT defaultTarget() {
    tagSAVEASSTRUCT t{};
    // The fields depend on each other: 2 channels of 16 bits make a block of 4 bytes, and 44100
    // blocks a second make 176400 bytes. Change one and the others must follow.
    t.wfxAudio = platform::dshow::WAVEFORMATEX{platform::dshow::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    t.dFrameRate = 25.0;
    t.wQuality = 100;
    return t;
}

// Null handles are skipped, so an exit path may call this with no picture or just one loaded. The
// handles are not cleared, so call it once for a record.
void freePictures(tagCONVERT_SOURCE& s) {
    if (s.hHeadPicture) platform::win32::GlobalFree(s.hHeadPicture);
    if (s.hTailPicture) platform::win32::GlobalFree(s.hTailPicture);
}

}  // namespace

int runConvert(int argc, char** argv) {
    tagSAVEASSTRUCT t = defaultTarget();
    tagCONVERT_SOURCE s{};
    std::vector<const char*> positional;
    bool audio = false, typeGiven = false;
    bool ok = true;
    for (int i = 0; i < argc && ok; ++i) {
        const std::string a = argv[i];
        int used = 0;
        if (a == "--type") typeGiven = true;
        if (!recordOption(argc, argv, i, &t, &used))
            ok = false;
        else if (used)
            i += used - 1;
        else if (a == "--audio")
            audio = true;
        else if ((a == "--from" || a == "--to") && i + 1 < argc) {
            long v = 0;
            ok = number(argv[++i], 0, 0x7FFFFFFF, &v);
            (a == "--from" ? s.lStartTime : s.lEndTime) = static_cast<LONG>(v);
        } else if ((a == "--head" || a == "--tail") && i + 1 < argc) {
            // Reading a picture opens a stream, which needs the library started. This pass only
            // steps over the value so that it isn't taken for a file name.
            ++i;  // read once the library runs
        } else if (a.rfind("--", 0) == 0)
            ok = false;
        else
            positional.push_back(argv[i]);
    }
    if (!ok || positional.size() != 2) {
        freePictures(s);
        return kExitUsage;
    }
    Library library;
    if (!library.ready()) return kExitLibrary;
    for (int i = 0; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--head" && !picture(argv[i + 1], &s.hHeadPicture, &s.lHeadLength)) ok = false;
        if (a == "--tail" && !picture(argv[i + 1], &s.hTailPicture, &s.lTailLength)) ok = false;
    }
    if (!ok || !setPath(s.szFileName, positional[0]) || !setPath(t.szFileName, positional[1])) {
        freePictures(s);
        return kExitOpen;
    }
    // A video target needs a type: an extension without one would have written a WAV file under its name.
    if (!typeGiven && !medialib::SetSaveTypeFromExtension(t.szFileName, &t) && !audio) {
        std::fprintf(stderr, "kvmedia: %s: no save type for this extension (give --type)\n", positional[1]);
        freePictures(s);
        return kExitUsage;
    }
    CancelOnInterrupt cancel;
    const int r = audio ? KtrConvertAudio(&s, &t, progress, 0) : KtrConvertMedia(&s, &t, progress, 0);
    freePictures(s);
    std::printf("result: %d\n", r);
    // A sound conversion is read like an mi result, so 1 means nothing was written, while a media
    // conversion uses the 10 - R scale.
    if (audio) return miExit(r);
    return convertExit(r);
}

int runJoin(int argc, char** argv) {
    tagSAVEASSTRUCT t = defaultTarget();
    std::vector<const char*> positional;
    bool typeGiven = false;
    for (int i = 0; i < argc; ++i) {
        int used = 0;
        if (std::string(argv[i]) == "--type") typeGiven = true;
        if (!recordOption(argc, argv, i, &t, &used)) return kExitUsage;
        if (used)
            i += used - 1;
        else if (std::string(argv[i]).rfind("--", 0) == 0)
            return kExitUsage;
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() < 2) return kExitUsage;
    // FILE[@FROM-TO[,FROM-TO...]], ms.
    std::vector<tagCONVERT_ITEM> items(positional.size() - 1);
    std::vector<std::vector<tagCONVERT_SEGMENT>> segments(items.size());
    std::vector<std::string> files(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
        std::string spec = positional[k + 1];
        const size_t at = spec.rfind('@');
        files[k] = spec.substr(0, at);
        std::string ranges = at == std::string::npos ? "0-0" : spec.substr(at + 1);
        // The bound includes the end so that an empty last piece is still parsed and refused:
        // "0-500," and a bare "@" both end in the usage status. After a good last piece, from is
        // one past the end and the loop stops.
        for (size_t from = 0; from <= ranges.size();) {
            size_t comma = ranges.find(',', from);
            if (comma == std::string::npos) comma = ranges.size();
            long long a = 0, b = 0;
            if (std::sscanf(ranges.substr(from, comma - from).c_str(), "%lld-%lld", &a, &b) != 2 || a < 0 ||
                b < 0)
                return kExitUsage;
            // Milliseconds become units of 100 ns: 1500 ms is 15,000,000.
            segments[k].push_back({a * 10'000, b * 10'000, nullptr});
            from = comma + 1;
        }
    }
    Library library;
    if (!library.ready()) return kExitLibrary;
    if (!setPath(t.szFileName, positional[0])) return kExitOpen;
    for (size_t k = 0; k < items.size(); ++k) {
        if (!setPath(items[k].szFileName, files[k])) return kExitOpen;
        // Linked only now that all segments are in place: a push_back after this could move the
        // elements and leave pNext and pSegments dangling.
        for (size_t j = 0; j + 1 < segments[k].size(); ++j) segments[k][j].pNext = &segments[k][j + 1];
        items[k].pSegments = segments[k].data();
        items[k].pNext = k + 1 < items.size() ? &items[k + 1] : nullptr;
    }
    const bool audio = medialib::IsAudioExtension(t.szFileName);
    if (!typeGiven && !medialib::SetSaveTypeFromExtension(t.szFileName, &t) && !audio) {
        std::fprintf(stderr, "kvmedia: %s: no save type for this extension (give --type)\n", positional[0]);
        return kExitUsage;
    }
    CancelOnInterrupt cancel;
    const int r = audio ? KtrConvertAudioEX(items.data(), &t, nullptr, progress, 0)
                        : KtrConvertMediaEX(items.data(), &t, progress, 0);
    std::printf("result: %d\n", r);
    return convertExit(r);
}

int runMi(int argc, char** argv) {
    if (argc < 1) return kExitUsage;
    const std::string what = argv[0];
    tagSAVEASSTRUCT t = defaultTarget();
    std::vector<const char*> positional;
    long from = 0, to = 0, profile = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int used = 0;
        // These options belong to mi and not to the save record, so they are taken before
        // recordOption. Without a value they fall through to it and are refused there.
        if ((a == "--from" || a == "--to" || a == "--profile") && i + 1 < argc) {
            long* field = a == "--from" ? &from : a == "--to" ? &to : &profile;
            if (!number(argv[++i], 0, 0x7FFFFFFF, field)) return kExitUsage;
        } else if (!recordOption(argc, argv, i, &t, &used)) {
            return kExitUsage;
        } else if (used) {
            i += used - 1;
        } else if (a.rfind("--", 0) == 0) {
            return kExitUsage;
        } else {
            positional.push_back(argv[i]);
        }
    }
    const size_t want = what == "synth" ? 3 : 2;
    if (positional.size() != want) return kExitUsage;
    if (what != "rip-audio" && what != "rip-video" && what != "convert" && what != "convert2" &&
        what != "synth")
        return kExitUsage;
    Library library;
    if (!library.ready()) return kExitLibrary;
    // Holds the converted strings until the call returns, since the library is given bare pointers
    // into them.
    std::vector<std::u16string> paths;
    for (const char* p : positional) {
        paths.push_back(windowsPathOf(p));
        if (paths.back().empty()) return kExitOpen;
    }
    CancelOnInterrupt cancel;
    HRESULT r = 0;
    if (what == "rip-audio")
        r = MiRipAudio(paths[0].c_str(), paths[1].c_str(), from, to, progress, 0, &t);
    else if (what == "rip-video")
        r = MiRipVideo(paths[0].c_str(), paths[1].c_str(), from, to, progress, 0);
    else if (what == "convert")
        r = MiConvertMedia(paths[0].c_str(), paths[1].c_str(), from, to, profile, progress, 0);
    else if (what == "convert2")
        r = MiConvertMedia2(paths[0].c_str(), paths[1].c_str(), &t);
    else
        r = MiSynthesizeMedia(paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), &t);
    // Narrowed to 32 bits first: a negative HRESULT widened directly to a 64-bit long would print
    // as 0xFFFFFFFF80004005 instead of 0x80004005.
    std::printf("result: 0x%08lX\n", static_cast<unsigned long>(static_cast<uint32_t>(r)));
    return miExit(r);
}

}  // namespace kvmedia
