// A window's picture against a checked-in PNG of the test data (KV_UPDATE_GOLDEN=1 writes it anew).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/gdi.h"

namespace hubvane::test {

// Compares a saved window picture with its reference pixel by pixel, after checking that both load
// and have equal sizes, so the loops stay inside both surfaces.
inline void expectGolden(const std::string& shot, const std::string& name) {
    const std::string golden = std::string(KV_TEST_DATA) + "/" + name;
    // With the variable set, the shot first replaces the reference, so the comparison below reads
    // two copies of one picture.
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    auto a = platform::gdi::LoadSurfacePng(shot), b = platform::gdi::LoadSurfacePng(golden);
    ASSERT_TRUE(a && b) << golden;
    ASSERT_EQ(a->width(), b->width());
    ASSERT_EQ(a->height(), b->height());
    int differ = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x) differ += a->pixel(x, y) != b->pixel(x, y);
    EXPECT_EQ(differ, 0) << "pixels differ from " << golden;
}

}  // namespace hubvane::test
