// The thumbnail view over an album of ten pictures and two clips: the grid with its badges (headless
// PNG), reloads, the order of acting on a selection, rename refusals and selection decorations.
#include "app/albums/thumb_view.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/shell/util/file_helpers.h"
#include "app/shell/util/packed_picture_access.h"
#include "app/shell/windows/skin_message.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "thumb_view_fixture.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

class AlbumThumbView : public ThumbViewFixture {};

// Pixels of exactly this colour inside the rectangle of a PNG read back.
int CountColour(HGLOBAL png, RECT r, COLORREF colour) {
    auto pic = picture::Locked::Open(png);
    if (!pic) return -1;
    int n = 0;
    for (int y = r.top; y < r.bottom && y < pic->height(); ++y)
        for (int x = r.left; x < r.right && x < pic->width(); ++x) {
            const uint8_t* p = pic->fromTop(y) + x * (pic->bits() / 8);
            const COLORREF c = static_cast<COLORREF>(p[2] | p[1] << 8 | p[0] << 16);
            if (c == colour) ++n;
        }
    return n;
}

TEST_F(AlbumThumbView, TheGridShowsEveryItemWithBadgesOnClipsOnly) {
    MakeView();
    ASSERT_EQ(view_->GetItemCount(), 12);
    // The composed pictures: 53 x 53, the badge at the bottom left of clips only, its red left half
    // transparent, the video badge only above 2 MiB.
    auto badgeAt = [&](int i) -> COLORREF {
        auto pic = picture::Locked::Open(Record(i)->picture);
        EXPECT_TRUE(pic);
        EXPECT_EQ(pic->width(), kThumbBox);
        EXPECT_EQ(pic->height(), kThumbBox);
        const uint8_t* p = pic->fromTop(kThumbBox - 6) + 12 * 3;
        const uint8_t* left = pic->fromTop(kThumbBox - 6) + 2 * 3;
        EXPECT_NE(left[2] | left[1] << 8 | left[0] << 16, 0x0000FF);
        return static_cast<COLORREF>(p[2] | p[1] << 8 | p[0] << 16);
    };
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(Record(i) && Record(i)->picture) << i;
        EXPECT_NE(badgeAt(i), kVideoBadge);
        EXPECT_NE(badgeAt(i), kEmailBadge);
    }
    EXPECT_EQ(badgeAt(10), kVideoBadge);
    EXPECT_EQ(badgeAt(11), kEmailBadge);

    // The headless picture of the window: the badge colours only in the two clip cells.
    const std::string png = sandbox_.root() + "/thumb_view.png";
    ASSERT_TRUE(platform::user::SaveWindowPng(AppContext::GetMainHwnd(), png));
    if (const char* keep = std::getenv("KV_KEEP_PNG"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
    HGLOBAL shot = nullptr;
    int w = 0, h = 0;
    shot = platform::qwikit::QkLoadBmpFileThumbnail(
        reinterpret_cast<LPCWSTR>(platform::win32::toWindowsPath(png).c_str()), 0, 0);
    ASSERT_TRUE(shot);
    platform::qwikit::QkDibGetSize(shot, &w, &h);
    EXPECT_EQ(w, 400);
    for (int i = 0; i < 12; ++i) {
        const int x = 4 + 2 + (i % 4) * 96, y = 4 + 2 + (i / 4) * 80;
        const RECT cell{x, y, x + 96, y + 80};
        EXPECT_EQ(CountColour(shot, cell, kVideoBadge) > 0, i == 10) << i;
        EXPECT_EQ(CountColour(shot, cell, kEmailBadge) > 0, i == 11) << i;
        // Each item's own thumbnail colour is in its cell.
        EXPECT_GT(CountColour(shot, cell, album_.items[static_cast<size_t>(i)].colour), 100) << i;
    }
    platform::win32::GlobalFree(shot);
    // Names and tooltips: the file name with "&" doubled.
    char16_t name[64]{};
    auto item = reinterpret_cast<PixObj>(Pix0Inter(view_->element(), kPixGroupGrid, kGridItem, 10, 0));
    auto text = reinterpret_cast<PixObj>(
        Pix0Inter(item, kPixGroupContainer, kContainerFind, 1, reinterpret_cast<PixValue>("view_ThumbName")));
    Pix0Inter(text, kPixGroupText, kTextGet, 64, reinterpret_cast<PixValue>(name));
    EXPECT_EQ(std::u16string(name), u"Big clip");
}

TEST_F(AlbumThumbView, ReloadMakesTheFirstItemCurrentAndSelectedOrNotifiesAnEmptyAlbum) {
    MakeView();
    EXPECT_EQ(view_->GetCurrent(), 0);
    EXPECT_TRUE(view_->IsSelected(0));
    EXPECT_EQ(view_->GetSelection(0, nullptr), 1);
    EXPECT_EQ(album_.notices.back(), (std::vector<int>{1, 0, 1}));

    album_.items.clear();
    album_.notices.clear();
    view_->Command(5, 0, 0);
    EXPECT_EQ(view_->GetItemCount(), 0);
    EXPECT_EQ(view_->GetSelection(0, nullptr), 0);
    EXPECT_EQ(album_.notices, (std::vector<std::vector<int>>{{1, -1, 0}}));
}

TEST_F(AlbumThumbView, ActingOnTheSelectionGoesFromTheHighestIndexDown) {
    MakeView();
    struct Case {
        std::vector<int> selected;
        int current;
        std::vector<intptr_t> order;
    };
    const std::vector<Case> cases = {
        {{1, 3, 5}, 4, {5, 4, 3, 1}},
        {{1, 3, 5}, 7, {7, 5, 3, 1}},
        {{1, 3, 5}, 3, {5, 3, 1}},
        {{1, 3, 5}, 0, {5, 3, 1, 0}},
        {{}, 6, {6}},
    };
    for (const Case& c : cases) {
        view_->SelectOnly(-1);
        for (int i : c.selected) view_->Select(i);
        view_->SetCurrent(c.current);
        album_.commands.clear();
        EXPECT_TRUE(view_->ForEachSelected());
        std::vector<intptr_t> order;
        for (const auto& cmd : album_.commands) {
            EXPECT_EQ(cmd[0], 2);
            order.push_back(cmd[2]);
        }
        EXPECT_EQ(order, c.order) << "current " << c.current;
    }
}

TEST_F(AlbumThumbView, RenamesAreRefusedForBadOrTakenNames) {
    MakeView();
    struct Case {
        std::u16string text;
        int result;
        std::vector<unsigned> messages;
    };
    const std::vector<Case> cases = {
        {u"", 0, {1014}},           {u"a:b", 0, {1014}},
        {u"what?", 0, {1014}},      {u"Picture 3", 0, {1017}},  // another item's name
        {u"Small clip", 0, {1017}},                             // the name of the item under edit itself
        {u"picture 3", 1, {}},                                  // names compare with their letter case
        {u"Beach 2026", 1, {}},
    };
    for (const Case& c : cases) {
        Messages().clear();
        album_.renames.clear();
        EXPECT_EQ(view_->CommitRename(c.text.c_str()), c.result) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(album_.renames.size(), c.result ? 1u : 0u);
    }
    album_.items.clear();
    view_->Command(5, 0, 0);
    Messages().clear();
    EXPECT_EQ(view_->CommitRename(u"Anything"), 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(AlbumThumbView, DecorationsFollowSelectionCurrentAndActivation) {
    MakeView();
    view_->Select(2);
    view_->SetCurrent(0);
    // Inactive: the current item shows Select; selected ones Select; others Unselect.
    EXPECT_TRUE(Shown(0, "Select"));
    EXPECT_FALSE(Shown(0, "Focus"));
    EXPECT_TRUE(Shown(2, "Select"));
    EXPECT_TRUE(Shown(5, "Unselect"));
    EXPECT_FALSE(Shown(5, "Select"));
    EXPECT_TRUE(view_->SetActive(true));
    EXPECT_FALSE(view_->SetActive(true));
    EXPECT_TRUE(Shown(0, "Focus"));
    EXPECT_FALSE(Shown(0, "Select"));
    // Deleting through the command keeps the records owned and shifts the rest.
    view_->Command(2, 0, 1);
    EXPECT_EQ(view_->GetItemCount(), 11);
    EXPECT_EQ(std::u16string(Record(1)->name), u"Picture 2");
}

// Without the test's hook a refusal is the program's skinned message box, owned by the main window.
TEST_F(AlbumThumbView, ARefusalShowsTheSkinnedMessageBox) {
    MakeView();
    CThumbView::SetMessageForTest(nullptr);
    HWND box = nullptr;
    Then([&] {
        box = GetDialogParentWindow();
        platform::user::PostMessageW(box, platform::user::WM_KEYDOWN, platform::user::VK_ESCAPE, 1);
    });
    EXPECT_EQ(view_->CommitRename(u"Picture 3"), 0);
    EXPECT_NE(box, nullptr);
    EXPECT_NE(box, AppContext::GetMainHwnd());
    EXPECT_FALSE(platform::user::IsWindow(box));
    EXPECT_TRUE(album_.renames.empty());
}

// The hot region over the element: a left press activates the view once; in capture mode only inside
// cata_Thumbs; other mouse messages and a hidden view do nothing.
TEST_F(AlbumThumbView, ALeftPressInTheHotRegionActivatesTheView) {
    MakeView();
    const RECT& r = view_->hotRegion().rectangle;
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right, 396);
    EXPECT_EQ(r.bottom, 248);
    EXPECT_FALSE(view_->hotRegion().active);
    auto press = [](UINT message, int x, int y) {
        CHotRegionList::Global().OnMouseMessage(message, 0, static_cast<LPARAM>(y << 16 | x));
    };
    press(platform::user::WM_LBUTTONDOWN, 50, 50);
    EXPECT_EQ(album_.activations, 0);  // not shown
    view_->SetShown(true);
    press(platform::user::WM_RBUTTONDOWN, 50, 50);
    press(platform::user::WM_MOUSEMOVE, 50, 50);
    EXPECT_EQ(album_.activations, 0);
    press(platform::user::WM_LBUTTONDOWN, 50, 50);
    EXPECT_EQ(album_.activations, 1);
    EXPECT_TRUE(view_->IsActive());
    press(platform::user::WM_LBUTTONDOWN, 60, 50);
    EXPECT_EQ(album_.activations, 1);  // no change

    // Capture mode: the point must lie inside the mode's thumbnail area.
    view_->SetActive(false);
    CThumbView::SetModeForTest([] { return 0; });
    press(platform::user::WM_LBUTTONDOWN, 50, 50);
    EXPECT_EQ(album_.activations, 1);  // no cata_Thumbs at all
    const std::string skin = sandbox_.root() + "/ui/Thumbs.lui";
    sandbox_.write(skin,
                   "<skin name=\"area\" x=\"4\" y=\"4\" width=\"100\" height=\"100\">"
                   "<container name=\"cata_Thumbs\" x=\"0\" y=\"0\" width=\"100\" height=\"100\"/></skin>");
    auto area = reinterpret_cast<PixObj>(
        platform::glimfold::PixAppInterface(app_, 15, 0, reinterpret_cast<PixValue>(u"Thumbs.lui")));
    ASSERT_TRUE(area);
    Pix0Inter(area, kPixGroupElement, kPixInsert, reinterpret_cast<PixValue>(AppContext::GetRootControl()),
              -1);
    press(platform::user::WM_LBUTTONDOWN, 200, 50);
    EXPECT_EQ(album_.activations, 1);
    press(platform::user::WM_LBUTTONDOWN, 50, 50);
    EXPECT_EQ(album_.activations, 2);
    CThumbView::SetModeForTest(nullptr);
    platform::pixcore::Pix0Release(area);
}

}  // namespace
}  // namespace hubvane::test
