// The attach-to-e-mail dialog run for real: the address book sorted in the combo with the last address
// preselected, the attachment counter and arrows, the address check, and the endings.
#include "app/shell/dialogs/attach_mail_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/program/settings_keys.h"
#include "dialog_fixture.h"
#include "golden.h"
#include "platform/glimfold/glimfold.h"
#include "platform/mapi/mapix.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/automation.h"
#include "platform/user/paint.h"
#include "platform/win32/memory.h"

using namespace hubvane;
using namespace hubvane::test;
using namespace platform::glimfold;
namespace user = platform::user;
namespace pixcore = platform::pixcore;

namespace {

// The fixture book, in file order (not sorted).
const char kBook[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carla\r\nEMAIL:carla@example.it\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bert\r\nEMAIL:Bert@example.de\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nEMAIL:anna@example.ch\r\nEND:VCARD\r\n";

// Looks the control up by name on each call, so it needs a dialog whose root exists; the tests
// call it from steps while the dialog's loop runs.
std::u16string textOf(const CSkinDialog& d, const char* name) {
    char16_t text[300] = {};
    pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), name), kPixGroupText, kTextGet, 300,
                       reinterpret_cast<PixValue>(text));
    return text;
}

void setText(const CSkinDialog& d, const char* name, const std::u16string& text) {
    pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), name), kPixGroupText, kTextSet, 0,
                       reinterpret_cast<PixValue>(text.c_str()));
}

bool enabled(const CSkinDialog& d, const char* name) {
    return pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), name), kPixGroupElement, kPixIsEnabled, 0, 0) != 0;
}

// A click on a drawn control of the window on top (at an item's point when `item` is given).
void clickDrawn(const char16_t* name, const char16_t* item = nullptr) {
    // Searches what is drawn on screen instead of a dialog object, which suits dialogs opened by a
    // runner function. A failed ASSERT here leaves only this helper; the calling test goes on.
    HWND w = nullptr;
    user::DrawnControl c;
    ASSERT_TRUE(user::findDrawnControl(std::u16string(u"Orvane Hubvane/@") + name, w, c));
    POINT p{(c.rect.left + c.rect.right) / 2, (c.rect.top + c.rect.bottom) / 2};
    if (c.opensPopup) p.x = c.rect.right - 4;  // the arrow: the rest is the combo's text box
    // The items' points come from the drawn control, so the list has to be open already. Without a
    // matching item the click stays on the control itself.
    if (item)
        for (const auto& [text, at] : c.items)
            if (text == item) p = at;
    user::click(w, p.x, p.y);
}

std::vector<std::u16string> comboItems(const CSkinDialog& d) {
    std::vector<std::u16string> items;
    pixcore::PixObj combo = FindSkinControl(d.GetRoot(), "combo_EmailAddress");
    // The combo is asked for index 0, 1, 2 and so on until it answers 0, which ends the list. The
    // record carries the index and the buffer's capacity.
    for (int i = 0;; ++i) {
        char16_t text[260] = {};
        int32_t rec[2] = {i, 260};
        if (!pixcore::Pix0Inter(combo, kPixGroupCombo, kComboItemText, reinterpret_cast<PixValue>(rec),
                                reinterpret_cast<PixValue>(text)))
            break;
        items.emplace_back(text);
    }
    return items;
}

// The text of the message box on top, "" when none is open.
std::u16string messageShown() {
    HWND w = nullptr;
    user::DrawnControl c;
    return user::findDrawnControl(u"Orvane Hubvane/@text_Msg", w, c) ? c.text : std::u16string();
}

// Each test gets its own sandbox, with the address book file written before a dialog is opened.
// The fixture owns the attachment records that the dialogs see through pointers.
class AttachMailDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app.ready());
        platform::mapi::registerAddressBooks();
        app.write(app.root() + "/config/kovrid/Address Book/Contacts.vcf", kBook);
    }
    void TearDown() override {
        for (MailAttachment& a : records_)
            if (a.thumbnail) platform::win32::GlobalFree(a.thumbnail);
    }
    // The returned pointers point into records_, so they hold until a later call makes the vector
    // grow. The default -1 matches no index and gives every record a thumbnail.
    std::vector<MailAttachment*> Attachments(int count, int missingThumbnail = -1) {
        records_.resize(static_cast<size_t>(count));
        std::vector<MailAttachment*> list;
        for (int i = 0; i < count; ++i) {
            // The digit is a single character, so this fits up to nine records: index 0 gives
            // p1.jpg, index 8 gives p9.jpg.
            records_[i].path = u"C:\\Media\\p" + std::u16string(1, u'1' + static_cast<char16_t>(i)) + u".jpg";
            if (i != missingThumbnail)
                records_[i].thumbnail = platform::qwikit::QkDibNew(50, 38, 24, 0, 0x204080 + 0x101010 * i);
            list.push_back(&records_[i]);
        }
        return list;
    }
    DialogApp app;
    std::vector<MailAttachment> records_;
};

}  // namespace

