// The main window over the main skin with a stand-in capture element, for the mode, capture and effect
// tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/program/app_context.h"
#include "fake_vcap.h"
#include "framework_fixture.h"
#include "platform/glimfold/control.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"

namespace hubvane::test {

// A missing control gives false, the same as a hidden one.
inline bool visible(const FrameworkApp& app, const char* name) {
    platform::pixcore::PixObj c = FindSkinControl(app.root(), name);
    return c && platform::pixcore::Pix0Inter(c, platform::glimfold::kPixGroupElement,
                                             platform::glimfold::kPixIsVisible, 0, 0) != 0;
}

// Gives 1 or 0 for the state and -1 for a missing control, so a test expecting 0 fails when the
// name is wrong.
inline int checkedBox(const FrameworkApp& app, const char* name) {
    platform::pixcore::PixObj c = FindSkinControl(app.root(), name);
    return c ? static_cast<int>(platform::pixcore::Pix0Inter(c, platform::glimfold::kPixGroupCheck,
                                                             platform::glimfold::kCheckGetState, 0, 0))
             : -1;
}

// The item is looked up inside the "menu" control, not from the root. The result is 1 or 0, or -1
// if the item is not found.
inline int enabled(const FrameworkApp& app, const char* item) {
    platform::pixcore::PixObj m = FindSkinControl(FindSkinControl(app.root(), "menu"), item);
    auto* c = m ? platform::glimfold::detail::controlOf(m) : nullptr;
    return c ? (c->enabled ? 1 : 0) : -1;
}

// A capture mode panel that names captures "<media folder>\\Picture<N>.jpg" and "...\\Clip<N>.mpg" from
// the counter it is given, and files nothing.
class NumberingPanel : public CSkinControl, public ICapturedFiles {
  public:
    NumberingPanel() : CSkinControl(nullptr) {}
    void MakeNewPicturePath(std::u16string& path, int& counter) override {
        name(u"\\Picture", u".jpg", path, counter);
    }
    void MakeNewClipPath(std::u16string& path, int& counter) override {
        name(u"\\Clip", u".mpg", path, counter);
    }
    void AddCapturedFile(const char16_t*, uint32_t) override {}
    void AddRecordedClip() override {}
    void ShowNewestItem() override {}

  private:
    // Uses the counter and then advances it: with 4 the picture path ends in \Picture4.jpg and the
    // counter becomes 5. The media folder comes from AppContext, so the main window must be set
    // there before a path is asked for.
    static void name(const char16_t* prefix, const char16_t* ext, std::u16string& path, int& counter) {
        const std::string digits = std::to_string(counter++);
        path = AppContext::GetMainWindow()->GetMediaFolder() + std::u16string(prefix) +
               std::u16string(digits.begin(), digits.end()) + ext;
    }
};

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(platform::pixcore::Pix0RegisterClass(&fake_vcap::g_fakeClass, 0), 1);
        fake_vcap::g_cam = &cam;
        SetModePanelFactory(0, [] { return static_cast<CSkinControl*>(new NumberingPanel); });
        // Runs when the sandbox exists but the window does not, so an override can write files
        // that Create will read. Being called from SetUp and not from a constructor, it reaches
        // the derived class.
        BeforeCreate();
        window = std::make_unique<CMainWindow>();
        AppContext::SetMainWindow(window.get());
        ASSERT_EQ(window->Create(), 1);
        ASSERT_TRUE(window->GetCaptureControl());
        ASSERT_TRUE(window->GetCaptureControl()->CreateCaptureObject());
        // What the start of the camera sent is not the test's.
        cam.commands.clear();
        cam.effects.clear();
        cam.logoCalls = 0;
    }
    // Settings the window must find when it is created.
    virtual void BeforeCreate() {}
    void TearDown() override {
        // The window is destroyed while the element class and the camera are still there; the
        // panel factory is reset afterwards so that it does not carry over into other tests.
        window.reset();
        SetModePanelFactory(0, nullptr);
        fake_vcap::g_cam = nullptr;
        platform::pixcore::Pix0UnregisterClass(platform::pixcore::PixFourCC("vcap"));
    }
    // Sends the event straight to the named control and returns what Pix0FireEvent gives back. A
    // test that depends on a box's state sets it beforehand.
    platform::pixcore::PixValue fire(const char* name, platform::pixcore::PixValue event) {
        return platform::pixcore::Pix0FireEvent(FindSkinControl(app.root(), name), event, 0);
    }
    // Declared before the window, so the sandbox and the camera outlive it.
    FrameworkApp app;
    fake_vcap::FakeCamera cam;
    std::unique_ptr<CMainWindow> window;
};

}  // namespace hubvane::test
