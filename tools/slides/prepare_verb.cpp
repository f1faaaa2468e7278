// kvslides prepare and still: one picture clip of a project prepared as the clip thread prepares it
// (surface and pan/crop frames), or rendered at a size as the host's still picture.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "medialib/kinetra.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/offline_prepare.h"
#include "slideshow/model/player/slide_show.h"
#include "slideshow/model/timeline.h"
#include "tools/slides/verb_util.h"
#include "tools/slides/verbs.h"

using namespace SLIDESHOW;

namespace kvslides {

namespace {

// Reads WIDTHxHEIGHT, each side from 1 to 16384, and leaves *size alone on failure. The first
// number has to stop exactly at the x, so "640 x480" is refused, while "x480" gets past that test
// with a width of 0 and falls to the range check.
bool parseSize(const std::string& text, SIZE* size) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    char* stop = nullptr;
    const long w = std::strtol(text.c_str(), &stop, 10);
    if (stop != text.c_str() + x) return false;
    const long h = std::strtol(text.c_str() + x + 1, &stop, 10);
    if (*stop || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    *size = SIZE{static_cast<LONG>(w), static_cast<LONG>(h)};
    return true;
}

// The empty text needs its own test: strtol gives 0 for it with *stop already at the terminator,
// which would otherwise pass as clip 0. Whether the project has such a clip is not checked here.
bool parseClip(const std::string& text, int* clip) {
    char* stop = nullptr;
    const long v = std::strtol(text.c_str(), &stop, 10);
    if (text.empty() || *stop || v < 0 || v > 1000000) return false;
    *clip = static_cast<int>(v);
    return true;
}

// Returns null once the message is printed, so callers only have to return their failure status.
// The verb serves the message alone.
std::unique_ptr<CSLWTimeLine> loadTimeLine(const std::string& file, const char* verb) {
    auto t = std::make_unique<CSLWTimeLine>();
    const std::u16string path = windowsPathOf(file);
    if (path.empty() || !t->LoadFromXML(path.c_str())) {
        std::fprintf(stderr, "kvslides %s: %s does not load\n", verb, file.c_str());
        return nullptr;
    }
    return t;
}

// Holds the media library (and so the DirectDraw object surfaces are made from) for a verb's run: the
// players made inside it come and go.
struct MediaLibrary {
    MediaLibrary() { KtrInitialize(nullptr); }
    ~MediaLibrary() { KtrUninitialize(); }
};

}  // namespace

int runPrepare(int argc, char** argv) {
    std::string project, out, begin, end;
    int clip = -1;
    bool haveClip = false;
    OfflinePrepareOptions options;
    bool havePlay = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i onto the option's value so that the loop does not see it again as an argument.
        // Null means the option came last.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--play") {
            const char* v = value();
            if (!v || !parseSize(v, &options.play)) return kExitUsage;
            havePlay = true;
        } else if (a == "--depth") {
            const char* v = value();
            // Compared as text, so atoi below can only see 24 or 32.
            if (!v || (std::string(v) != "24" && std::string(v) != "32")) return kExitUsage;
            options.depth = std::atoi(v);
        } else if (a == "--full-decode") {
            options.fullDecode = true;
        } else if (a == "--begin") {
            const char* v = value();
            if (!v) return kExitUsage;
            begin = v;
        } else if (a == "--end") {
            const char* v = value();
            if (!v) return kExitUsage;
            end = v;
        } else if (a.rfind("--", 0) == 0) {
            // rfind from position 0 can match only at the start, which makes this a prefix test.
            // An unknown option is refused here instead of being taken for the project or the
            // output name.
            return kExitUsage;
        } else if (project.empty()) {
            // Plain arguments fill project, clip and output in that order, and options may stand
            // between them.
            project = a;
        } else if (!haveClip) {
            if (!parseClip(a, &clip)) return kExitUsage;
            haveClip = true;
        } else if (out.empty()) {
            out = a;
        } else {
            return kExitUsage;
        }
    }
    // The play size is as compulsory as the three plain arguments; depth and full decoding keep
    // the defaults of OfflinePrepareOptions.
    if (project.empty() || !haveClip || out.empty() || !havePlay) return kExitUsage;
    auto timeLine = loadTimeLine(project, "prepare");
    if (!timeLine) return kExitFailed;
    MediaLibrary media;
    OfflinePreparedClip prepared;
    const bool ok = PrepareClipOffline(timeLine.get(), clip, options, &prepared);
    int status = kExitOk;
    if (!ok) {
        std::fprintf(stderr, "kvslides prepare: clip %d could not be prepared%s\n", clip,
                     prepared.boxed ? " (it goes into the garbage box)" : "");
        status = kExitFailed;
    } else {
        DWORD w = 0, h = 0;
        slidora::GetSurfaceInfo(prepared.surface, &w, &h, nullptr);
        std::printf("clip %d: %ux%u%s\n", clip, w, h, prepared.beginFrame ? " with pan/crop frames" : "");
        if (!savePng(prepared.surface, out)) status = kExitFailed;
        // A frame that was asked for but does not exist fails the run, for example --begin on a
        // clip without pan/crop. The main picture has already been written by then and stays.
        if (!begin.empty() && (!prepared.beginFrame || !savePng(prepared.beginFrame, begin)))
            status = kExitFailed;
        if (!end.empty() && (!prepared.endFrame || !savePng(prepared.endFrame, end))) status = kExitFailed;
    }
    // Released on both outcomes, and before media leaves scope, because the library holds the
    // DirectDraw object these surfaces come from.
    for (IDirectDrawSurface* s : {prepared.surface, prepared.beginFrame, prepared.endFrame})
        if (s) s->Release();
    return status;
}

int runStill(int argc, char** argv) {
    if (argc != 4) return kExitUsage;
    int clip = -1;
    SIZE size{};
    if (!parseClip(argv[1], &clip) || !parseSize(argv[2], &size)) return kExitUsage;
    auto timeLine = loadTimeLine(argv[0], "still");
    if (!timeLine) return kExitFailed;
    MediaLibrary media;
    HGLOBAL dib = nullptr;
    {
        // The inner block ends the player before the picture is saved and before media and the
        // timeline go. The handle it returned outlives it and is freed below.
        CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
        dib = player.GetImgWithSize(clip, size);
    }
    if (!dib) {
        std::fprintf(stderr, "kvslides still: no picture for clip %d\n", clip);
        return kExitFailed;
    }
    // The result is kept rather than returned at once, so the handle is freed whether or not the
    // save worked.
    const bool ok =
        platform::qwikit::QkSaveFile(dib, windowsPathOf(argv[3]).c_str(), platform::qwikit::QK_FILE_PNG, 0);
    platform::win32::GlobalFree(dib);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace kvslides
