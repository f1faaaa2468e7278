// The capture album panel's operations: rotating pictures (and a rotate that fails on the way), the
// panel clipboard, deleting items and albums, renaming an album, new albums, the tree and the album
// table layouts, opening items.
#include <filesystem>

#include "capture_panel_fixture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

class AlbumCaptureOperations : public CapturePanelTest {
  protected:
    // Pictures into the all-captures album (and Images), AllCaptions current.
    void Fill(int pictures) {
        for (int i = 1; i <= pictures; ++i) {
            const std::u16string p = Picture("p" + std::to_string(i) + ".jpg", 40 + i, 20, 0x101010 * i);
            panel_->AddCapturedFile(p.c_str(), kCapturedPicture);
        }
    }
    std::vector<std::u16string> Paths(int position) {
        CAlbumStore* a = Manager().GetAt(position);
        const bool current = a == Manager().GetCurrent();
        if (!current) a->Load(0);
        std::vector<std::u16string> out;
        for (int i = 0; i < a->GetItemCount(); ++i) {
            char16_t b[260]{};
            a->GetFilePath(i, b, 260);
            out.emplace_back(b);
        }
        if (!current) Manager().GetCurrent()->Load(0);
        return out;
    }
    static std::pair<int, int> SizeOf(const std::u16string& path) {
        int w = 0, h = 0;
        HGLOBAL dib = platform::qwikit::QkOpenFile(path.c_str(), 0, nullptr);
        platform::qwikit::QkDibGetSize(dib, &w, &h);
        if (dib) platform::win32::GlobalFree(dib);
        return {w, h};
    }
};

TEST_F(AlbumCaptureOperations, RotateRewritesOnlyThePicturesOfTheSelection) {
    const std::u16string a = Picture("a.jpg", 60, 20), b = Picture("b.png", 30, 10);
    const std::u16string clip = Clip("c.avi");
    ASSERT_FALSE(clip.empty());
    for (const auto& p : {a, b}) panel_->AddCapturedFile(p.c_str(), kCapturedPicture);
    panel_->AddCapturedFile(clip.c_str(), kCapturedClip);
    const std::string clipBytes = Sandbox::read(Host(clip));
    SelectItems({0, 1, 2}, 2);
    ASSERT_EQ(panel_->GetSelection(), (std::vector<int>{0, 1, 2}));
    panel_->OnRotateButton();
    EXPECT_EQ(SizeOf(a), std::make_pair(20, 60));
    EXPECT_EQ(SizeOf(b), std::make_pair(10, 30));
    EXPECT_EQ(Sandbox::read(Host(clip)), clipBytes);
    HGLOBAL thumb = Manager().GetCurrent()->GetThumbnail(0);
    EXPECT_EQ(FactsOf(thumb).width, 16);  // 20 x 60 fitted into 50 x 50
    EXPECT_EQ(FactsOf(thumb).height, 50);
    platform::win32::GlobalFree(thumb);
    EXPECT_TRUE(PanelMessages().empty());
    // A selection of clips only: message 0x400, nothing rewritten.
    SelectItems({2}, 2);
    panel_->OnRotateButton();
    EXPECT_EQ(PanelMessages(), (std::vector<unsigned>{kTextNoPicture}));
    EXPECT_EQ(Sandbox::read(Host(clip)), clipBytes);
}

TEST_F(AlbumCaptureOperations, ARotateThatFailsLeavesThePictureAndItsAlbumEntryAsTheyWere) {
    const std::u16string a = Picture("a.jpg", 60, 20);
    panel_->AddCapturedFile(a.c_str(), kCapturedPicture);
    const std::string before = Sandbox::read(Host(a));
    HGLOBAL thumbBefore = Manager().GetCurrent()->GetThumbnail(0);
    const DibFacts facts = FactsOf(thumbBefore);
    platform::win32::GlobalFree(thumbBefore);
    SelectItems({0}, 0);
    for (int step : {1, 2, 3, 4}) {
        CCaptureAlbumPanel::SetRotateFailureForTest(step);
        panel_->OnRotateButton();
        EXPECT_EQ(Sandbox::read(Host(a)), before) << step;
        EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Media\\a.rotating.jpg"))) << step;
        HGLOBAL t = Manager().GetCurrent()->GetThumbnail(0);
        EXPECT_EQ(FactsOf(t).width, facts.width) << step;
        EXPECT_EQ(FactsOf(t).height, facts.height) << step;
        platform::win32::GlobalFree(t);
        ClosePanel();  // what was saved is what a restart finds
        OpenPanel();
        ASSERT_EQ(Manager().GetCurrent()->GetItemCount(), 1);
        SelectItems({0}, 0);
    }
    CCaptureAlbumPanel::SetRotateFailureForTest(0);
    EXPECT_EQ(CCaptureAlbumPanel::RotatePictureFile(nullptr), nullptr);
    HGLOBAL r = CCaptureAlbumPanel::RotatePictureFile(a.c_str());
    ASSERT_TRUE(r);
    platform::win32::GlobalFree(r);
    EXPECT_EQ(SizeOf(a), std::make_pair(20, 60));
}

