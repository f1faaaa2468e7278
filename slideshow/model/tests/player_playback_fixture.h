// Shared set-up of the playback tests: a 640 x 480 play window on a headless 32-bit screen, a player on a
// timeline of blank clips, and effect clips made by name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/user/user.h"
#include "player_test_peer.h"
#include "slideshow/model/effect_clip.h"

namespace player_test {

inline SLIDESHOW::CSLWTLEffectClip* MakeEffect(const char16_t* name, LUMEFFECT::tag_EFFECTTYPE kind,
                                               DWORD start, DWORD end, const void* block = nullptr) {
    auto* clip = new SLIDESHOW::CSLWTLEffectClip;
    clip->PutdwStartTime(start);
    clip->PutdwEndTime(end);
    LUMEFFECT::tag_EffectDesc desc{};
    for (size_t i = 0; name[i] && i + 1 < LUMEFFECT::kEffectNameLength; ++i) desc.szName[i] = name[i];
    desc.type = kind;
    desc.pParam = const_cast<void*>(block);
    clip->SetEffectDesc(desc);
    return clip;
}

class PlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::ddraw::setDisplayBitDepth(32);
        static ATOM atom = [] {
            platform::user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = platform::user::DefWindowProcW;
            wc.lpszClassName = u"SlidePlaybackWindow";
            return platform::user::RegisterClassExW(&wc);
        }();
        (void)atom;
        window = platform::user::CreateWindowExW(0, u"SlidePlaybackWindow", u"",
                                                 platform::user::WS_POPUP | platform::user::WS_VISIBLE, 0, 0,
                                                 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        peer.reset();
        player.reset();
        timeLine.reset();
        if (window != nullptr) platform::user::DestroyWindow(window);
    }
    // A player on the timeline (kept by the test) reporting to the callback or the progress window.
    void make(SLIDESHOW::CSLWTimeLine* line, SLIDESHOW::SlideShowNotifyProc notify, HWND progress = nullptr) {
        timeLine.reset(line);
        player =
            std::make_unique<SLIDESHOW::CSlideShow>(window, timeLine.get(), -1, -1, notify, progress, false);
        peer = std::make_unique<SLIDESHOW::CSlideShowTestPeer>(*player);
    }

    HWND window = nullptr;
    std::unique_ptr<SLIDESHOW::CSLWTimeLine> timeLine;
    std::unique_ptr<SLIDESHOW::CSlideShow> player;
    std::unique_ptr<SLIDESHOW::CSlideShowTestPeer> peer;
};

}  // namespace player_test
