// Face detector: exact arithmetic, scan schedule, grouping, and faces found in real photographs.
#include "driver/effects/face_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "driver/effects/face_cascade_tables.h"
#include "face_pictures.h"
#include "testing/tools.h"

namespace driver::effects {
namespace {

using face_test::Box;

// Tests the face detector from its arithmetic up to whole pictures, at one fixed picture size. The
// lower tests pin down rounding, the scaled cascade, the grouping of hits and the split of scales
// over frames, using numbers that can be worked out by hand. The upper ones place a photographed
// head in a scene, feed the same picture for a full cycle of phases and compare the boxes by
// overlap, with the known place or with a reference detector. Init has to come before any scan,
// and a cycle starts with Reset so that one scene does not affect the next.
constexpr int kW = 160;
constexpr int kH = 120;

// Count and capacity are both the vector's size, so the list is full from the start. It borrows
// the vector's memory, which must neither be freed nor reallocated while the list is in use.
HitList ListOf(std::vector<HitRect>& rects) {
    return HitList{static_cast<int32_t>(rects.size()), static_cast<int32_t>(rects.size()), rects.data()};
}

// GroupHits works in buffers supplied by its caller: one entry per hit in most of them and four
// sums per hit. There can be no more groups than hits, so a result capacity of n is enough.
std::vector<HitRect> Group(std::vector<HitRect> rects) {
    const size_t n = rects.size();
    std::vector<int32_t> labels(n), members(n), rank(n), parent(n);
    std::vector<uint8_t> kept(n);
    std::vector<int64_t> sums(4 * n);
    std::vector<HitRect> grouped(n);
    HitList list = ListOf(rects);
    HitGroup group{&list,          labels.data(), kept.data(),
                   members.data(), sums.data(),   HitList{0, static_cast<int32_t>(n), grouped.data()},
                   rank.data(),    parent.data()};
    GroupHits(group);
    // The vector was sized for the worst case and is cut down to the groups actually found.
    grouped.resize(static_cast<size_t>(group.grouped.count));
    return grouped;
}

// A full six-frame cycle over one picture: every scale has been scanned at the end.
std::vector<Box> DetectCycle(FaceDetector& d, const uint8_t* picture) {
    // EXPECT is used because an ASSERT needs a function returning void, and this one returns the
    // boxes.
    EXPECT_EQ(d.Reset(), 0);
    int32_t n = 0;
    for (int32_t f = 0; f < kDetectorPhases; ++f) {
        // One frame scans just the scales due in its phase, so the picture is repeated. The n of
        // the last call says how many entries of Output() are valid.
        EXPECT_EQ(d.Detect(picture, n, 1), 0);
    }
    std::vector<Box> out;
    for (int32_t i = 0; i < n; ++i) {
        out.push_back(Box{d.Output()[i].x, d.Output()[i].y, d.Output()[i].width, d.Output()[i].height});
    }
    return out;
}

TEST(FaceDetectorArithmetic, RoundingAndStdDev) {
    // Exact halves go down: 34.5 gives 34, and 34.51 already gives 35. The entry 0.2f * 30 must
    // stay 6 although 0.2f is not exactly 0.2.
    const struct {
        float v;
        int32_t r;
    } rounding[] = {{34.5f, 34}, {34.51f, 35},   {30.0f, 30}, {10.8333f, 11},
                    {10.5f, 10}, {0.2f * 30, 6}, {1.4375f, 1}};
    for (const auto& c : rounding) {
        EXPECT_EQ(RoundHalfDown(c.v), c.r) << c.v;
    }
    EXPECT_EQ(CascadeStdDev(0.0f), 0.0f);  // a flat window compares every feature with 0
    for (float v : {1.0f, 2.0f, 37.5f, 812.25f, 4096.0f, 65000.0f}) {
        // The tolerance is relative, one part in 100000 of the root, so that it means the same for
        // 1 and for 65000.
        EXPECT_NEAR(CascadeStdDev(v), std::sqrt(v), std::sqrt(v) * 1e-5f) << v;
    }
}

TEST(FaceDetectorCascade, TablesScalesAndFeatureOrder) {
    int32_t total = 0, three = 0;
    for (int32_t s = 0; s < kCascadeStages; ++s) {
        total += kCascadeStageCounts[s];
    }
    for (int32_t f = 0; f < kCascadeFeatures; ++f) {
        // A feature takes 15 numbers: three rectangles of x, y, width, height and weight. Index 14
        // is the third weight, and 0 there means that the feature has two rectangles.
        three += kCascadeRects[f * 15 + 14] != 0 ? 1 : 0;
    }
    EXPECT_EQ(total, kCascadeFeatures);
    EXPECT_EQ(three, 557);
    EXPECT_NEAR(kCascadeStageThresholds[0], -5.0426f, 1e-4f);
    const int8_t first[15] = {6, 4, 12, 9, -1, 6, 7, 12, 3, 3, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(first, first + 15, kCascadeRects));

    FaceDetector d(kW, kH, 30);
    ASSERT_EQ(d.Init(), 0);
    // These widths are 30 * 1.15^i, rounded with halves going down: 34.5 becomes 34, 39.675
    // becomes 40 and 105.54 becomes 106.
    const int32_t windows[kDetectorScales] = {30, 34, 40, 46, 52, 60, 69, 80, 92, 106};
    for (int32_t i = 0; i < kDetectorScales; ++i) {
        EXPECT_EQ(d.Cascade(i).windowWidth, windows[i]) << i;
        EXPECT_EQ(d.Cascade(i).featureCount, kCascadeFeatures);
    }
    // Stage by stage: the two-rectangle features in table order, then the three-rectangle ones reversed.
    const ScaledCascade& c = d.Cascade(0);
    // The index at runs through the reordered features, while begin is the stage's first feature
    // in the table. Features change places within their stage, never across stages.
    int32_t at = 0, begin = 0;
    for (int32_t s = 0; s < kCascadeStages; ++s) {
        std::vector<int32_t> order;
        const int32_t end = begin + kCascadeStageCounts[s];
        for (int32_t f = begin; f < end; ++f) {
            if (kCascadeRects[f * 15 + 14] == 0) order.push_back(f);
        }
        for (int32_t f = end - 1; f >= begin; --f) {
            if (kCascadeRects[f * 15 + 14] != 0) order.push_back(f);
        }
        for (int32_t f : order) {
            // The table holds three values per feature and the threshold is the first, so it
            // identifies which feature ended up at this position.
            ASSERT_EQ(c.features[at].threshold, kCascadeFeatureValues[3 * f]) << "stage " << s;
            ASSERT_EQ(c.features[at].rectCount, kCascadeRects[f * 15 + 14] != 0 ? 3 : 2);
            ++at;
        }
        begin = end;
    }
    // The first feature at scale 1.25: (6,4,12,9) becomes (7,5,15,11) (7.5 rounds down), (6,7,12,3)
    // becomes (7,9,15,4); the variance window is 27 wide, and the first weight balances the second.
    const ScaledFeature& f0 = c.features[0];
    // The comparisons below are exact, so the expected weights are written in the same order of
    // operations; regrouping them could change the last bit.
    const float inverse = 1.0f / (27 * 27);
    EXPECT_EQ(c.inverseArea, inverse);
    EXPECT_EQ(f0.rects[1].weight, 3.0f * inverse);
    // The scaled areas are 15 * 4 = 60 and 15 * 11 = 165. This weight makes the two weighted areas
    // cancel, so a uniform window gives 0 in spite of the rounded sizes.
    EXPECT_EQ(f0.rects[0].weight, -(60.0f * (3.0f * inverse)) / 165.0f);
    // Corners are stored as row * kW + column, so a scaled cascade fits one picture width. The
    // opposite corner is at row 5 + 11 = 16 and column 7 + 15 = 22.
    EXPECT_EQ(f0.rects[0].topLeft, 5 * kW + 7);
    EXPECT_EQ(f0.rects[0].bottomRight, 16 * kW + 22);
    EXPECT_EQ(f0.rects[1].topLeft, 9 * kW + 7);
    EXPECT_EQ(f0.rects[1].bottomRight, 13 * kW + 22);
    EXPECT_EQ(c.variance.topLeft, kW + 1);  // offset R(1.25) = 1, size R(27.5) = 27
    EXPECT_EQ(c.variance.bottomRight, 28 * kW + 28);
}

TEST(FaceDetectorGrouping, NeighboursMergeAndSinglesDrop) {
    // Hits join when they are at most 0.2 of the width apart, which is 6 for a width of 30, and a
    // group needs two members to survive.
    const struct {
        std::vector<HitRect> hits;
        std::vector<HitRect> grouped;
    } cases[] = {
        {{{40, 40, 30, 30}, {46, 40, 30, 30}}, {{43, 40, 30, 30}}},  // d = 6: one class
        {{{40, 40, 30, 30}, {47, 40, 30, 30}}, {}},                  // two singles, both dropped
        {{{10, 5, 30, 30}, {10, 5, 30, 30}, {11, 5, 30, 30}}, {{11, 5, 30, 30}}},  // 10.833 -> 11
        {{{10, 5, 30, 30}, {10, 5, 30, 30}, {10, 5, 30, 30}}, {{10, 5, 30, 30}}},  // 10.5 -> 10
        // A chain joins through its middle; classes come out in the order of their first member.
        {{{100, 50, 40, 40}, {0, 0, 30, 30}, {108, 50, 40, 40}, {4, 0, 30, 30}, {116, 50, 40, 40}},
         {{108, 50, 40, 40}, {2, 0, 30, 30}}},
    };
    for (const auto& c : cases) {
        const std::vector<HitRect> got = Group(c.hits);
        // This has to stop the test on a mismatch, since the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.grouped.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.grouped[i].x);
            EXPECT_EQ(got[i].y, c.grouped[i].y);
            EXPECT_EQ(got[i].width, c.grouped[i].width);
        }
    }
}

TEST(FaceDetectorSchedule, RatesSpreadTheScales) {
    // No Init here: the schedule is read without scanning a picture.
    FaceDetector d(kW, kH, 30);
    for (int32_t s = 0; s < kDetectorScales; ++s) {
        EXPECT_EQ(d.ScheduleCode(3, s), s == 2 ? 3 : 0);  // 30 fps, phase 3: only scale 2, in full
    }
    d.SetFrameRate(5);
    // At 5 fps one frame covers all six rows of the 30 fps schedule, so every scale is scanned in
    // full in every phase.
    for (int32_t p = 0; p < kDetectorPhases; ++p) {
        for (int32_t s = 0; s < kDetectorScales; ++s) EXPECT_EQ(d.ScheduleCode(p, s), 3);
    }
    d.SetFrameRate(15);  // rows 0 and 1 together: scale 0 top and bottom make a full scan
    // Codes combine as bits: 1 and 2 are the two halves of a scan and 3 is both. Scale 0 has 1 in
    // row 0, and row 1 adds the 2.
    const int32_t row15[kDetectorScales] = {3, 0, 0, 0, 1, 3, 0, 0, 3, 3};
    for (int32_t s = 0; s < kDetectorScales; ++s) EXPECT_EQ(d.ScheduleCode(0, s), row15[s]);
    d.SetFrameRate(10);  // rows 3, 4 and 5
    // Phase 1 at 10 fps takes the second group of three rows. Scale 2 gets its 3 from row 3, as
    // checked at 30 fps above.
    const int32_t row10[kDetectorScales] = {0, 2, 3, 3, 0, 0, 3, 0, 0, 0};
    for (int32_t s = 0; s < kDetectorScales; ++s) EXPECT_EQ(d.ScheduleCode(1, s), row10[s]);
    d.SetFrameRate(90);  // taken as 30
    EXPECT_EQ(d.ScheduleCode(0, 0), 1);
}

class FacePhotoTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a loaded
    // photograph and an initialised detector.
    void SetUp() override {
        KV_NEED(face_test::LoadAstronaut(photo_))
            << "the astronaut photograph (python3-skimage) is not installed at " << face_test::kAstronautPath;
        ASSERT_EQ(detector_.Init(), 0);
    }
    platform::camera::Picture photo_;
    FaceDetector detector_{kW, kH, 30};
};

