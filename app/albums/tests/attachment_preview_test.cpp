// The attachment preview: pictures only for attachments with thumbnails, stepping at the ends, the
// picture fitted to the control's width, and the size question's checked text.
#include "app/albums/attachment_preview.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/albums/album_mail.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"

namespace hubvane {
namespace {

namespace gf = platform::glimfold;
using platform::pixcore::Pix0Inter;
using platform::pixcore::Pix0Release;
using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

// Each test gets a small skin tree loaded from text, whose image element stands in for the control
// the preview draws into, plus a pool of attachment records whose thumbnails live until TearDown.
class AttachmentPreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gf::registerFrameworkClasses();
        std::string error;
        root_ = gf::loadSkinText(
            R"(<skin name="t" width="200" height="100"><image name="imgc" x="0" y="0" width="100" height="80"/></skin>)",
            "t.lui", "/nonexistent", error);
        ASSERT_TRUE(root_) << error;
        // The element is found by its name inside the skin. control_ is a borrowed pointer into
        // the tree: TearDown releases root_ alone.
        control_ = reinterpret_cast<PixObj>(Pix0Inter(root_, gf::kPixGroupContainer, gf::kContainerFind, 1,
                                                      reinterpret_cast<PixValue>("imgc")));
        ASSERT_TRUE(control_);
    }
    void TearDown() override {
        // By now the test's own preview objects are gone, so each thumbnail made by List is freed
        // here once; records without one hold null and are passed over.
        for (MailAttachment& a : attachments_)
            if (a.thumbnail) platform::win32::GlobalFree(a.thumbnail);
        Pix0Release(root_);
    }
    // Makes one record for each size and returns pointers to them in order. A width of 0 leaves
    // the thumbnail null: {50, 40}, {0, 0}, {30, 50} gives three attachments, the middle one
    // without a picture.
    std::vector<MailAttachment*> List(std::vector<std::pair<int, int>> sizes) {
        // Earlier lists stay valid: the records live in a deque of their own.
        std::vector<MailAttachment*> list;
        const size_t first = attachments_.size();
        // Growing a deque at its end keeps references to the present elements valid; a vector
        // could move them and break the pointers handed out before.
        attachments_.resize(first + sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            MailAttachment& a = attachments_[first + i];
            // The letter restarts at a with each call, so two lists hold equal paths: tell the
            // records apart by pointer, not by path.
            a.path = u"C:\\Media\\" + std::u16string(1, u'a' + static_cast<char16_t>(i)) + u".jpg";
            if (sizes[i].first > 0)
                a.thumbnail = platform::qwikit::QkDibNew(sizes[i].first, sizes[i].second, 24, 0, 0x336699);
            list.push_back(&a);
        }
        return list;
    }
    // Both values start at -1, so a GetPosition that wrote nothing could not pass for the empty
    // position (0, 0).
    static std::pair<int, int> Position(const CAttachmentPreview& p) {
        int current = -1, count = -1;
        p.GetPosition(current, count);
        return {current, count};
    }
    PixObj root_ = nullptr, control_ = nullptr;
    std::deque<MailAttachment> attachments_;
};

}  // namespace

