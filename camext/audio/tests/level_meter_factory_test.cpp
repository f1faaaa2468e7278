// The wizard's meter: created directly when registered; otherwise the registration tool is run once on
// the module beside the pages' module, by absolute path, and creation is retried.
#include "camext/audio/level_meter_factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "camext/tests/run_regsvr32.h"
#include "platform/com/hresult.h"
#include "platform/com/ptr.h"
#include "platform/com/runtime.h"
#include "platform/win32/tests/sandbox.h"

namespace kvtest {
namespace {

using namespace platform::com;

// Drives creation of the level meter with a registration tool replaced by a lambda that counts its
// runs and either returns a chosen exit code or calls the real tool. The rows run in order in one
// sandbox, so a registration made by one is still there for the next. kPages names a file in the
// folder of the built meter module, so the path derived from it must equal KV_GAINMETER_MODULE.
const std::string kPages = std::filesystem::path(KV_GAINMETER_MODULE).parent_path().string() + "/Oplix.so";

TEST(LevelMeterFactory, ModulePathIsAbsoluteOrNothing) {
    EXPECT_EQ(camext::LevelMeterModulePath("/opt/cam/Oplix.so"), "/opt/cam/Gainmeter.so");
    EXPECT_EQ(camext::LevelMeterModulePath("Oplix.so"), "");
    EXPECT_EQ(camext::LevelMeterModulePath("cam/Oplix.so"), "");
    EXPECT_EQ(camext::LevelMeterModulePath(""), "");
}

TEST(LevelMeterFactory, MissingClassIsRegisteredByAbsolutePathAndRetried) {
    Sandbox sandbox;
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    struct Case {
        const char* what;
        std::string pages;
        int exitCode;  // -1: run the real tool
        HRESULT result;
        int toolRuns;
    };
    // The order matters: the first two rows leave the class unregistered, the third registers it,
    // and the fourth passes without a tool run only because the third came before.
    const Case cases[] = {
        {"tool fails", kPages, 3, REGDB_E_CLASSNOTREG, 1},
        {"relative pages module", "Oplix.so", 0, REGDB_E_CLASSNOTREG, 0},
        {"tool registers", kPages, -1, S_OK, 1},
        {"already registered", kPages, -1, S_OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int runs = 0;
        // A fixed exit code returns without registering anything, so code 3 must end in
        // REGDB_E_CLASSNOTREG.
        auto tool = [&](const std::vector<std::string>& args) {
            ++runs;
            EXPECT_EQ(args, (std::vector<std::string>{"/s", KV_GAINMETER_MODULE}));
            return c.exitCode >= 0 ? c.exitCode : RunRegsvr32(args);
        };
        Ptr<IUnknown> meter;
        EXPECT_EQ(camext::CreateLevelMeter(c.pages, tool, meter.put()), c.result);
        EXPECT_EQ(runs, c.toolRuns);
        EXPECT_EQ(meter.get() != nullptr, c.result == S_OK);
        meter.reset();
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
}

}  // namespace
}  // namespace kvtest