TEST_F(AlbumCaptureOperations, CopyPasteAndCutBetweenAlbums) {
    NewAlbum(u"A");
    NewAlbum(u"B");
    SelectNode(1);  // the picture album
    Fill(3);
    ASSERT_EQ(Count(1), 3);
    SelectItems({0, 1, 2}, 0);
    // Cut from a fixed album is refused.
    EXPECT_FALSE(panel_->OnEditCommand(2));
    EXPECT_EQ(PanelMessages(), (std::vector<unsigned>{kTextCutPasteOwnAlbums}));
    EXPECT_TRUE(panel_->OnEditCommand(3));
    SelectNode(4);
    EXPECT_TRUE(panel_->OnEditCommand(4));
    SelectNode(5);
    EXPECT_TRUE(panel_->OnEditCommand(4));  // after a copy the clipboard stays
    EXPECT_EQ(Count(4), 3);
    EXPECT_EQ(Count(5), 3);
    EXPECT_EQ(Count(1), 3);
    EXPECT_EQ(panel_->GetThumbView()->GetItemCount(), 3);

    // Cut two from B, paste into A (single-album layout): A has them once, B loses them.
    NewAlbum(u"C");
    SelectNode(5);
    SelectItems({0, 1}, 1);
    EXPECT_TRUE(panel_->OnEditCommand(2));
    EXPECT_FALSE(panel_->OnEditCommand(4));  // into the album they came from: nothing
    EXPECT_EQ(Count(5), 3);
    SelectNode(6);
    EXPECT_TRUE(panel_->OnEditCommand(4));
    EXPECT_EQ(Count(6), 2);
    EXPECT_EQ(Count(5), 1);
    EXPECT_EQ(Manager().IndexOf(Manager().GetCurrent()), 6);
    EXPECT_EQ(Manager().GetCurrent()->GetItemCount(), 2);  // the workspace holds C again
    EXPECT_FALSE(panel_->OnEditCommand(4));                // the clipboard is empty after a cut
    // A following capture acts on C.
    const std::u16string still = Picture("next.jpg", 8, 8);
    panel_->AddCapturedFile(still.c_str(), kCapturedPicture);
    EXPECT_EQ(Count(6), 3);
    EXPECT_EQ(Count(5), 1);
}

TEST_F(AlbumCaptureOperations, DeletingFromTheAllCapturesAlbumGoesFromTheHighestIndexDown) {
    struct Case {
        std::vector<int> selected;
        int current;
        std::vector<int> left;  // the picture numbers left
    };
    for (const Case& c : {Case{{1, 3}, 3, {1, 3, 5}}, Case{{1, 3}, 5, {1, 3, 5}}}) {
        ClosePanel();
        for (const char* f : {"AllCaptions.abm", "Images.abm"})
            std::filesystem::remove(sandbox_.c(std::string("Albums/") + f));
        OpenPanel();
        Fill(6);
        ASSERT_EQ(Count(0), 6);
        SelectItems(c.selected, c.current);
        panel_->OnViewActivated(panel_->GetThumbView());
        PanelMessages().clear();
        panel_->OnDeleteButton();
        std::vector<int> left;
        for (const std::u16string& p : Paths(0)) left.push_back(p[p.size() - 5] - u'0');
        const std::vector<int> expected =
            c.current == 3 ? std::vector<int>{1, 3, 5, 6} : std::vector<int>{1, 3, 5};
        EXPECT_EQ(left, expected) << c.current;
    }
    // Nothing selected in a view, or the tree on a fixed album: messages, nothing removed.
    panel_->OnViewActivated(panel_->GetTree());
    panel_->OnDeleteButton();
    EXPECT_EQ(PanelMessages().back(), kTextDeleteFixedAlbum);
    ConfirmAnswer() = 2;  // the question answered No
    panel_->OnViewActivated(panel_->GetThumbView());
    SelectItems({0}, 0);
    const int before = Count(0);
    panel_->OnDeleteButton();
    EXPECT_EQ(Count(0), before);
}

