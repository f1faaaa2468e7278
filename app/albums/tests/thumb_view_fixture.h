// Shared parts of the thumbnail view tests: an album of ten pictures and two clips behind a recording
// listener, the badge files and views made over the test window's grids.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "album_ui_fixture.h"
#include "app/albums/thumb_view.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/packed_picture_access.h"
#include "platform/glimfold/glimfold.h"

namespace hubvane::test {

using platform::glimfold::PixObj;
using platform::glimfold::PixValue;
using platform::pixcore::Pix0Inter;

// Green and magenta, unlike any item's colour: the pictures run from 0x202020 to 0xB020B0 and the
// clips use 0x405060 and 0x605040. An exact pixel match therefore identifies a badge.
inline constexpr COLORREF kVideoBadge = 0x00C000, kEmailBadge = 0xC000C0;  // 0x00BBGGRR

// u16string::copy writes no terminator, hence the extra element and the explicit zero. The buffer
// comes from new[] and belongs to whoever receives it.
inline char16_t* Dup(const std::u16string& s) {
    auto* p = new char16_t[s.size() + 1];
    s.copy(p, s.size());
    p[s.size()] = 0;
    return p;
}

// Serves the view from items and records its callbacks in vectors, which tests compare or clear
// between steps.
struct FakeAlbum : IThumbViewListener {
    struct Drop {
        CThumbView* view;
        int index, kind;
        std::vector<int> list;
    };
    std::vector<Drop> drops;
    struct Item {
        std::u16string name, path;
        int32_t kind;
        COLORREF colour;
    };
    // Tests may change this list at any time, but a view takes up the change only on its next
    // reload, Command(5, 0, 0).
    std::vector<Item> items;
    std::vector<std::vector<intptr_t>> commands;  // {code, a, b}
    std::vector<std::u16string> renames;
    std::vector<std::vector<int>> notices;
    int activations = 0;
    // The answer given to a rename request (code 3).
    bool acceptRename = true;

