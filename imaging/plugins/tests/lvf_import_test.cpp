// An LVF file written through pixFileIO and imported by the engine: the layers come back in the
// picture's order with their names, places, opacities and pixels, also after the engine exports the
// picture again and imports what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "imaging/engine/pixengin.h"
#include "lvf_test_util.h"
#include "testing/temp_folder.h"

using namespace lvf_test;

namespace {

std::vector<uint8_t> Fill(size_t n, uint8_t v) {
    return std::vector<uint8_t>(n, v);
}

TEST(LvfImportTest, LayersComeBackInOrderWithTheirProperties) {
    ASSERT_GE(pfio::pixIOLoadPlugsEx(0), 1);
    kv::testing::TempFolder dir("lvf-import");
    const std::string path = dir / "three.lvf";
    const std::u16string wide(path.begin(), path.end());

    Picture pic;
    pic.width = 12;
    pic.height = 10;
    pic.quality = 100;
    const char16_t* names[] = {u"top", u"middle", u"bottom"};
    const int32_t lefts[] = {1, 2, 0};
    const int32_t kOpacities[] = {255, 128, 51};  // each a whole percent
    for (int i = 0; i < 3; ++i) {
        Layer l{};
        l.left = lefts[i];
        l.top = i;
        l.width = 8;
        l.height = 6;
        l.name = names[i];
        l.opacity = kOpacities[i];
        for (int p = 0; p < 3; ++p) l.planes.push_back(Fill(48, static_cast<uint8_t>(40 * i + p)));
        pic.layers.push_back(l);
    }
    for (int p = 0; p < 3; ++p) pic.flat.push_back(Fill(120, 9));
    pfio::StreamProcs* out = pfio::pixIOCreateStdStream(wide.c_str(), pfio::kStreamWrite);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(Write(pic, out), 0);
    ASSERT_EQ(pfio::pixIOCommitStdStream(out), 0);
    pfio::pixIODestroyStdStream(out);

    const auto check = [&](const std::u16string& file) -> PixHandle {
        ImportRequest r{};
        r.depths = PIX_IMPORT_24;
        r.mode = PIX_IMPORT_LAYERS;
        r.progressEnd = 100;
        const PixHandle picture = pixCreatePicture(nullptr);
        EXPECT_EQ(pixImportToPicture(nullptr, picture, file.c_str(), &r), 0);
        int32_t count = 0;
        pixGetPictureProperty(picture, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
        EXPECT_EQ(count, 3);
        // Written top layer first and each inserted at position 1: the file's first record is on top.
        for (int32_t i = 0; i < std::min(count, 3); ++i) {
            SCOPED_TRACE(i);
            const PixHandle l = pixGetLayer(picture, i + 1, nullptr);
            EXPECT_NE(l, 0u);
            char16_t name[260] = {};
            pixGetLayerProperty(l, PIX_LAYER_NAME, name, sizeof(name), nullptr);
            const int k = 2 - i;
            EXPECT_EQ(std::u16string(name), names[k]);
            PixRect rect{};
            pixGetLayerProperty(l, PIX_LAYER_RECT, &rect, sizeof(rect), nullptr);
            EXPECT_EQ(rect.left, lefts[k]);
            EXPECT_EQ(rect.top, k);
            EXPECT_EQ(rect.right - rect.left, 8);
            int32_t opacity = 0;
            pixGetLayerProperty(l, PIX_LAYER_OPACITY, &opacity, sizeof(opacity), nullptr);
            EXPECT_EQ(opacity, pic.layers[static_cast<size_t>(k)].opacity);
            uint8_t px[3] = {};
            EXPECT_EQ(pixGetLayerBits(px, l, rect.left, rect.top, rect.left + 1, rect.top + 1, 3), 0);
            EXPECT_EQ(px[0], 40 * k + 2);  // blue first
            EXPECT_EQ(px[2], 40 * k);
        }
        return picture;
    };
    const PixHandle picture = check(wide);
    // The engine writes the imported picture as LVF again, losslessly; the second import sees the same.
    int32_t quality = 100, layered = 1;
    pixSetPictureProperty(picture, PIX_SAVE_QUALITY, &quality, sizeof(quality), 0);
    pixSetPictureProperty(picture, PIX_SAVE_FLAG, &layered, sizeof(layered), 0);
    const std::string again = dir / "again.lvf";
    const std::u16string wideAgain(again.begin(), again.end());
    ExportRequest request{};
    request.size = sizeof(request);
    request.formatId = 8;
    ASSERT_EQ(pixExportImage(nullptr, wideAgain.c_str(), picture, &request), 0);
    pixDestroyPicture(picture);
    pixDestroyPicture(check(wideAgain));
}

}  // namespace