struct SceneCase {
    int size, left, top;
};
// Taken as squares, these heads stay inside 160 x 120. The first is centred at (80, 60), the
// second sits in the top left corner, and the fourth takes the full height.
constexpr SceneCase kScenes[] = {{80, 40, 20}, {100, 0, 0},  {70, 85, 45},
                                 {120, 30, 0}, {64, 10, 50}, {90, 65, 28}};

TEST_F(FacePhotoTest, FacesFoundAtTheirPlace) {
    for (const SceneCase& c : kScenes) {
        platform::camera::Picture scene;
        Box face{};
        face_test::ComposeScene(photo_, kW, kH, c.size, c.left, c.top, scene, face);
        const std::vector<Box> found = DetectCycle(detector_, scene.y.data());
        SCOPED_TRACE(testing::Message() << "head " << c.size << " at " << c.left << "," << c.top);
        // Exactly one box is required, which also rules out a second, false face and makes
        // found[0] valid.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_GE(face_test::Overlap(found[0], face), 0.5);
    }
    // A plain picture has no face (variance 0 everywhere).
    std::vector<uint8_t> flat(kW * kH, 90);
    EXPECT_TRUE(DetectCycle(detector_, flat.data()).empty());
}

TEST_F(FacePhotoTest, ScanKeepsTheFirstHitsInScanOrder) {
    platform::camera::Picture scene;
    Box face{};
    face_test::ComposeScene(photo_, kW, kH, 100, 30, 10, scene, face);
    int32_t n = 0;
    ASSERT_EQ(detector_.Detect(scene.y.data(), n, 1), 0);  // builds the integral images
    // The lists differ in capacity alone, 256 against 3, so the same scan fills one freely and
    // cuts the other short.
    std::vector<HitRect> all(256), few(3);
    HitList big{0, 256, all.data()}, small{0, 3, few.data()};
    int32_t counter = 0;
    // 0x3FF has ten bits set, one for each scale, and the region is the whole picture.
    detector_.ScanScales(0x3FF, ScanRegion{0, 0, kW, kH}, 1, big, counter);
    // Without more than three hits the short list would never overflow and the comparison would
    // prove nothing.
    ASSERT_GT(big.count, 3);
    // The counter is passed by reference, so the second scan must start from 0 like the first.
    counter = 0;
    detector_.ScanScales(0x3FF, ScanRegion{0, 0, kW, kH}, 1, small, counter);
    EXPECT_EQ(small.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(few[i].x, all[i].x);
        EXPECT_EQ(few[i].y, all[i].y);
    }
    for (int i = 1; i < big.count; ++i) {  // rows top to bottom within a scale
        // The window width tells the scales apart; between two scales the row may jump back to the
        // top.
        if (all[i].width == all[i - 1].width) {
            EXPECT_GE(all[i].y, all[i - 1].y);
        }
    }
}