    void OnViewActivated(IThumbActivation*) override { ++activations; }
    int GetItemCount() override { return static_cast<int>(items.size()); }
    bool GetItem(int index, ThumbItemRecord* r) override {
        // Index -1 and the index just past the end are both refused, and the record is left
        // untouched.
        if (index < 0 || index >= GetItemCount()) return false;
        const Item& it = items[static_cast<size_t>(index)];
        // Each call makes new strings and a new thumbnail, so a record shares no memory with items
        // and survives items.clear().
        r->name = Dup(it.name);
        r->path = Dup(it.path);
        r->kind = it.kind;
        r->thumbnail = platform::qwikit::QkDibNew(50, 38, 24, 0, it.colour);
        return true;
    }
    bool OnItemCommand(int code, intptr_t a, intptr_t b) override {
        // For code 3, b is a pointer to the new name. The text is copied into renames and 0 is
        // stored in commands, so no pointer is kept beyond the call. The request is recorded even
        // when acceptRename refuses it.
        if (code == 3) {
            renames.emplace_back(reinterpret_cast<const char16_t*>(b));
            commands.push_back({code, a, 0});
            return acceptRename;
        }
        commands.push_back({code, a, b});
        return true;
    }
    void OnItemNotify(int code, int a, int b) override { notices.push_back({code, a, b}); }
    void OnDropItems(CThumbView* v, int index, int kind, std::vector<int>* list) override {
        // The list is copied, and a null list is recorded as an empty one, so tests cannot tell
        // the two apart.
        drops.push_back({v, index, kind, list ? *list : std::vector<int>{}});
    }
    uint32_t GetDragEffects() override { return 1; }
};

// Kept outside the fixture so that the hook, a lambda without captures, can reach it. It outlives
// each test, which is why SetUp clears it.
inline std::vector<unsigned>& Messages() {
    static std::vector<unsigned> m;
    return m;
}

// SetUp prepares the badges, the message hook and the album but no view, so a test can still alter
// the album before calling MakeView.
class ThumbViewFixture : public AlbumUiTest {
  protected:
    void SetUp() override {
        AlbumUiTest::SetUp();
        WriteBadge(u"UI\\icon_video.lui", kVideoBadge);
        WriteBadge(u"UI\\icon_email.lui", kEmailBadge);
        Messages().clear();
        CThumbView::SetMessageForTest([](unsigned id) { Messages().push_back(id); });
        // Each picture gets its own colour, so a test can recognise its cell: item 3 is 0x202020 +
        // 0x300030 = 0x502050.
        for (int i = 0; i < 10; ++i)
            album_.items.push_back({u"Picture " + platform::base::toUtf16(std::to_string(i)),
                                    Picture("p" + std::to_string(i) + ".jpg", 8, 6),
                                    int32_t(kThumbKindPicture),
                                    static_cast<COLORREF>(0x202020 + 0x100010 * i)});
        // The two clips straddle the badge limit: 0x200001 bytes is one more than 2 MiB and gets
        // the video badge, while exactly 0x200000 gets the email badge.
        album_.items.push_back({u"Big clip", File("big & loud.avi", std::string(0x200001, 'v')),
                                int32_t(kThumbKindClip), 0x405060});
        album_.items.push_back({u"Small clip", File("small.avi", std::string(0x200000, 'v')),
                                int32_t(kThumbKindClip), 0x605040});
    }
    void TearDown() override {
        // The view goes first, while its listener album_ and the base fixture's set-up still
        // exist.
        view_.reset();
        CThumbView::SetMessageForTest(nullptr);
        AlbumUiTest::TearDown();
    }
    // A 16 x 12 badge: its left half the transparent red, its right half the colour.
    static void WriteBadge(const char16_t* name, COLORREF colour) {
        // The whole picture starts in the badge colour; the loop below then paints only columns 0
        // to 7 red.
        HGLOBAL dib = platform::qwikit::QkDibNew(16, 12, 24, 0, colour);
        {
            auto pic = picture::Locked::Open(dib);
            ASSERT_TRUE(pic);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x) {
                    uint8_t* p = pic->fromTop(y) + x * 3;
                    // Bytes are in blue, green, red order, so this is pure red.
                    p[0] = 0, p[1] = 0, p[2] = 0xFF;
                }
        }
        const std::u16string path = std::u16string(GetAppFolder()) + name;
        // std::filesystem needs the host's form of the path. The UI folder is created if absent,
        // and an existing one is no error.
        std::filesystem::create_directories(
            std::filesystem::path(platform::win32::hostPathFromWindowsPath(path)).parent_path());
        // A non-fatal check, so the bitmap is still freed when saving fails.
        EXPECT_TRUE(platform::qwikit::QkSaveFile(dib, path.c_str(), platform::qwikit::QK_FILE_BMP, 0));
        platform::win32::GlobalFree(dib);
    }
    void MakeView() { view_ = MakeViewOn("abm_Capture", &album_); }
    // The listener is set before Create and the first reload, which asks it for the items. Pumping
    // until idle then lets queued messages run, so tests start from a settled grid. The caller
    // owns the view, but the listener must outlive it.
    static std::unique_ptr<CThumbView> MakeViewOn(const char* element, IThumbViewListener* listener) {
        auto view = std::make_unique<CThumbView>();
        EXPECT_TRUE(view->SetListener(listener));
        ThumbViewCreateParams p{nullptr,           element,          u"CaptureThumb.lui",
                                "view_ThumbImage", "view_ThumbName", 0};
        EXPECT_TRUE(view->Create(p));
        view->Command(5, 0, 0);
        platform::user::pumpUntilIdle();
        return view;
    }
    // Reads the record pointer that the grid holds for item i. It is borrowed, so fetch it again
    // after a reload or deletion.
    const ThumbItemRecord* Record(int i) {
        return reinterpret_cast<const ThumbItemRecord*>(Pix0Inter(
            view_->element(), platform::glimfold::kPixGroupGrid, platform::glimfold::kGridData, i, 0));
    }
    // Looks up the grid item, then the named part inside it. A missing part gives false just like
    // a hidden one.
    bool Shown(int i, const char* part) {
        auto item = reinterpret_cast<PixObj>(Pix0Inter(view_->element(), platform::glimfold::kPixGroupGrid,
                                                       platform::glimfold::kGridItem, i, 0));
        auto c = reinterpret_cast<PixObj>(Pix0Inter(item, platform::glimfold::kPixGroupContainer,
                                                    platform::glimfold::kContainerFind, 1,
                                                    reinterpret_cast<PixValue>(part)));
        return c &&
               Pix0Inter(c, platform::glimfold::kPixGroupElement, platform::glimfold::kPixIsVisible, 0, 0);
    }
    // Declared before view_, so it is destroyed after it.
    FakeAlbum album_;
    std::unique_ptr<CThumbView> view_;
};

}  // namespace hubvane::test
