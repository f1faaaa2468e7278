// Face following on panned clips of a real portrait (640x480, 15 fps, a face 110 px high), face tracking
// on and off: per clip the share of frames after the first second whose face is central (the data
// package's face detector on the output frames, and the clip's known face position through the rendered
// window), the largest move of the window centre between frames, the time from the face leaving the
// view to the full picture, and the module's cost per frame. "plain" is face tracking with the window
// taken straight from the tracker's box (no lead, no zoom-out, no loss rule), as before the follow
// policy. The clips are made once with ffmpeg (driver/effects/tests/data/face_clips.sh) in
// $KV_FACE_CLIPS or a folder under /tmp. For the tuning script: KV_FACE_ESTIMATOR="temporal,update,
// zero,smooth" replaces the tracker's estimator tuning and KV_FACE_FOLLOW="lostArea,stillSpeed,
// velocityGain,maxSpeedShare,leadUncertainty,centreMargin" the policy's numbers.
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

enum class Mode { Off, Plain, On };

// The window straight from the box: no loss rule, no lead, the zoom that fills the picture with it.
constexpr driver::core::FaceFollowConstants kPlain{2.0f, 6.0f, 0.0f, 0.5f, 0.0f, 1e-4f};

void ApplyTuningFromEnvironment(Mode mode) {
    static driver::effects::FaceEstimatorTuning estimator = driver::effects::kFaceEstimatorTuning;
    if (const char* e = std::getenv("KV_FACE_ESTIMATOR")) {
        int smooth = estimator.smoothVectors;
        std::sscanf(e, "%d,%d,%d,%d", &estimator.penaltyTemporal, &estimator.penaltyUpdate,
                    &estimator.penaltyZero, &smooth);
        estimator.smoothVectors = static_cast<uint8_t>(smooth);
    }
    driver::effects::SetFaceEstimatorTestTuning(&estimator);
    static driver::core::FaceFollowConstants follow = driver::core::kFaceFollowConstants;
    if (const char* f = std::getenv("KV_FACE_FOLLOW")) {
        std::sscanf(f, "%f,%f,%f,%f,%f,%f", &follow.lostAreaShare, &follow.stillSpeed, &follow.velocityGain,
                    &follow.maxSpeedShare, &follow.leadUncertainty, &follow.centreMargin);
    }
    driver::core::SetFaceFollowTestConstants(mode == Mode::Plain ? &kPlain : &follow);
}

void FaceFollow(benchmark::State& state, const face_follow::ClipPlan& clip, Mode mode) {
    ApplyTuningFromEnvironment(mode);
    const bool tracking = mode != Mode::Off;
    const char* modeName = mode == Mode::Off ? "_off" : mode == Mode::Plain ? "_plain" : "_on";
    const fs::path in = ClipFolder() / (std::string(clip.name) + ".y4m");
    const fs::path out = fs::temp_directory_path() / ("kv_face_follow_" + std::to_string(::getpid()) + "_" +
                                                      clip.name + modeName + ".y4m");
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
    const char* score = std::getenv("KV_FACE_SCORE");  // "0": skip the face detector (tuning runs)
    if (score == nullptr || std::string(score) != "0") {
        const auto shares = face_follow::ScoreClips(kData + "/score_follow.py", {out.string()});
        const auto found = shares.find(out.string());
        state.counters["central_detected_%"] = found != shares.end() ? 100.0 * found->second : -1.0;
    }
    state.counters["central_known_%"] = 100.0 * r.share;
    state.counters["max_step_px"] = r.maxStep;
    state.counters["full_after_s"] = r.fullPictureAfter;
    state.counters["frames"] = static_cast<double>(frames);
    state.SetItemsProcessed(frames);
    fs::remove(out);
    driver::core::SetFaceFollowTestConstants(nullptr);
    driver::effects::SetFaceEstimatorTestTuning(nullptr);
}

// One run per clip, tracking off, plain and on: face_follow/<clip>/<off|plain|on>.
const bool kRegistered = [] {
    for (const face_follow::ClipPlan& clip : face_follow::kClips) {
        for (Mode mode : {Mode::Off, Mode::Plain, Mode::On}) {
            const char* modeName = mode == Mode::Off ? "/off" : mode == Mode::Plain ? "/plain" : "/on";
            const std::string name = std::string("face_follow/") + clip.name + modeName;
            benchmark::RegisterBenchmark(name.c_str(), FaceFollow, clip, mode)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