TEST_F(AlbumCaptureOperations, DeletingARenamingAnAlbumNode) {
    NewAlbum(u"Holiday");
    const std::u16string still = Picture("keep.jpg", 8, 8);
    panel_->AddCapturedFile(still.c_str(), kCapturedPicture);
    ASSERT_EQ(Count(4), 1);
    const std::string file = sandbox_.c("Albums/New Album 0.ABM");
    ASSERT_TRUE(std::filesystem::exists(file));
    // Renaming: the album's name, its table row's caption and the stored list follow.
    ASSERT_TRUE(Node(4)->CommitRename(u"Beach"));
    EXPECT_EQ(albumName(4), u"Beach");
    EXPECT_NE(Sandbox::read(sandbox_.ini()).find("Beach"), std::string::npos);
    EXPECT_EQ(Node(4)->CommitRename(u"ALLCAPTIONS"), 0);
    EXPECT_EQ(PanelMessages().back(), 0x3F9u);
    EXPECT_EQ(Node(4)->CommitRename(u"a/b"), 0);
    EXPECT_EQ(PanelMessages().back(), 0x3F6u);
    // Deleting the node deletes the album file, not the media files; the fixed albums keep them.
    SelectNode(4);
    panel_->OnDeleteButton();
    EXPECT_EQ(Manager().GetCount(), 4);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(Host(still)));
    EXPECT_EQ(Count(0), 1);
    EXPECT_EQ(
        Pix0Inter(reinterpret_cast<PixObj>(Pix0Inter(panel_->GetControl(), kPixGroupContainer, kContainerFind,
                                                     1, reinterpret_cast<PixValue>("cata_multialbum"))),
                  kPixGroupAlbumTable, MALB_GET_ROW_COUNT, 0, 0),
        0);
}

TEST_F(AlbumCaptureOperations, NewAlbumsTakeTheFirstFreeNumberInTheDefaultFolder) {
    NewAlbum(u"{ESC}");
    NewAlbum(u"{ESC}");
    panel_->SetFolders(u"C:\\Albums", u"C:\\Other");
    NewAlbum(u"{ESC}");
    ASSERT_EQ(Manager().GetCount(), 7);
    EXPECT_EQ(albumName(6), u"New Album 2");
    char16_t path[260]{};
    Manager().GetAt(6)->GetPath(path, 260);
    EXPECT_EQ(std::u16string(path), u"C:\\Albums\\New Album 2.ABM");
    ASSERT_TRUE(Node(6));
    EXPECT_EQ(panel_->GetTree()->GetDepth(Node(6)), 1);  // under the folder entry
    EXPECT_EQ(Node(6)->GetState() & (kTreeStateSelected | kTreeStateHighlighted), 3);
}

TEST_F(AlbumCaptureOperations, TheFolderNodeShowsOneTableRowPerUserAlbum) {
    NewAlbum(u"A");
    NewAlbum(u"B");
    Fill(2);  // into B, which is current
    SelectNode(3);
    EXPECT_TRUE(panel_->IsMultiAlbumShown());
    PixObj list = reinterpret_cast<PixObj>(Pix0Inter(panel_->GetControl(), kPixGroupContainer, kContainerFind,
                                                     1, reinterpret_cast<PixValue>("cata_multialbum")));
    EXPECT_EQ(Pix0Inter(list, kPixGroupAlbumTable, MALB_GET_ROW_COUNT, 0, 0), 2);
    ASSERT_EQ(panel_->GetAlbumViews().size(), 2u);
    EXPECT_EQ(panel_->GetAlbumViews()[1]->GetItemCount(), 2);
    EXPECT_EQ(panel_->GetAlbumViews()[0]->GetItemCount(), 0);
    // Activating B's view makes B current; the totals show its count.
    panel_->OnViewActivated(panel_->GetAlbumViews()[1]);
    EXPECT_EQ(Manager().IndexOf(Manager().GetCurrent()), 5);
    EXPECT_EQ(Pix0Inter(list, kPixGroupAlbumTable, MALB_GET_CURRENT_ROW, 0, 0), 2);
    EXPECT_EQ(Text("view_totalamount"), u"2");
    EXPECT_EQ(panel_->GetActiveView(), panel_->GetAlbumViews()[1]);
    // Dropping B's items on A's view moves them (user album to user album).
    std::vector<int> items{0, 1};
    panel_->OnDropItems(panel_->GetAlbumViews()[0], -1, 1, &items);
    EXPECT_EQ(Count(4), 2);
    EXPECT_EQ(Count(5), 0);
    // Dragging from the clip album onto A's node copies.
    const std::u16string clip = Clip("c.avi");
    ASSERT_FALSE(clip.empty());
    panel_->AddCapturedFile(clip.c_str(), kCapturedClip);
    SelectNode(2);
    std::vector<int> first{0};
    panel_->OnDropItemsOnNode(Node(4), 1, &first);
    EXPECT_EQ(Count(4), 3);
    EXPECT_EQ(Count(2), 1);
}