TEST_F(AttachmentPreviewTest, StepsOverThePicturesOfTheAttachmentsWithThumbnails) {
    CAttachmentPreview preview(control_);
    EXPECT_EQ(Position(preview), std::make_pair(0, 0));
    EXPECT_FALSE(preview.SetAttachments(nullptr));
    std::vector<MailAttachment*> none;
    EXPECT_FALSE(preview.SetAttachments(&none));
    std::vector<MailAttachment*> list = List({{50, 40}, {0, 0}, {30, 50}});
    ASSERT_TRUE(preview.SetAttachments(&list));
    // The position counts from 1 and covers pictures, not attachments: three records with two
    // thumbnails give (1, 2).
    EXPECT_EQ(Position(preview), std::make_pair(1, 2));
    EXPECT_FALSE(preview.HasPrevious());
    preview.Previous();  // at the first: nothing
    EXPECT_EQ(Position(preview), std::make_pair(1, 2));
    ASSERT_TRUE(preview.HasNext());
    preview.Next();
    EXPECT_EQ(Position(preview), std::make_pair(2, 2));
    EXPECT_FALSE(preview.HasNext());
    preview.Next();  // at the last: nothing
    EXPECT_EQ(Position(preview), std::make_pair(2, 2));
    preview.Previous();
    EXPECT_EQ(Position(preview), std::make_pair(1, 2));
    preview.Clear();
    EXPECT_EQ(Position(preview), std::make_pair(0, 0));
    // Attachments none of which has a thumbnail.
    std::vector<MailAttachment*> bare = List({{0, 0}, {0, 0}});
    // A list that is not empty is accepted even when it yields no picture; only the null and the
    // empty list above return false.
    EXPECT_TRUE(preview.SetAttachments(&bare));
    EXPECT_EQ(Position(preview), std::make_pair(0, 0));
    EXPECT_FALSE(preview.HasNext());
}

// The width is set to the control's and the height follows in whole numbers: 120 x 100 / 160 = 75.
// Smaller thumbnails grow too, 50 x 40 becoming 100 x 80.
TEST_F(AttachmentPreviewTest, APictureIsFittedToTheControlsWidth) {
    const struct {
        int width, height;  // the thumbnail
        int controlWidth;   // 0: a control without size
        int shownW, shownH;
    } cases[] = {
        {160, 120, 100, 100, 75},
        {50, 40, 100, 100, 80},
        {30, 7, 100, 100, 23},    // 7 x 100 / 30, cut
        {160, 120, 0, 160, 120},  // the thumbnail's own size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        int32_t size[2] = {c.controlWidth, c.controlWidth ? 80 : 0};
        Pix0Inter(control_, gf::kPixGroupElement, gf::kPixSetSize, 0, reinterpret_cast<PixValue>(size));
        CAttachmentPreview preview(control_);
        HGLOBAL dib = platform::qwikit::QkDibNew(c.width, c.height, 24, 0, 0x102030);
        PixObj picture = preview.MakePicture(dib);
        ASSERT_TRUE(picture);
        int32_t shown[2] = {0, 0};
        Pix0Inter(picture, 104, 1, 0, reinterpret_cast<PixValue>(shown));
        EXPECT_EQ(shown[0], c.shownW);
        EXPECT_EQ(shown[1], c.shownH);
        // The picture and the bitmap are given up separately, since MakePicture leaves the bitmap
        // with its caller.
        Pix0Release(picture);
        platform::win32::GlobalFree(dib);
    }
    CAttachmentPreview preview(control_);
    EXPECT_EQ(preview.MakePicture(nullptr), nullptr);
}

// A format is filled in only when it holds one floating-point conversion followed by one integer
// conversion; %% may stand beside them. Any other text comes back unchanged, because a conversion
// that does not match its argument has undefined results in printf-style formatting.
TEST(MailSizeQuestion, OnlyTheExpectedConversionsAreFormatted) {
    const struct {
        const char16_t* format;
        const char16_t* shown;
    } cases[] = {
        {u"The selected files take %.1f MB, more than %d MB. Send them anyway?",
         u"The selected files take 2.5 MB, more than 2 MB. Send them anyway?"},
        {u"%5.2f%% of %i", u" 2.50% of 2"},
        {u"%d then %.1f", u"%d then %.1f"},  // the wrong order
        {u"%s MB", u"%s MB"},                // a string conversion
        {u"%.1f %d %d", u"%.1f %d %d"},      // one too many
        {u"%n%.1f%d", u"%n%.1f%d"},
        {u"no conversion", u"no conversion"},
        {u"%.1f MB over %d MB%", u"%.1f MB over %d MB%"},  // a lone '%' at the end
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMailSizeQuestion(c.format, 2.5, 2), c.shown);
}

}  // namespace hubvane
