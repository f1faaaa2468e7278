// Shared set-up of the album view tests: the album fixture plus a framework application whose main window
// comes from tests/data/ui, with the program's own skins beside it, the manual clock, and idle-hook steps
// that drive nested modal loops.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>

#include "album_fixture.h"
#include "app/shell/program/app_context.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/clock.h"
#include "platform/win32/paths.h"

namespace hubvane::test {

class AlbumUiTest : public AlbumTest {
  protected:
    void SetUp() override {
        AlbumTest::SetUp();
        platform::win32::setClockMode(platform::win32::ClockMode::Manual);
        const std::filesystem::path ui = sandbox_.root() + "/ui";
        std::filesystem::create_directories(ui);
        const std::filesystem::path skins = std::filesystem::path(KV_SOURCE_DIR) / "app/shell/skins";
        for (const auto& e : std::filesystem::directory_iterator(skins))
            std::filesystem::copy_file(e.path(), ui / e.path().filename());
        std::filesystem::copy_file(std::filesystem::path(KV_TEST_DATA) / "ui/main.lui", ui / "main.lui",
                                   std::filesystem::copy_options::overwrite_existing);
        platform::glimfold::PixAppCreateRecord rec{};
        rec.size = sizeof rec;
        rec.showCommand = platform::user::SW_SHOW;
        platform::win32::exposeLinuxPath(ui.string()).copy(rec.skinFolder, 259);
        std::u16string(u"main.lui").copy(rec.mainSkin, 259);
        std::u16string(u"Albums").copy(rec.title, 259);
        std::u16string(u"GlimfoldDll").copy(rec.frameworkName, 259);
        app_ = platform::glimfold::CreatePixAppW(&rec);
        ASSERT_TRUE(app_);
        AppContext::SetUiApp(app_);
        ASSERT_TRUE(AppContext::GetMainHwnd());
        platform::user::setIdleHook([this] {
            if (steps_.empty()) {
                // Hang guard: a modal loop left waiting with nothing more to do is cancelled.
                HWND owner = GetModalOwnerWindow();
                if (!owner) return false;
                ADD_FAILURE() << "a modal loop waits with no step left";
                platform::user::PostMessageW(platform::user::GetFocus(), platform::user::WM_KEYDOWN,
                                             platform::user::VK_ESCAPE, 0);
                return true;
            }
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
            return true;
        });
        platform::user::pumpUntilIdle();
    }
    void TearDown() override {
        platform::user::setIdleHook(nullptr);
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps left";
        platform::glimfold::PixAppInterface(app_, 1, 0, 0);
        AppContext::ResetForTest();
        platform::user::MSG m;
        while (platform::user::PeekMessageW(&m, nullptr, 0, 0, platform::user::PM_REMOVE)) {
        }
        platform::win32::setClockMode(platform::win32::ClockMode::Real);
        AlbumTest::TearDown();
    }
    // Steps run one each time a loop is about to wait.
    void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }

    platform::glimfold::PixApp app_ = nullptr;
    std::deque<std::function<void()>> steps_;
};

}  // namespace hubvane::test
