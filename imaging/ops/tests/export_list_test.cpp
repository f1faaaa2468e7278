// pixTools.so exports exactly the names its header declares.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// The pattern wants PXT_EXPORT, a one-word return type with optional stars, then the name before
// the bracket. An unreadable header yields an empty set, which the size check in the test stops.
std::set<std::string> HeaderNames() {
    std::ifstream in(KV_OPS_TESTS_DIR "/../pixtools.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::set<std::string> names;
    const std::regex decl(R"(PXT_EXPORT\s+\w+\**\s+(\w+)\s*\()");
    for (std::sregex_iterator it(s.begin(), s.end(), decl), end; it != end; ++it) names.insert((*it)[1]);
    return names;
}

TEST(PixToolsExports, ExactlyTheHeadersNames) {
    const std::set<std::string> expected = HeaderNames();
    ASSERT_GE(expected.size(), 6u);
    FILE* p = popen("nm -D --defined-only " KV_PIXTOOLS_MODULE, "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> got;
    char line[512];
    while (std::fgets(line, sizeof(line), p)) {
        std::istringstream row(line);
        std::string address, kind, name;
        // Cuts a symbol version suffix at its first @; without one, find gives npos and the whole
        // name stays.
        if (row >> address >> kind >> name) got.insert(name.substr(0, name.find('@')));
    }
    // A non-zero status means nm failed.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(got, expected);
}

}  // namespace
