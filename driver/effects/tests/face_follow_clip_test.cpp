// Face following on panned clips of a real portrait through the effects module, scored by the data
// package's face detector on the output frames: the face stays central while it moves, the window does
// not hunt while it rests, and it returns to the full picture once the face has left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "face_follow_run.h"
#include "testing/tools.h"

namespace {

namespace fs = std::filesystem;
using face_follow::ClipPlan;
using face_follow::kClips;
using face_follow::RunResult;

const std::string kData = KV_TEST_DATA;
constexpr const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
// The policy's stated time from the face leaving the view to the full picture (docs/driver.md).
constexpr double kFullPictureSeconds = 3.0;

bool Tools() {
    return access("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", R_OK) == 0 &&
           access(kCascade, R_OK) == 0 && std::system("command -v ffmpeg >/dev/null 2>&1") == 0 &&
           std::system("/usr/bin/python3 -c 'import cv2' >/dev/null 2>&1") == 0;
}

class FaceFollowClipTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!Tools()) return;
        dir_ = fs::temp_directory_path() / ("kv_face_follow_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        if (std::system(("bash " + kData + "/face_clips.sh " + dir_.string()).c_str()) != 0) return;
        std::vector<std::string> outputs;
        for (const ClipPlan& clip : kClips) {
            const std::string name = clip.name;
            const fs::path source = dir_ / (name + ".y4m");
            const std::string out = (dir_ / (name + "_on.y4m")).string();
            runs_[name] = face_follow::RunClip(clip, source.string(), true, out);
            outputs.push_back(out);
            if (name != "pan100") fs::remove(source);
        }
        // Without tracking the output is the camera's picture: the clip itself.
        outputs.push_back((dir_ / "pan100.y4m").string());
        detected_ = face_follow::ScoreClips(kData + "/score_follow.py", outputs);
        ready_ = true;
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    static double Detected(const std::string& name) {
        const auto found = detected_.find((dir_ / (name + ".y4m")).string());
        return found != detected_.end() ? found->second : -1.0;
    }

    static inline fs::path dir_;
    static inline bool ready_ = false;
    static inline std::map<std::string, RunResult> runs_;
    static inline std::map<std::string, double> detected_;
};

// One test: the clips and their scoring are made once (a minute and more under the sanitizers).
TEST_F(FaceFollowClipTest, FollowsPannedFaces) {
    KV_NEED(Tools()) << "needs ffmpeg, python3-skimage, python3-opencv and opencv-data";
    ASSERT_TRUE(ready_);
    for (const auto& [name, run] : runs_) {
        ASSERT_EQ(run.error, "") << name;
    }
    {
        SCOPED_TRACE("pans at 25 and 50 px/s and a pause: central in 90 % of the frames");
        for (const char* name : {"pan25", "pan50", "pause"}) {
            EXPECT_GE(Detected(std::string(name) + "_on"), 0.90) << name;
            EXPECT_GE(runs_[name].share, 0.90) << name;
        }
    }
    {
        SCOPED_TRACE("a pan at 100 px/s: at least as often central as without tracking");
        EXPECT_GE(Detected("pan100_on"), Detected("pan100"));
        EXPECT_GT(Detected("pan100"), 0.0);
    }
    {
        SCOPED_TRACE("a still face: central in every frame, the window does not hunt");
        const RunResult& still = runs_["still"];
        EXPECT_EQ(Detected("still_on"), 1.0);
        EXPECT_EQ(still.share, 1.0);
        EXPECT_LT(still.maxStep, 2.0);
        EXPECT_GT(still.windows.back().zoom, 1.5f);  // zoomed in on the face
    }
    {
        SCOPED_TRACE("a face that walks out and back: the full picture in time, then followed again");
        const RunResult& walk = runs_["walkout"];
        EXPECT_GE(walk.fullPictureAfter, 0.0);
        EXPECT_LE(walk.fullPictureAfter, kFullPictureSeconds);
        EXPECT_GT(walk.windows.back().zoom, 1.5f);
        const ClipPlan& clip = *std::find_if(std::begin(kClips), std::end(kClips), [](const ClipPlan& c) {
            return std::string(c.name) == "walkout";
        });
        EXPECT_TRUE(
            face_follow::Central(clip, static_cast<int>(walk.windows.size()) - 1, walk.windows.back()));
    }
}

}  // namespace
