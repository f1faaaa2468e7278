// Build-time generator: turns the frontal-face cascade data file into the driver's constant tables,
// after checking that the file has the layout the detector is built for.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kStages = 25;
constexpr int kFeatures = 2913;
constexpr int kThreeRectFeatures = 557;
// Features per stage, as a multiset: the data file may list the stages in another order.
constexpr std::array<int, kStages> kStageCounts = {9,   16,  27,  32,  52,  53,  62,  72,  83,
                                                   91,  99,  115, 127, 135, 136, 137, 155, 159,
                                                   169, 181, 196, 197, 199, 200, 211};

struct Rect {
    int x, y, w, h, weight;
};

struct Feature {
    std::vector<Rect> rects;
    float threshold = 0, left = 0, right = 0;
};

bool Fail(const std::string& why) {
    std::fprintf(stderr, "cascade_gen: %s\n", why.c_str());
    return false;
}

bool Near(float a, double b) {
    return std::fabs(a - b) < 1e-6;
}

bool ReadRects(pugi::xml_node features, std::vector<std::vector<Rect>>& out) {
    for (pugi::xml_node f : features.children("_")) {
        if (f.child("tilted") && std::atoi(f.child_value("tilted")) != 0) {
            return Fail("tilted features are not supported");
        }
        std::vector<Rect> rects;
        for (pugi::xml_node r : f.child("rects").children("_")) {
            std::istringstream in(r.child_value());
            double x, y, w, h, weight;
            if (!(in >> x >> y >> w >> h >> weight)) {
                return Fail("unreadable rectangle");
            }
            const Rect rect{int(x), int(y), int(w), int(h), int(std::lround(weight))};
            if (rect.x < 0 || rect.y < 0 || rect.w <= 0 || rect.h <= 0 || rect.x + rect.w > 24 ||
                rect.y + rect.h > 24 || rect.weight != weight) {
                return Fail("rectangle outside the 24 x 24 window or with a fractional weight");
            }
            rects.push_back(rect);
        }
        const size_t n = rects.size();
        if (n < 2 || n > 3 || rects[0].weight != -1 || (rects[1].weight != 2 && rects[1].weight != 3) ||
            (n == 3 && rects[2].weight != 2)) {
            return Fail("a feature whose rectangles are not (-1, 2 or 3[, 2])");
        }
        out.push_back(std::move(rects));
    }
    return true;
}

bool Load(const char* path, std::vector<int>& counts, std::vector<float>& stageThresholds,
          std::vector<Feature>& features, std::string& notice) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(path, pugi::parse_default | pugi::parse_comments);
    if (!parsed) {
        return Fail(std::string(path) + ": " + parsed.description());
    }
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_comment) {
            notice = n.value();
            break;
        }
    }
    if (notice.empty()) {
        return Fail("the data file carries no licence notice");
    }
    const pugi::xml_node cascade = doc.child("opencv_storage").first_child();
    if (std::string(cascade.child_value("featureType")) != "HAAR" ||
        std::atoi(cascade.child_value("width")) != 24 || std::atoi(cascade.child_value("height")) != 24) {
        return Fail("not a 24 x 24 Haar cascade");
    }
    std::vector<std::vector<Rect>> rects;
    if (!ReadRects(cascade.child("features"), rects)) {
        return false;
    }
    for (pugi::xml_node stage : cascade.child("stages").children("_")) {
        int count = 0;
        for (pugi::xml_node weak : stage.child("weakClassifiers").children("_")) {
            std::istringstream nodes(weak.child_value("internalNodes"));
            std::istringstream leaves(weak.child_value("leafValues"));
            int leftChild, rightChild, index;
            double threshold, left, right;
            std::string extra;
            if (!(nodes >> leftChild >> rightChild >> index >> threshold) || (nodes >> extra) ||
                !(leaves >> left >> right) || (leaves >> extra)) {
                return Fail("a weak classifier that is not a single stump");
            }
            if (index != static_cast<int>(features.size()) || index >= static_cast<int>(rects.size())) {
                return Fail("features are not referenced in table order");
            }
            Feature f;
            f.rects = rects[index];
            f.threshold = static_cast<float>(threshold);
            f.left = static_cast<float>(left);
            f.right = static_cast<float>(right);
            features.push_back(std::move(f));
            ++count;
        }
        counts.push_back(count);
        stageThresholds.push_back(
            static_cast<float>(std::strtod(stage.child_value("stageThreshold"), nullptr)));
    }
    return true;
}

