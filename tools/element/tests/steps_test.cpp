// kvelement's step parsing: commands with typed arguments and script lines.
#include "tools/element/steps.h"

#include <gtest/gtest.h>

namespace kvelement {
namespace {

using K = Argument::Kind;

// Checks the parser through its two public functions, without running a step. Accepted input is
// compared field by field with the expected Step. Rejected input is tried in lists with one kind
// of mistake per entry, and some tests also pin the message. parseScript appends, so a test that
// counts steps starts from an empty vector.
TEST(Steps, CommandsAndTheirArguments) {
    // An argument that is left out is expected as Number, the default kind. The floats column
    // tells listed values from a bare count: "f=2.5" makes one cell, "f4" makes four.
    struct Case {
        const char* spec;
        uint32_t group, command;
        K k1, k2;
        int64_t n1;
        size_t floats;  // of p1
    } cases[] = {
        {"2", 48, 2, K::Number, K::Number, 0, 0},
        {"2:i", 48, 2, K::Int, K::Number, 0, 0},
        {"6:4:shot.jpg", 48, 6, K::Number, K::Text, 4, 0},
        {"6:0x10:C:\\a:b.jpg", 48, 6, K::Number, K::Text, 16, 0},
        {"13:f=2.5:i", 48, 13, K::Floats, K::Int, 0, 1},
        {"14:f4:i", 48, 14, K::Floats, K::Int, 0, 4},
        {"60:r:i=3", 48, 60, K::Records, K::Int, 0, 0},
        {"58:d=15", 48, 58, K::Double, K::Number, 0, 0},
        {"3/37", 3, 37, K::Number, K::Number, 0, 0},
        {"19:-5", 48, 19, K::Number, K::Number, -5, 0},
        {"61:w", 48, 61, K::Wide, K::Number, 0, 0},
        {"7:5:s=123", 48, 7, K::Number, K::Text, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        Step s;
        std::string error;
        ASSERT_TRUE(parseCommand(c.spec, s, error)) << error;
        EXPECT_EQ(s.group, c.group);
        EXPECT_EQ(s.command, c.command);
        EXPECT_EQ(s.p1.kind, c.k1);
        EXPECT_EQ(s.p2.kind, c.k2);
        // n1 means something only for a Number; "d=15", for one, keeps its value in real, so its
        // row has 0 here.
        if (c.k1 == K::Number) {
            EXPECT_EQ(s.p1.number, c.n1);
        }
        EXPECT_EQ(s.p1.floats.size(), c.floats);
    }
    // Values the table has no column for: a second argument that keeps its own colons, and the
    // start value of an int cell.
    Step s;
    std::string error;
    ASSERT_TRUE(parseCommand("6:4:C:\\a:b.jpg", s, error));
    EXPECT_EQ(s.p2.text, u"C:\\a:b.jpg");
    ASSERT_TRUE(parseCommand("60:r:i=3", s, error));
    EXPECT_EQ(s.p2.number, 3);
    // Among these are a missing number on either side of the slash, an empty float, a double cut
    // off after its exponent sign and a command number too large for 64 bits.
    for (const char* bad :
         {"", "x", "48/", "/2", "2:f=", "2:f=1,,2", "2:i=q", "2:d=1e", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseCommand(bad, s, error));
    }
}

// Seven lines give five steps, as the comment and the empty line add none. The wait line also has
// leading spaces and a carriage return, which must be trimmed before its number is read.
TEST(Steps, Scripts) {
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(
        parseScript("# a session\n2:i\n\n  wait 500\r\npng out.png\n11:f2:i\nkeys {ESC}\n", steps, error))
        << error;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[4].verb, Step::Verb::Keys);
    EXPECT_EQ(steps[4].path, "{ESC}");
    EXPECT_EQ(steps[1].verb, Step::Verb::Wait);
    EXPECT_EQ(steps[1].milliseconds, 500u);
    EXPECT_EQ(steps[2].path, "out.png");
    EXPECT_EQ(steps[3].command, 11u);
    steps.clear();
    EXPECT_FALSE(parseScript("2\nwait soon\n", steps, error));
    EXPECT_EQ(error, "line 2: bad wait");
    EXPECT_FALSE(parseScript("2\n3\nbad\n", steps, error));
    // rfind with position 0 is a prefix test; the rest of the message is parseCommand's wording
    // and is left open.
    EXPECT_EQ(error.rfind("line 3:", 0), 0u);
}

}  // namespace
}  // namespace kvelement

namespace kvelement {
namespace {

// The logo request goes through parseScript to show that a script line reaches the command parser
// with its commas and slashes intact.
TEST(Steps, StatusWaitsClockAndLogoRequests) {
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(parseScript("until-status 1243 60000\nclock\n51:logo=1,0.5,/tmp/logo.png\n", steps, error))
        << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].verb, Step::Verb::UntilStatus);
    EXPECT_EQ(steps[0].code, 1243);
    EXPECT_EQ(steps[0].milliseconds, 60000u);
    EXPECT_EQ(steps[1].verb, Step::Verb::Clock);
    EXPECT_EQ(steps[2].p1.kind, Argument::Kind::Logo);
    EXPECT_EQ(steps[2].p1.number, 1);
    EXPECT_DOUBLE_EQ(steps[2].p1.real, 0.5);
    EXPECT_EQ(steps[2].p1.text, u"/tmp/logo.png");
    // In turn: no time limit, a code that is no number, a logo request without its second comma,
    // and a scale that is no number.
    for (const char* bad :
         {"until-status 1243\n", "until-status x 10\n", "51:logo=1,0.5\n", "51:logo=1,x,/a\n"}) {
        steps.clear();
        EXPECT_FALSE(parseScript(bad, steps, error)) << bad;
    }
}

}  // namespace
}  // namespace kvelement

namespace kvelement {
namespace {

// The middle word is optional: with three words it is the value, with two the last is the time
// limit and value must stay -1.
TEST(Steps, EventWaitsWithAndWithoutAValue) {
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(parseScript("until-event 1246 0 240000\nuntil-event 1247 5000\n", steps, error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].verb, Step::Verb::UntilEvent);
    EXPECT_EQ(steps[0].code, 1246);
    EXPECT_EQ(steps[0].value, 0);
    EXPECT_EQ(steps[0].milliseconds, 240000u);
    EXPECT_EQ(steps[1].value, -1);
    EXPECT_EQ(steps[1].milliseconds, 5000u);
    // In turn: one word, four words, a code that is no number, a value below -1, and a time limit
    // above 3600000.
    for (const char* bad : {"until-event 1246\n", "until-event 1246 0 1 5\n", "until-event x 5\n",
                            "until-event 1246 -2 5\n", "until-event 1246 9999999\n"}) {
        steps.clear();
        EXPECT_FALSE(parseScript(bad, steps, error)) << bad;
        EXPECT_EQ(error, "line 1: bad until-event") << bad;
    }
}

}  // namespace
}  // namespace kvelement
