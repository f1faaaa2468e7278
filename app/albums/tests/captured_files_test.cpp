// Captured files in the capture album panel: the next picture's and clip's names, a capture filed into
// the current album, the all-captures album and the album of its kind with one thumbnail build, what the
// view shows of it, and the albums found again after a restart; rotating pictures in place.
#include <filesystem>
#include <fstream>

#include "app/shell/util/packed_picture_access.h"
#include "app/shell/util/paths.h"
#include "capture_panel_fixture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"
#include "platform/user/paint.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

class AlbumCapturedFiles : public CapturePanelTest {};

TEST_F(AlbumCapturedFiles, PictureNamesSkipExistingFilesAndStartInTheDocumentsFolder) {
    std::u16string path;
    int counter = 0;
    // No count stored, no pictures yet: number 1, counter 2.
    panel_->MakeNewPicturePath(path, counter);
    EXPECT_EQ(path, u"C:\\Media\\Picture1.jpg");
    EXPECT_EQ(counter, 2);
    // Files 5 and 6 exist and the stored count is 5.
    Picture("Picture5.jpg", 4, 4);
    Picture("Picture6.jpg", 4, 4);
    WriteSettingInt(settings::kImageCount, 5);
    panel_->MakeNewPicturePath(path, counter);
    EXPECT_EQ(path, u"C:\\Media\\Picture7.jpg");
    EXPECT_EQ(counter, 8);
    WriteSettingInt(settings::kVideoCount, 0);  // 0 counts as 1
    panel_->MakeNewClipPath(path, counter);
    EXPECT_EQ(path, u"C:\\Media\\Clip1.mpg");
    EXPECT_EQ(counter, 2);
    // An empty media folder: the documents folder.
    panel_->SetFolders(u"C:\\Albums", u"");
    WriteSettingInt(settings::kImageCount, 1);
    panel_->MakeNewPicturePath(path, counter);
    char16_t documents[260]{};
    GetSpecialFolder(documents, 0);
    // The documents folder, or "C:" where the sandbox has none.
    EXPECT_EQ(path, std::u16string(*documents ? documents : u"C:") + u"\\Picture1.jpg");
    // A panel never activated: number 0, the counter untouched, no test for the file.
    CCaptureAlbumPanel idle;
    idle.SetFolders(u"C:\\Albums", u"C:\\Media");
    counter = 42;
    idle.MakeNewPicturePath(path, counter);
    EXPECT_EQ(path, u"C:\\Media\\Picture0.jpg");
    EXPECT_EQ(counter, 42);
    idle.AddCapturedFile(u"C:\\Media\\Picture5.jpg", kCapturedPicture);  // nothing without a manager
}

TEST_F(AlbumCapturedFiles, AStillGoesIntoThreeAlbumsWithOneThumbnailBuildAndIsThereAfterARestart) {
    NewAlbum(u"Trip");
    ASSERT_EQ(Manager().GetCount(), 5);
    ASSERT_EQ(Manager().IndexOf(Manager().GetCurrent()), 4);
    EXPECT_EQ(albumName(4), u"Trip");
    thumbnailCalls() = 0;
    const std::u16string still = Picture("Picture1.jpg", 64, 48, 0x2040E0);
    panel_->AddCapturedFile(still.c_str(), kCapturedPicture);
    EXPECT_EQ(thumbnailCalls(), 1);
    EXPECT_EQ(Count(4), 1);  // the user album that is current
    EXPECT_EQ(Count(0), 1);
    EXPECT_EQ(Count(1), 1);
    EXPECT_EQ(Count(2), 0);
    EXPECT_EQ(panel_->GetThumbView()->GetItemCount(), 1);
    EXPECT_EQ(Text("view_totalamount"), u"1");
    EXPECT_EQ(Text("view_captions"), std::u16string(LoadResString(kTextOneCaption)));
    // The same file again: the view refreshes its item instead of adding one.
    panel_->AddCapturedFile(still.c_str(), kCapturedPicture);
    EXPECT_EQ(panel_->GetThumbView()->GetItemCount(), 1);
    EXPECT_EQ(Count(0), 1);
    // Every album got its thumbnail from the first build.
    for (int position : {0, 1, 4}) {
        Manager().GetAt(position)->Load(0);
        HGLOBAL thumb = Manager().GetAt(position)->GetThumbnail(0);
        EXPECT_EQ(FactsOf(thumb).width, 50) << position;
        platform::win32::GlobalFree(thumb);
    }
    Manager().GetCurrent()->Load(0);

    // The program starts again: the same albums and items.
    ClosePanel();
    OpenPanel();
    ASSERT_EQ(Manager().GetCount(), 5);
    EXPECT_EQ(albumName(4), u"Trip");
    ASSERT_TRUE(Node(4));
    EXPECT_EQ(std::u16string(Node(4)->Text()), u"Trip");
    EXPECT_EQ(Count(0), 1);
    EXPECT_EQ(Count(1), 1);
    EXPECT_EQ(Count(4), 1);
    EXPECT_EQ(panel_->GetThumbView()->GetItemCount(), 1);  // AllCaptions is current at start
}

