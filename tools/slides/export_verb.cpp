// kvslides export: the project as a movie through the media library's writers or the recording writer
// (Y4M pictures and a WAV file beside them), waiting for the export's end report.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "medialib/kinetra.h"
#include "slideshow/model/export/save_thread.h"
#include "slideshow/model/player/slide_show.h"
#include "tools/slides/verb_util.h"
#include "tools/slides/verbs.h"

namespace kvslides {

namespace {

using namespace SLIDESHOW;

// Loads a project, starts its export through a player and blocks until the progress callback
// reports 100 percent. The callback and the waiting code share gDone, guarded by gLock and
// announced through gEnded. Arguments, save type, paths and project are checked before the media
// library is initialised, so those failures need no clean-up. The player lives in a block of its
// own and is gone before the library is shut down.
std::mutex gLock;
std::condition_variable gEnded;
// The condition the wait tests. It keeps a report that arrives before the wait begins from being
// lost.
bool gDone = false;

DWORD onExportProgress(const CSlideShow*, int percent) {
    // Lower percentages change nothing; the report of 100 releases the wait in runExport.
    if (percent == 100) {
        std::lock_guard hold(gLock);
        gDone = true;
        gEnded.notify_all();
    }
    return 0x10000;  // continue
}

struct ExtensionType {
    const char* extension;
    int type;
};
// The usage message in runExport repeats these extensions and types, so both have to change
// together.
constexpr ExtensionType kExtensionTypes[] = {{".mpg", 0}, {".mpeg", 0}, {".mp4", 9}, {".wmv", 12}};

bool parseNumber(const char* text, long long low, long long high, long long* out) {
    // The text is null when an option stands last on the command line without its value.
    if (!text || !*text) return false;
    char* stop = nullptr;
    const long long v = std::strtoll(text, &stop, 10);
    if (*stop || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

int runExport(int argc, char** argv) {
    std::string project, out, writer = "kinetra";
    // One type for all four, because a single assignment below picks its target among them with a
    // conditional expression. A negative type means that the file extension decides.
    long long type = -1, mode = 1, quality = 100, partLimit = 0;
    bool haveParam = false, stats = false;
    SaveParamValues param;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // Only looks ahead; the branches that use the value skip it with ++i.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--type" || a == "--mode" || a == "--quality" || a == "--part-limit") {
            long long n = 0;
            // The bounds let the later casts keep the value: type, mode and quality fit an int.
            const bool ok = a == "--part-limit" ? parseNumber(v, 1, 0xFF000000LL, &n)
                            : a == "--quality"  ? parseNumber(v, 0, 0xFFFF, &n)
                                                : parseNumber(v, -2147483647LL, 2147483647LL, &n);
            if (!ok) return kExitUsage;
            (a == "--type" ? type : a == "--mode" ? mode : a == "--quality" ? quality : partLimit) = n;
            ++i;
        } else if (a == "--param") {
            auto n = v ? numbers(v, ',', 5) : std::nullopt;
            // The first two numbers must fit a WORD, the next two must be positive, and the fifth
            // may be zero.
            if (!n || (*n)[0] <= 0 || (*n)[0] > 0xFFFF || (*n)[1] <= 0 || (*n)[1] > 0xFFFF || (*n)[2] <= 0 ||
                (*n)[3] <= 0 || (*n)[4] < 0)
                return kExitUsage;
            // The last two numbers change places on the way: 640,480,25,4,5 becomes {640, 480,
            // 25.0, 0, 5, 4}.
            param = {static_cast<WORD>((*n)[0]),  static_cast<WORD>((*n)[1]), double((*n)[2]), 0,
                     static_cast<DWORD>((*n)[4]), static_cast<DWORD>((*n)[3])};
            haveParam = true;
            ++i;
        } else if (a == "--writer") {
            if (!v || (std::string(v) != "kinetra" && std::string(v) != "y4m")) return kExitUsage;
            writer = v;
            ++i;
        } else if (a == "--stats") {
            stats = true;
        } else if (!a.empty() && a[0] == '-') {
            return kExitUsage;
        } else if (project.empty()) {
            // The first plain argument is the project, the second the output; a third is a usage
            // error.
            project = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return kExitUsage;
        }
    }
    if (project.empty() || out.empty()) return kExitUsage;
    if (type < 0) {
        for (const auto& e : kExtensionTypes)
            if (endsWith(out, e.extension)) type = e.type;
        if (type < 0) {
            std::fprintf(stderr,
                         "kvslides export: the type of %s is not known; give --type or one of .mpg, .mpeg "
                         "(type 0), .mp4 (type 9), .wmv (type 12)\n",
                         out.c_str());
            return kExitUsage;
        }
    }
    // Covers a type given as a number, which may be one the save table does not have.
    if (!FindSaveType(static_cast<int>(type))) {
        std::fprintf(stderr, "kvslides export: save type %lld is not known\n", type);
        return kExitUsage;
    }
    const std::u16string projectPath = windowsPathOf(project), outPath = windowsPathOf(out);
    if (projectPath.empty() || outPath.empty()) {
        std::fprintf(stderr, "kvslides export: a path has no form for the engine\n");
        return kExitFailed;
    }
    CSLWTimeLine timeLine;
    if (!timeLine.LoadFromXML(projectPath.c_str())) {
        std::fprintf(stderr, "kvslides export: %s does not load\n", project.c_str());
        return kExitFailed;
    }
    // Set before the player exists, so that the parameters are in place when Save starts.
    if (haveParam) API_SetSlideShowSaveParam(MakeSaveParam(param));
    ExportOptions options;
    if (writer == "y4m") options.calls = &RecordingSaveCalls();
    if (partLimit > 0) options.partLimit = static_cast<uint64_t>(partLimit);
    KtrInitialize(nullptr);
    int status = kExitOk;
    ExportStats measured;
    {
        CSlideShow player(nullptr, &timeLine, -1, -1, nullptr, nullptr, false);
        // Cleared before Save, since the callback may report the end before Save has returned.
        gDone = false;
        if (!player.Save(outPath.c_str(), static_cast<int>(type), static_cast<int>(mode),
                         static_cast<int>(quality), onExportProgress, options)) {
            std::fprintf(stderr, "kvslides export: the export of %s into %s does not start\n",
                         project.c_str(), out.c_str());
            status = kExitFailed;
        } else {
            std::unique_lock hold(gLock);
            // Releases gLock while waiting, so that the callback can take it, and returns at once
            // if gDone is already set.
            gEnded.wait(hold, [] { return gDone; });
        }
        // Read while the player still exists, and also after an export that did not start, so
        // --stats prints its line in both cases.
        measured = player.GetExportStats();
        player.Stop();
    }
    KtrUninitialize();
    if (stats)
        std::printf("frames %d, sound blocks %d, parts %d\n", measured.frames, measured.blocks,
                    measured.parts);
    return status;
}

}  // namespace kvslides