// The same pictures through the data package's own detector: the faces must be the same, by overlap.
TEST_F(FacePhotoTest, AgreesWithTheReferenceDetector) {
    KV_NEED(kv::testing::HavePythonModule("cv2")) << "python3-opencv is not installed: no reference detector";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("face_ref_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::map<std::string, std::vector<Box>> ours;
    std::string command = "/usr/bin/python3 " + std::string(KV_TEST_DATA) + "/reference_faces.py";
    for (const SceneCase& c : kScenes) {
        platform::camera::Picture scene;
        Box face{};
        face_test::ComposeScene(photo_, kW, kH, c.size, c.left, c.top, scene, face);
        const std::string path =
            (dir / ("scene_" + std::to_string(c.size) + "_" + std::to_string(c.left) + ".pgm")).string();
        std::ofstream pgm(path, std::ios::binary);
        pgm << "P5\n" << kW << " " << kH << "\n255\n";
        pgm.write(reinterpret_cast<const char*>(scene.y.data()), kW * kH);
        // Closing writes the buffered samples out before the script reads the file.
        pgm.close();
        ours[path] = DetectCycle(detector_, scene.y.data());
        command += " " + path;
    }
    // One run of the script handles all the scenes, and its lines are matched to them by the path
    // they begin with.
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::vector<Box>> reference;
    char line[1024];
    while (std::fgets(line, sizeof(line), p) != nullptr) {
        std::istringstream in(line);
        std::string path;
        Box b{};
        // A line holds a path and one box, so a picture with two faces gives two lines. Lines that
        // do not parse are skipped.
        if (in >> path >> b.x >> b.y >> b.width >> b.height) reference[path].push_back(b);
    }
    // Checked before the pictures are removed, so a failing script leaves them in place for a
    // look.
    ASSERT_EQ(pclose(p), 0) << command;
    std::filesystem::remove_all(dir);
    for (const auto& [path, boxes] : ours) {
        SCOPED_TRACE(path);
        // The index operator creates an empty list for a path without lines, so a face that the
        // reference did not find shows as a different count.
        const std::vector<Box>& ref = reference[path];
        ASSERT_EQ(boxes.size(), ref.size());
        for (const Box& b : boxes) {
            // The two detectors may list faces in a different order, so each box is measured
            // against its best match.
            double best = 0.0;
            for (const Box& r : ref) best = std::max(best, face_test::Overlap(b, r));
            EXPECT_GE(best, 0.6);
        }
    }
}

}  // namespace
}  // namespace driver::effects
