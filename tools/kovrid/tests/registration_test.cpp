// The start command's registration: when it is due, what it runs, and the stamp it leaves.
#include "tools/kovrid/registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/process.h"
#include "testing/temp_folder.h"

namespace {

using namespace tools::start;

// The stamp is compared for being different, not for being older: with 1.0.0 stamped, 0.9.0 is as
// much due as 1.0.1, and so is the same version in another folder.
TEST(StartRegistration, IsDueWithoutAStampAndAfterAnUpgradeOrAMove) {
    kv::testing::TempFolder folder("kvstart");
    const std::string state = folder / "state";
    EXPECT_TRUE(NeedsRegistration(state, "1.0.0", "/opt/a/lib/kovrid"));
    // Spelled out instead of taken from StampPath, so the test also fixes the stamp's file name
    // under the state folder.
    folder.write("state/com_registration.stamp", StampText("1.0.0", "/opt/a/lib/kovrid"));
    struct Case {
        const char* version;
        const char* program;
        bool due;
    } cases[] = {
        {"1.0.0", "/opt/a/lib/kovrid", false},
        {"1.0.1", "/opt/a/lib/kovrid", true},
        {"0.9.0", "/opt/a/lib/kovrid", true},
        {"1.0.0", "/opt/b/lib/kovrid", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeedsRegistration(state, c.version, c.program), c.due) << c.version << " " << c.program;
}

// A stand-in regsvr32 that notes its arguments and exits with the code in the folder's "rc" file.
std::string FakeFolder(const kv::testing::TempFolder& folder, int rc) {
    const std::string program = folder / "program";
    // Each run appends one line with its arguments to "calls", so a test can see how often it ran
    // and with what. rc becomes part of the script text, so a folder keeps one exit code.
    folder.write("program/regsvr32",
                 "#!/bin/sh\necho \"$*\" >>" + folder.path() + "/calls\nexit " + std::to_string(rc) + "\n");
    chmod((program + "/regsvr32").c_str(), 0755);
    // An empty file will do, because the script never loads it and only its presence counts.
    folder.write("program/Oplix.so", "");
    return program;
}

TEST(StartRegistration, RegistersTheServersThereAndWritesTheStamp) {
    kv::testing::TempFolder folder("kvstart");
    const std::string program = FakeFolder(folder, 0);
    // Two levels that nothing here creates, so the registration has to make the folders before it
    // can write the stamp.
    const std::string state = folder / "state/kovrid";
    std::string error;
    ASSERT_TRUE(RegisterComServers(state, "1.0.0", program, &error)) << error;
    // Gainmeter.so is not in this folder: only Oplix.so is registered.
    EXPECT_EQ(kv::testing::ReadFile(folder / "calls"), "/s " + program + "/Oplix.so\n");
    EXPECT_EQ(kv::testing::ReadFile(StampPath(state)), StampText("1.0.0", program));
    EXPECT_FALSE(NeedsRegistration(state, "1.0.0", program));
    // The new state folder must be open to its owner only; the mask drops the file type bits and
    // leaves the permissions to compare.
    struct stat st {};
    ASSERT_EQ(stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(StartRegistration, AFailedRegistrationLeavesNoStamp) {
    kv::testing::TempFolder folder("kvstart");
    const std::string program = FakeFolder(folder, 5);
    const std::string state = folder / "state";
    std::string error;
    EXPECT_FALSE(RegisterComServers(state, "1.0.0", program, &error));
    EXPECT_NE(error.find("Oplix.so failed (5)"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(StampPath(state)));
    EXPECT_TRUE(NeedsRegistration(state, "1.0.0", program));
    // Without regsvr32 nothing can run. error still holds the text of the first failure, and the
    // exact comparison below shows that it is replaced, not added to.
    std::filesystem::remove(program + "/regsvr32");
    EXPECT_FALSE(RegisterComServers(state, "1.0.0", program, &error));
    EXPECT_EQ(error, "no " + program + "/regsvr32");
}

}  // namespace