TEST_F(AlbumCaptureOperations, OpeningItemsGivesThePositionCodesAndLeavesThePreviewOnANodeClick) {
    Fill(5);
    struct Case {
        int index, position;
    };
    for (const Case c : {Case{4, 5}, Case{0, 1}, Case{2, 3}}) {
        panel_->OnItemNotify(2, 0, c.index);
        EXPECT_TRUE(panel_->IsPreviewShown());
        EXPECT_EQ(panel_->GetPreviewPosition(), c.position) << c.index;
    }
    // A node click returns to the single-album view even on the current album.
    SelectNode(0);
    EXPECT_FALSE(panel_->IsPreviewShown());
    EXPECT_FALSE(panel_->IsMultiAlbumShown());
    // The only item of a one-item album: code 0.
    NewAlbum(u"One");
    Fill(1);
    panel_->OnItemNotify(2, 0, 0);
    EXPECT_EQ(panel_->GetPreviewPosition(), 0);
    // A slide show of clips only says 0x400 and starts nothing.
    const std::u16string clip = Clip("c.avi");
    ASSERT_FALSE(clip.empty());
    SelectNode(2);
    panel_->AddCapturedFile(clip.c_str(), kCapturedClip);
    SelectItems({0}, 0);
    PanelMessages().clear();
    panel_->OnSlideShowButton();
    EXPECT_EQ(PanelMessages(), (std::vector<unsigned>{kTextNoPicture}));
}

TEST_F(AlbumCaptureOperations, ItemCommandsRenameAndMoveAndThePreviewNavigates) {
    NewAlbum(u"Mine");
    Fill(4);
    // Rename item 1 (from the view's rename box), saved with the album.
    EXPECT_TRUE(panel_->OnItemCommand(3, 1, reinterpret_cast<intptr_t>(u"Beach day")));
    // Move items 0 and 1 behind item 3 inside the album.
    std::vector<int> moved{0, 1};
    EXPECT_TRUE(panel_->OnItemCommand(7, reinterpret_cast<intptr_t>(&moved), 3));
    EXPECT_EQ(moved, (std::vector<int>{2, 3}));
    const std::vector<std::u16string> order = Paths(4);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], MediaPath("p3.jpg"));
    EXPECT_EQ(order[3], MediaPath("p2.jpg"));
    ClosePanel();
    OpenPanel();
    SelectNode(4);
    char16_t name[64]{};
    Manager().GetCurrent()->GetDescription(3, name, 64);
    EXPECT_EQ(std::u16string(name), u"Beach day");
    EXPECT_FALSE(panel_->OnItemCommand(9, 0, 0));
    // The preview moves with the navigation buttons and stops at both ends.
    panel_->OnItemNotify(2, 0, 2);
    panel_->OnNavigate(4);
    EXPECT_EQ(panel_->GetPreviewIndex(), 3);
    EXPECT_EQ(panel_->GetPreviewPosition(), 5);
    panel_->OnNavigate(4);
    EXPECT_EQ(panel_->GetPreviewIndex(), 3);
    for (int i = 0; i < 4; ++i) panel_->OnNavigate(2);
    EXPECT_EQ(panel_->GetPreviewIndex(), 0);
    EXPECT_EQ(panel_->GetPreviewPosition(), 1);
    EXPECT_EQ(panel_->GetThumbView()->GetCurrent(), 0);
    // A click in the tree's region gives it the focus back from the view.
    panel_->OnViewActivated(panel_->GetThumbView());
    EXPECT_FALSE(panel_->TreeHasFocus());
    panel_->GetTree()->OnRegionMouse(platform::user::WM_LBUTTONDOWN, 0, 10, 10);
    EXPECT_TRUE(panel_->TreeHasFocus());
    EXPECT_TRUE(panel_->GetTree()->HasFocus());
}

}  // namespace
}  // namespace hubvane::test
