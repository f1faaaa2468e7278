// Spectrel binding: absent unless the library beside the engine exports the slide-show interface, which
// the media library's Spectrel does not.
#include "slideshow/effects/spectrel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "effects_test_support.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "slideshow/effects/dib_convert.h"

using namespace slidora;
using namespace slidora_test;

namespace {

HMODULE loadCopy(const std::string& folder, const std::string& as) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KV_SPECTREL_MODULE, folder + "/" + as,
                               std::filesystem::copy_options::overwrite_existing);
    return platform::win32::LoadLibraryW(platform::win32::exposeLinuxPath(folder + "/" + as).c_str());
}

TEST(Spectrel, AbsentWithoutALibraryAndWithTheMediaLibrarysOne) {
    EXPECT_EQ(SpectrelInstance(), nullptr);  // nothing beside the test program
    TempFolder f;
    // An engine module in a folder that holds the media library's Spectrel.
    HMODULE besideSpectrel = loadCopy(f.path("with"), "Spectrel.so");
    HMODULE alone = loadCopy(f.path("without"), "Engine.so");
    ASSERT_NE(besideSpectrel, nullptr);
    ASSERT_NE(alone, nullptr);
    {
        CSpectrelDll binding;
        EXPECT_FALSE(binding.Load(besideSpectrel));
        EXPECT_NE(binding.pResizeMap, nullptr);  // its entries are found, its interface mark is not
    }
    {
        CSpectrelDll binding;
        EXPECT_FALSE(binding.Load(alone));
        EXPECT_EQ(binding.hModule, nullptr);
    }
    AttachSpectrel(besideSpectrel);
    EXPECT_EQ(SpectrelInstance(), nullptr);
    DetachSpectrel();
    EXPECT_FALSE(CSpectrelDll().Load(nullptr));
    platform::win32::FreeLibrary(besideSpectrel);
    platform::win32::FreeLibrary(alone);
}

}  // namespace