TEST_F(AlbumCapturedFiles, TheCurrentAlbumTakesOnlyWhatBelongsToIt) {
    const std::u16string a = Picture("Picture1.jpg", 8, 8), b = Picture("Picture2.jpg", 8, 8);
    // The clip album is current: a picture goes to the others, and the clip album is loaded back.
    SelectNode(2);
    ASSERT_EQ(Manager().IndexOf(Manager().GetCurrent()), 2);
    panel_->AddCapturedFile(a.c_str(), kCapturedPicture);
    EXPECT_EQ(Manager().GetCurrent()->GetItemCount(), 0);  // the workspace holds the clip album again
    EXPECT_EQ(panel_->GetThumbView()->GetItemCount(), 0);
    EXPECT_EQ(Count(0), 1);
    EXPECT_EQ(Count(1), 1);
    // The folder entry is current: the album of all captures and of the kind only.
    SelectNode(3);
    EXPECT_TRUE(panel_->IsMultiAlbumShown());
    panel_->AddCapturedFile(b.c_str(), kCapturedPicture);
    EXPECT_EQ(Count(0), 2);
    EXPECT_EQ(Count(1), 2);
    EXPECT_EQ(Count(2), 0);
    EXPECT_EQ(Count(3), 0);
    // A still while the single-album view shows AllCaptions: into the view and into the preview's
    // place without switching to the preview.
    SelectNode(0);
    EXPECT_FALSE(panel_->IsMultiAlbumShown());
    const std::u16string c = Picture("Picture3.jpg", 8, 8);
    panel_->AddCapturedFile(c.c_str(), kCapturedPicture);
    panel_->ShowNewestItem();
    EXPECT_EQ(panel_->GetThumbView()->GetItemCount(), 3);
    EXPECT_EQ(panel_->GetPreviewIndex(), 2);
    EXPECT_EQ(panel_->GetPreviewPath(), c);
    EXPECT_FALSE(panel_->IsPreviewShown());
    EXPECT_EQ(Text("view_captions"), std::u16string(LoadResString(kTextCaptions)));
}

TEST_F(AlbumCapturedFiles, TheViewShowsTheNewPicture) {
    const std::u16string still = Picture("Picture1.jpg", 80, 60, 0x20C040);
    panel_->AddCapturedFile(still.c_str(), kCapturedPicture);
    platform::user::pumpUntilIdle();
    const std::string png = sandbox_.root() + "/capture_panel.png";
    ASSERT_TRUE(platform::user::SaveWindowPng(AppContext::GetMainHwnd(), png));
    if (const char* keep = std::getenv("KV_KEEP_PNG"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
    HGLOBAL shot = platform::qwikit::QkLoadBmpFileThumbnail(
        reinterpret_cast<LPCWSTR>(platform::win32::toWindowsPath(png).c_str()), 0, 0);
    ASSERT_TRUE(shot);
    // The picture's green inside the first cell of the panel's grid.
    PixObj grid = panel_->GetThumbView()->element();
    int32_t at[2]{};
    Pix0Inter(grid, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(at));
    int green = 0;
    {
        auto pic = picture::Locked::Open(shot);
        ASSERT_TRUE(pic);
        for (int y = at[1]; y < at[1] + 80 && y < pic->height(); ++y)
            for (int x = at[0]; x < at[0] + 96 && x < pic->width(); ++x) {
                const uint8_t* p = pic->fromTop(y) + x * (pic->bits() / 8);
                if (p[1] > 0xA0 && p[0] < 0x80 && p[2] < 0x80) ++green;  // 0x20C040 as B, G, R bytes
            }
    }
    EXPECT_GT(green, 200);
    platform::win32::GlobalFree(shot);
}

}  // namespace
}  // namespace hubvane::test
