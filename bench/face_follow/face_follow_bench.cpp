// Face following on panned clips of a real portrait (640x480, 15 fps, a face 110 px high), face tracking
// on and off: per clip the share of frames after the first second whose face is central (the data
// package's face detector on the output frames, and the clip's known face position through the rendered
// window), the largest move of the window centre between frames, the time from the face leaving the
// view to the full picture, and the module's cost per frame. The clips are made once with ffmpeg
// (driver/effects/tests/data/face_clips.sh) in $KV_FACE_CLIPS or a folder under /tmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/effects/tests/face_follow_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(KV_SOURCE_DIR) + "/driver/effects/tests/data";

fs::path ClipFolder() {
    static const fs::path folder = [] {
        const char* named = std::getenv("KV_FACE_CLIPS");
        fs::path dir = named != nullptr ? fs::path(named) : fs::temp_directory_path() / "kv_face_clips";
        if (!fs::exists(dir / "still.y4m")) {
            const std::string command = "bash " + kData + "/face_clips.sh " + dir.string();
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "face_clips.sh failed\n");
            }
        }
        return dir;
    }();
    return folder;
}

void FaceFollow(benchmark::State& state, const face_follow::ClipSpec& clip, bool tracking) {
    const fs::path in = ClipFolder() / (std::string(clip.name) + ".y4m");
    const fs::path out = fs::temp_directory_path() /
                         ("kv_face_follow_" + std::string(clip.name) + (tracking ? "_on" : "_off") + ".y4m");
    face_follow::RunResult r;
    int64_t frames = 0;
    for (auto _ : state) {
        r = face_follow::RunClip(clip, in.string(), tracking, out.string());
        frames += static_cast<int64_t>(r.windows.size());
    }
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const auto shares = face_follow::ScoreClips(kData + "/score_follow.py", {out.string()});
    const auto found = shares.find(out.string());
    state.counters["central_detected_%"] = found != shares.end() ? 100.0 * found->second : -1.0;
    state.counters["central_known_%"] = 100.0 * r.share;
    state.counters["max_step_px"] = r.maxStep;
    state.counters["full_after_s"] = r.fullPictureAfter;
    state.counters["frames"] = static_cast<double>(frames);
    state.SetItemsProcessed(frames);
    fs::remove(out);
}

// One run per clip, tracking off then on: face_follow/<clip>/<off|on>.
const bool kRegistered = [] {
    for (const face_follow::ClipSpec& clip : face_follow::kClips) {
        for (bool tracking : {false, true}) {
            const std::string name = std::string("face_follow/") + clip.name + (tracking ? "/on" : "/off");
            benchmark::RegisterBenchmark(name.c_str(), FaceFollow, clip, tracking)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
