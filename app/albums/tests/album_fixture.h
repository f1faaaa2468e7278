// Shared set-up of the album tests: a sandboxed drive C: with the settings store's folders, the album and
// media folders, the media library started, the item thumbnail callbacks registered (counting their calls)
// and small pictures and clips made on demand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/albums/album_store.h"
#include "app/albums/item_thumbnails.h"
#include "app/shell/tests/settings_fixture.h"
#include "medialib/kinetra.h"
#include "platform/base/utf16.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"

namespace hubvane::test {

class AlbumTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(sandbox_.c("Albums"));
        std::filesystem::create_directories(sandbox_.c("Media"));
        ASSERT_EQ(KtrInitialize(nullptr), 1);
        thumbnailCalls() = 0;
        const platform::folivo::ThumbnailCallbacks callbacks{CountingThumbnail, OpenItemPicture};
        ASSERT_TRUE(platform::folivo::ABM_RegisterThumbnailCallbacks(&callbacks));
        notices() = 0;
        SetUnknownKindNoticeForTest([](UINT id) {
            EXPECT_EQ(id, IDS_UNKNOWN_MEDIA_KIND);
            ++notices();
        });
    }
    void TearDown() override {
        SetUnknownKindNoticeForTest(nullptr);
        RegisterItemThumbnailCallbacks();
        KtrUninitialize();
    }

    static int& thumbnailCalls() {
        static int n = 0;
        return n;
    }
    static int& notices() {
        static int n = 0;
        return n;
    }
    static HGLOBAL CountingThumbnail(const CAlbumImage* item, ItemFileInfo* info) {
        ++thumbnailCalls();
        return MakeItemThumbnail(item, info);
    }

    // A picture file of the size under C:\Media (kind by extension: .jpg, .png, else BMP); its Windows path.
    std::u16string Picture(const std::string& name, int width, int height, COLORREF colour = 0x3080C0) {
        HGLOBAL dib = platform::qwikit::QkDibNew(width, height, 24, 0, colour);
        const std::u16string path = MediaPath(name);
        EXPECT_TRUE(platform::qwikit::QkSaveFile(dib, path.c_str(), platform::qwikit::QK_FILE_AUTO, 95));
        platform::win32::GlobalFree(dib);
        return path;
    }
    // A file of these bytes under C:\Media.
    std::u16string File(const std::string& name, const std::string& bytes) {
        sandbox_.write(sandbox_.c("Media/" + name), bytes);
        return MediaPath(name);
    }
    // C:\Media\<name> ("/" in the name separates folders).
    static std::u16string MediaPath(const std::string& name) {
        std::u16string path = u"C:\\Media\\" + platform::base::toUtf16(name);
        for (char16_t& c : path)
            if (c == u'/') c = u'\\';
        return path;
    }
    std::string Host(const std::u16string& windowsPath) const {
        std::string rel = platform::base::toUtf8(windowsPath.substr(3));
        for (char& c : rel)
            if (c == '\\') c = '/';
        return sandbox_.c(rel);
    }
    // An ffmpeg clip under C:\Media: 160 x 120 at 25 frames a second, frame 0 black, frame 1 white, the
    // rest grey. Empty when ffmpeg fails.
    std::u16string Clip(const std::string& name) {
        const std::string host = sandbox_.c("Media/" + name);
        const std::string cmd =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=160x120:r=25:d=0.4 -vf "
            "\"drawbox=c=white:t=fill:enable='eq(n,1)',drawbox=c=gray:t=fill:enable='gte(n,2)'\" "
            "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p '" +
            host + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return {};
        return MediaPath(name);
    }

    SettingsSandbox sandbox_;
};

// Width, height and the colour of pixel (x, y) from the top of a 24-bit packed DIB.
struct DibFacts {
    int width = 0, height = 0, bits = 0;
};
inline DibFacts FactsOf(HGLOBAL dib) {
    DibFacts f;
    if (!dib) return f;
    const auto* p = static_cast<const uint8_t*>(platform::win32::GlobalLock(dib));
    int32_t w, h;
    uint16_t bits;
    std::memcpy(&w, p + 4, 4);
    std::memcpy(&h, p + 8, 4);
    std::memcpy(&bits, p + 14, 2);
    platform::win32::GlobalUnlock(dib);
    f.width = w, f.height = h, f.bits = bits;
    return f;
}
inline COLORREF PixelOf(HGLOBAL dib, int x, int y) {
    const auto* p = static_cast<const uint8_t*>(platform::win32::GlobalLock(dib));
    int32_t w, h;
    std::memcpy(&w, p + 4, 4);
    std::memcpy(&h, p + 8, 4);
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    const uint8_t* q = p + 40 + static_cast<size_t>(h - 1 - y) * row + static_cast<size_t>(x) * 3;
    const COLORREF c = RGB(q[2], q[1], q[0]);
    platform::win32::GlobalUnlock(dib);
    return c;
}

}  // namespace hubvane::test