// Only an address found in the book is preselected; an unknown one and an empty setting both leave
// the combo's text empty. With a single attachment neither arrow is enabled.
TEST_F(AttachMailDialogTest, TheBookSortedAndTheLastAddressPreselected) {
    const struct {
        const char* what;
        std::u16string lastSend;
        std::u16string shown;
    } cases[] = {
        {"in the book", u"Bert@example.de", u"Bert@example.de"},
        {"not in the book", u"zoe@example.org", u""},
        {"none", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be stored before the dialog starts, since the preselection is made from it.
        WriteSettingText(settings::kMailLastSend, c.lastSend);
        std::vector<MailAttachment*> list = Attachments(1);
        CAttachMailDialog dialog(&list, nullptr);
        std::u16string shown, counter;
        std::vector<std::u16string> items;
        bool next = true, previous = true;
        // The controls are read while the dialog is open and compared after DoModal has returned,
        // so a failed check cannot leave the loop waiting. Escape then ends it with 2.
        Steps steps({[&] {
            shown = textOf(dialog, "combo_EmailAddress");
            items = comboItems(dialog);
            counter = textOf(dialog, "view_AttachNum");
            next = enabled(dialog, "butn_Next");
            previous = enabled(dialog, "butn_Previous");
            user::pressKey(user::VK_ESCAPE);
        }});
        EXPECT_EQ(dialog.DoModal(1), 2);
        EXPECT_EQ(shown, c.shown);
        // The order ignores case. By character code "Bert" would come first, as an upper-case B
        // sorts before a lower-case a; the file itself has Carla, Bert, Anna.
        EXPECT_EQ(items,
                  (std::vector<std::u16string>{u"anna@example.ch", u"Bert@example.de", u"carla@example.it"}));
        EXPECT_EQ(counter, u"1/1");
        EXPECT_FALSE(next);
        EXPECT_FALSE(previous);
        EXPECT_EQ(dialog.GetRecipient(), u"");
    }
}

// Three attachments are passed but the one at index 1 has no thumbnail, and the dialog steps
// through two. The counter is noted before each click, so the clicks Next, Next, Previous read
// 1/2, 2/2, 2/2, 1/2.
TEST_F(AttachMailDialogTest, StepsThroughTheAttachmentsWithThumbnails) {
    WriteSettingText(settings::kMailLastSend, u"anna@example.ch");
    std::vector<MailAttachment*> list = Attachments(3, 1);
    CAttachMailDialog dialog(&list, nullptr);
    std::vector<std::u16string> counters;
    const std::string shot = app.root() + "/attach.png";
    bool saved = false;
    Steps steps({[&] {
                     counters.push_back(textOf(dialog, "view_AttachNum"));
                     // Lets pending messages run, so that the saved picture shows the finished
                     // window.
                     user::pumpUntilIdle();
                     saved = user::SaveWindowPng(dialog.GetHwnd(), shot);
                     clickControl(dialog, "butn_Next");
                 },
                 [&] {
                     counters.push_back(textOf(dialog, "view_AttachNum"));
                     clickControl(dialog, "butn_Next");  // disabled at the end
                 },
                 [&] {
                     counters.push_back(textOf(dialog, "view_AttachNum"));
                     clickControl(dialog, "butn_Previous");
                 },
                 [&] {
                     counters.push_back(textOf(dialog, "view_AttachNum"));
                     clickControl(dialog, "butn_Cancel");
                 }});
    EXPECT_EQ(dialog.DoModal(1), 2);
    EXPECT_EQ(counters, (std::vector<std::u16string>{u"1/2", u"2/2", u"2/2", u"1/2"}));
    // Checked before the comparison, so a picture that could not be saved is reported as such and
    // not as a difference.
    ASSERT_TRUE(saved);
    expectGolden(shot, "attach_mail_dialog.png");
}

// One run per subject: a refused address first, then a good one in the same dialog. The empty
// subject shows that a subject is not required for ending with 1.
TEST_F(AttachMailDialogTest, ABadAddressStaysAndAGoodOneEndsWithTheSubject) {
    std::vector<MailAttachment*> list = Attachments(1);
    const struct {
        const char* what;
        std::u16string subject;
    } cases[] = {{"a subject", u"Ferien in Zürich"}, {"an empty subject", u""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAttachMailDialog dialog(&list, nullptr);
        std::u16string message, stillShown;
        Steps steps({[&] {
                         // A valid address followed by a second one in angle brackets; the text as
                         // a whole has to be refused.
                         setText(dialog, "combo_EmailAddress", u"zoe@example.org <x@y.z>");
                         setText(dialog, "edit_Subject", c.subject);
                         // The handler opens a message box with a loop of its own, so the click is
                         // posted. The next step then runs while that box waits.
                         later([&] { clickControl(dialog, "butn_Attach"); });
                     },
                     [&] {
                         message = messageShown();
                         // Closes the message box, which is on top, and not the dialog; the step
                         // after it still finds the dialog open.
                         user::pressKey(user::VK_ESCAPE);
                     },
                     [&] {
                         // The refused text is left in the combo for the user to correct.
                         stillShown = textOf(dialog, "combo_EmailAddress");
                         setText(dialog, "combo_EmailAddress", u"zoe@example.org");
                         clickControl(dialog, "butn_Attach");
                     }});
        EXPECT_EQ(dialog.DoModal(1), 1);
        EXPECT_EQ(message, LoadResString(kTextInvalidAddress));
        EXPECT_EQ(stillShown, u"zoe@example.org <x@y.z>");
        EXPECT_EQ(dialog.GetRecipient(), u"zoe@example.org");
        EXPECT_EQ(dialog.GetSubject(), c.subject);
    }
}

// Goes through the runner, so there is no dialog object to ask and each step finds its control on
// the screen. The second step looks the combo up again because the item points are needed from the
// opened list.
TEST_F(AttachMailDialogTest, ChoosingAnAddressFromTheList) {
    std::vector<MailAttachment*> list = Attachments(1);
    std::u16string recipient, subject;
    // The arrow opens the list; the item's point chooses it.
    Steps steps({[&] { clickDrawn(u"combo_EmailAddress"); },
                 [&] { clickDrawn(u"combo_EmailAddress", u"carla@example.it"); },
                 [&] { clickDrawn(u"butn_Attach"); }});
    EXPECT_EQ(RunAttachMailDialog(nullptr, list, recipient, subject), 1);
    EXPECT_EQ(recipient, u"carla@example.it");
}