bool Check(const std::vector<int>& counts, const std::vector<float>& stageThresholds,
           const std::vector<Feature>& features) {
    if (counts.size() != kStages) {
        return Fail("expected 25 stages, found " + std::to_string(counts.size()));
    }
    if (features.size() != kFeatures) {
        return Fail("expected 2913 features, found " + std::to_string(features.size()));
    }
    std::vector<int> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    if (!std::equal(sorted.begin(), sorted.end(), kStageCounts.begin())) {
        return Fail("the features per stage are not the expected ones");
    }
    const long three =
        std::count_if(features.begin(), features.end(), [](const Feature& f) { return f.rects.size() == 3; });
    if (three != kThreeRectFeatures) {
        return Fail("expected 557 three-rectangle features, found " + std::to_string(three));
    }
    const Feature& first = features[0];
    const bool firstOk = first.rects.size() == 2 && first.rects[0].x == 6 && first.rects[0].y == 4 &&
                         first.rects[0].w == 12 && first.rects[0].h == 9 && first.rects[0].weight == -1 &&
                         first.rects[1].x == 6 && first.rects[1].y == 7 && first.rects[1].w == 12 &&
                         first.rects[1].h == 3 && first.rects[1].weight == 3 &&
                         Near(first.threshold, -0.031512) && Near(first.left, 2.087538) &&
                         Near(first.right, -2.217210);
    if (!firstOk) {
        return Fail("the first feature is not the expected one");
    }
    if (std::fabs(stageThresholds[0] - -5.0426) > 1e-3) {
        return Fail("stage 0's threshold is not the expected one");
    }
    return true;
}

bool Write(const char* path, const std::vector<int>& counts, const std::vector<float>& stageThresholds,
           const std::vector<Feature>& features, std::string notice) {
    // The notice goes into a block comment: nothing in it may end the comment.
    for (size_t at = notice.find("*/"); at != std::string::npos; at = notice.find("*/", at)) {
        notice.replace(at, 2, "* /");
    }
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) {
        return Fail(std::string("cannot write ") + path);
    }
    std::fprintf(f, "// Generated by cascade_gen from the frontal-face cascade data file; do not edit.\n");
    std::fprintf(f, "// The data file's notice follows.\n/*%s*/\n", notice.c_str());
    std::fprintf(f, "#include \"driver/effects/face_cascade_tables.h\"\n\nnamespace driver::effects {\n\n");
    std::fprintf(f, "const int32_t kCascadeStageCounts[kCascadeStages] = {");
    for (int c : counts) std::fprintf(f, "%d, ", c);
    std::fprintf(f, "};\n\nconst float kCascadeStageThresholds[kCascadeStages] = {\n");
    for (float t : stageThresholds) std::fprintf(f, "    %.8ef,\n", static_cast<double>(t));
    std::fprintf(f, "};\n\nconst float kCascadeFeatureValues[kCascadeFeatures * 3] = {\n");
    for (const Feature& ft : features) {
        std::fprintf(f, "    %.8ef, %.8ef, %.8ef,\n", static_cast<double>(ft.threshold),
                     static_cast<double>(ft.left), static_cast<double>(ft.right));
    }
    std::fprintf(f,
                 "};\n\nconst int8_t kCascadeRects[kCascadeFeatures * kCascadeRectsPerFeature * "
                 "kCascadeRectBytes] = {\n");
    for (const Feature& ft : features) {
        std::fprintf(f, "   ");
        for (size_t i = 0; i < 3; ++i) {
            const Rect r = i < ft.rects.size() ? ft.rects[i] : Rect{0, 0, 0, 0, 0};
            std::fprintf(f, " %d, %d, %d, %d, %d,", r.x, r.y, r.w, r.h, r.weight);
        }
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "};\n\n}  // namespace driver::effects\n");
    return std::fclose(f) == 0 || Fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cascade_gen CASCADE.xml OUTPUT.cpp\n");
        return 2;
    }
    std::vector<int> counts;
    std::vector<float> stageThresholds;
    std::vector<Feature> features;
    std::string notice;
    if (!Load(argv[1], counts, stageThresholds, features, notice) ||
        !Check(counts, stageThresholds, features) ||
        !Write(argv[2], counts, stageThresholds, features, notice)) {
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
