// The camera's source options: a file, or the test pattern moving or standing still.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/rig/camera_rig.h"

namespace {

using tools::capture::ParseSourceOption;
using tools::capture::SourceOptions;

// Runs ParseSourceOption on small command lines and compares its return value and the options it
// filled in. Parse() builds the argument vector and gathers the results in a Parsed, and the table
// in the test holds one command line per row. The expected return is 1 for an option that was
// taken, 0 for one that belongs to someone else and -1 for an error.
struct Parsed {
    int taken;
    SourceOptions options;
    std::string error;
};

Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kvcapture");
    std::vector<char*> argv;
    // The pointers lead into args, so the program name must be inserted before they are taken. No
    // null pointer closes argv; a missing value has to be noticed from argc.
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p{};
    int i = 1;
    p.taken = ParseSourceOption(static_cast<int>(argv.size()), argv.data(), &i, &p.options, &p.error);
    return p;
}

TEST(SourceOptions, NameAFileOrTheMovingOrStillPattern) {
    struct Case {
        std::vector<std::string> args;
        int taken;
        std::string source;
        bool still;
        bool realtime;
    } cases[] = {
        {{"--source", "clip.y4m"}, 1, "clip.y4m", false, false},
        {{"--source", "pattern"}, 1, "", false, false},
        {{"--source", "still"}, 1, "", true, false},
        {{"--source", "./still"}, 1, "./still", false, false},
        {{"--realtime"}, 1, "", false, true},
        {{"--frames", "3"}, 0, "", false, false},
        {{"--source"}, -1, "", false, false},
    };
    // "./still" against "still" pins down that the exact word selects the pattern, so a file of
    // that name stays reachable through its path.
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_EQ(p.taken, c.taken) << c.args[0];
        EXPECT_EQ(p.options.source, c.source) << c.args[0];
        EXPECT_EQ(p.options.still, c.still) << c.args[0];
        EXPECT_EQ(p.options.realtime, c.realtime) << c.args[0];
    }
    EXPECT_EQ(Parse({"--source"}).error, "missing value: --source");
}

}  // namespace
