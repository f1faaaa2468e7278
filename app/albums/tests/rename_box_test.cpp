// The rename box over the main window: Enter, Escape, a click elsewhere, the system close, the text
// limit and a target that refuses the first name.
#include "app/albums/rename_box.h"

#include <string>
#include <vector>

#include "album_ui_fixture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/messages.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

using namespace platform::user;

// Remembers the offered names in order and answers 1 for accepted or 0 for refused. A refused name
// is recorded as well, so a test can see the whole sequence of attempts.
struct RecordingTarget final : IRenameTarget {
    std::vector<std::u16string> texts;
    int refusals = 0;  // the first calls that refuse
    int CommitRename(const char16_t* text) override {
        texts.emplace_back(text);
        // The text is stored before the comparison, so the size already counts the current call.
        // With refusals = 1 the first call compares 1 > 1 and refuses, the second compares 2 > 1
        // and accepts.
        return static_cast<int>(texts.size()) > refusals ? 1 : 0;
    }
};

class AlbumRenameBox : public AlbumUiTest {
  protected:
    // Carries one rename from the request to its end: the test queues its steps first, then calls
    // this, and can check its target as soon as it returns.
    void Open(const std::u16string& text, IRenameTarget* target) {
        RenameRequest r{};
        r.x = 20, r.y = 30, r.width = 96, r.height = 20;
        // copy() writes no terminator. The zeroes come from the value-initialised request, and the
        // limit of 259 bounds what is written.
        text.copy(r.initialText, 259);
        std::u16string(u"Editor_Thumb.lui").copy(r.skinFile, 259);
        r.target = target;
        StartRenameBox(&r);
        // Nothing opens before the caller's handling is over.
        auto steps = std::move(steps_);
        // A moved-from container holds an unspecified state, so it is emptied explicitly. The
        // steps are set aside because pumping now could otherwise run them before there is a box
        // to type into.
        steps_.clear();
        pumpUntilIdle();
        EXPECT_EQ(GetModalOwnerWindow(), nullptr);
        steps_ = std::move(steps);
        // The steps must be back in place before the clock moves, since passing the delay is what
        // lets the box open and the steps act on it.
        advanceTime(kRenameBoxDelayMs);
    }
    // Reads whichever window has the focus, so it yields the box's text only when called from a
    // step, while the box is open.
    std::u16string EditText() {
        char16_t buffer[260]{};
        GetWindowTextW(GetFocus(), reinterpret_cast<LPWSTR>(buffer), 260);
        return buffer;
    }
};

TEST_F(AlbumRenameBox, EnterCommitsAChangedNameOnly) {
    struct Case {
        std::u16string typed;
        std::vector<std::u16string> committed;
    };
    // An empty list means that the target must not be called at all. The last case types 50
    // characters, 40 digits and 10 letters, and the letters are lost to the limit.
    const std::vector<Case> cases = {
        {u"Trip{ENTER}", {u"Trip"}},
        {u"HOLIDAY{ENTER}", {}},  // only the letter case changed
        {u"{ENTER}", {}},
        {u"Trip{ESC}", {}},
        {u"0123456789012345678901234567890123456789ABCDEFGHIJ{ENTER}",
         {u"0123456789012345678901234567890123456789"}},  // 40 characters
    };
    for (const Case& c : cases) {
        RecordingTarget target;
        std::u16string before;
        // Reading the text is a step of its own, ahead of the typing, because the typing replaces
        // it and Enter closes the box.
        Then([&] { before = EditText(); });
        Then([&] { type(nullptr, c.typed); });
        Open(u"holiday", &target);
        EXPECT_EQ(before, u"holiday");
        EXPECT_EQ(target.texts, c.committed) << std::string(c.typed.begin(), c.typed.end());
        EXPECT_EQ(GetModalOwnerWindow(), nullptr);
    }
}

TEST_F(AlbumRenameBox, ARefusedNameShowsTheOldTextSelectedAgain) {
    RecordingTarget target;
    target.refusals = 1;
    std::u16string afterRefusal;
    Then([&] { type(nullptr, u"Taken{ENTER}"); });
    // This step can work only if the refusal left the box open with the focus in its edit field.
    Then([&] {
        afterRefusal = EditText();
        // Typing replaces the whole text: it was selected again.
        type(nullptr, u"Free{ENTER}");
    });
    Open(u"holiday", &target);
    EXPECT_EQ(afterRefusal, u"holiday");
    EXPECT_EQ(target.texts, (std::vector<std::u16string>{u"Taken", u"Free"}));
}

TEST_F(AlbumRenameBox, AClickElsewhereCommitsAndThenReachesItsTarget) {
    RecordingTarget target;
    auto* root = reinterpret_cast<platform::glimfold::PixObj>(AppContext::GetRootControl());
    auto* button = reinterpret_cast<platform::glimfold::PixObj>(
        platform::pixcore::Pix0Inter(root, kPixGroupContainer, kContainerFind, 1,
                                     reinterpret_cast<platform::glimfold::PixValue>("butn_elsewhere")));
    ASSERT_TRUE(button);
    // The callback is a lambda turned into a plain function pointer, which cannot capture. It
    // reaches the test's data through these statics, and they are set again on each run because
    // target is a local.
    static std::vector<std::u16string>* committedAtClick;
    static int clicks;
    committedAtClick = &target.texts;
    clicks = 0;
    std::vector<std::u16string> seen;
    platform::pixcore::Pix0Inter(
        button, kPixGroupElement, platform::pixcore::kPixSetCallback,
        reinterpret_cast<platform::glimfold::PixValue>(
            +[](platform::glimfold::PixObj, platform::glimfold::PixValue event, platform::glimfold::PixValue,
                platform::glimfold::PixValue context) -> platform::glimfold::PixValue {
                if (event == platform::glimfold::kEventClicked) {
                    ++clicks;
                    *reinterpret_cast<std::vector<std::u16string>*>(context) = *committedAtClick;
                }
                return 0;
            }),
        reinterpret_cast<platform::glimfold::PixValue>(&seen));
    Then([&] { type(nullptr, u"Beach"); });
    // Queued as the user's press and release would be (the automation's click is handled at once
    // inside a loop's idle time, past the loop's own filter).
    Then([&] {
        // The point has to hit butn_elsewhere and miss the box, whose request covers 96 by 20 from
        // (20, 30).
        const LPARAM at = MAKELPARAM(340, 265);
        PostMessageW(AppContext::GetMainHwnd(), WM_MOUSEMOVE, 0, at);
        PostMessageW(AppContext::GetMainHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(AppContext::GetMainHwnd(), WM_LBUTTONUP, 0, at);
    });
    Open(u"holiday", &target);
    // Delivers what is still queued once the box is gone, so that the button has had its click
    // before the count is read.
    pumpUntilIdle();
    EXPECT_EQ(target.texts, (std::vector<std::u16string>{u"Beach"}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"Beach"}));  // the commit came first
}

TEST_F(AlbumRenameBox, TheSystemCloseCommandEndsTheProgramLoop) {
    RecordingTarget target;
    Then([&] {
        type(nullptr, u"Gone");
        PostMessageW(GetFocus(), WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    Open(u"holiday", &target);
    // The typed text is dropped: closing through the system command does not commit as a click
    // elsewhere does.
    EXPECT_TRUE(target.texts.empty());
    MSG m{};
    bool quit = false;
    // PeekMessageW returns true for WM_QUIT as well, so the loop runs until the queue is empty.
    // Taking the quit message out also keeps it from ending a message loop of a later test.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_QUIT) quit = true;
    EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace hubvane::test
