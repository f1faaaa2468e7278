// Loading a 5,000-clip customer-edition project (each clip with a caption, a transition and a pan/crop)
// through LoadFromXML, against xmllint --noout parsing the same file, in one run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win32/paths.h"
#include "slideshow/model/timeline.h"

namespace {

namespace fs = std::filesystem;
using namespace SLIDESHOW;

// Builds a large slide show project once, saves it as XML in a temporary folder, and times loading
// it against xmllint parsing the same file. The constructor makes the clips in memory and saves
// them, and its ok flag tells both benchmarks whether there is a file to read. The project is
// created on first use, before either timing loop, and its folder is removed when the program
// ends.
struct Project {
    fs::path folder;
    std::string file;
    std::u16string windowsFile;
    bool ok = false;
    Project() {
        char tmpl[] = "/tmp/kv-bench-project-XXXXXX";
        folder = ::mkdtemp(tmpl);
        file = (folder / "show.xml").string();
        // Both names point to one file: the Linux path goes to xmllint and file_size, the
        // converted one to SaveToXML and LoadFromXML.
        windowsFile = platform::win32::exposeLinuxPath(file);
        CSLWTimeLine t;
        t.PutVersion(SLWVERSION_V1_QUORIN);
        auto* track = new CSLWTLVideoTrackOne4Quorin;
        // A clip starts every 4000 ms and lasts 5000, so neighbours overlap by 1000 ms: clip 1
        // runs from 4000 to 9000 while clip 0 ends at 5000. The last one ends at 4999 * 4000 +
        // 5000 = 20,001,000, well within a DWORD.
        for (DWORD i = 0; i < 5000; ++i) {
            auto* clip = new CSLWTLVideoClipOne4Quorin;
            // The digit is i % 10, so the 5000 clips share ten file names, picture0.jpg to
            // picture9.jpg.
            const std::u16string name =
                u"C:\\pictures\\holiday\\picture" + std::u16string(1, u'0' + i % 10) + u".jpg";
            clip->PutszVideoFile(name.c_str());
            clip->PutdwStartTime(i * 4000);
            clip->PutdwEndTime(i * 4000 + 5000);
            clip->AddTextLine(u"A caption line");
            int32_t mode = 17;
            auto* transition = new CSLWTLEffectClip;
            // The transition has the same times in each clip, so they count from the clip's start:
            // 4000 to 5000 is the part that overlaps the next clip.
            transition->PutdwStartTime(4000);
            transition->PutdwEndTime(5000);
            transition->SetEffectDesc({u"TSTZoom", LUMEFFECT::kTransition, &mode});
            clip->PutpTransition(transition);
            // The second rectangle is 480 x 360 (560 - 80 by 420 - 60), the same 4:3 shape as the
            // first and also centred on 320, 240.
            PanCropParams p{{0, 0, 640, 480}, {80, 60, 560, 420}, 0, 0, {320, 240}, {320, 240}, 1, 1};
            auto* panCrop = new CSLWTLEffectClip;
            panCrop->PutdwEndTime(5000);
            panCrop->SetEffectDesc({u"PCPanCrop", LUMEFFECT::kPanCrop, &p});
            clip->PutpPanCrop(panCrop);
            track->AddVideoClip(clip);
        }
        t.AddVideoTrack(track);
        ok = t.SaveToXML(windowsFile.c_str());
    }
    ~Project() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Project& TheProject() {
    static Project p;
    return p;
}

void BM_LoadFromXML_5000_clips(benchmark::State& state) {
    if (!TheProject().ok) return state.SkipWithError("the project could not be saved");
    for (auto _ : state) {
        // A fresh timeline per iteration keeps loads from piling up in one object. Its destruction
        // at the end of the loop body is timed as well.
        CSLWTimeLine t;
        if (!t.LoadFromXML(TheProject().windowsFile.c_str()))
            return state.SkipWithError("the project does not load");
        benchmark::DoNotOptimize(t.GetVideoTrackCount());
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(TheProject().file));
}
BENCHMARK(BM_LoadFromXML_5000_clips)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: xmllint parsing the same file (one process per iteration, as a user runs it).
void BM_XmllintNoout_5000_clips(benchmark::State& state) {
    if (!TheProject().ok) return state.SkipWithError("the project could not be saved");
    // This probe tells a missing tool apart from a file that xmllint rejects.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) return state.SkipWithError("xmllint missing");
    const std::string command = "xmllint --noout " + TheProject().file;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("xmllint failed");
    }
}
BENCHMARK(BM_XmllintNoout_5000_clips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
