// Shared set-up of the skin framework's tests: the manual clock, the sample skin folder, a recorded event
// log, an element class standing for a plug-in, and clicks on controls by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/glimfold/glimfold.h"
#include "platform/kernel/clock.h"
#include "platform/user/automation.h"
#include "platform/user/user.h"
#include "platform/win32/paths.h"

namespace platform::glimfold::test {

using namespace pixcore;

struct Event {
    std::string control;
    PixValue event;
    PixValue data;
    int32_t record[2]{};  // the record an item event points at, copied while it lives
};

inline std::vector<Event>& events() {
    static std::vector<Event> e;
    return e;
}

inline PixValue recordEvent(PixObj control, PixValue event, PixValue data, PixValue) {
    // Records handed with an event live only during the call: keep the index.
    if (event == kEventItemActivated && data) data = *reinterpret_cast<const int32_t*>(data);
    Event e{Pix0GetName(control), event, data, {}};
    if ((event == kEventItemSelection || event == kEventItemCurrent || event == kEventDragStart) && data)
        e.record[0] = reinterpret_cast<const int32_t*>(data)[0],
        e.record[1] = reinterpret_cast<const int32_t*>(data)[1];
    if ((event == kEventItemContent || event == kEventGridActivated) && data)
        e.record[0] = reinterpret_cast<const int32_t*>(data)[0];
    events().push_back(e);
    return 0;
}

// A plug-in element class ("tvcp", parent "elem") that passes everything on through word 10.
inline PixClassDescriptor& pluginDescriptor() {
    static PixClassDescriptor d{};
    return d;
}
inline PixValue pluginProc(PixObj o, uint32_t g, uint32_t c, PixValue p1, PixValue p2) {
    if (g == 3 && c == 37) return 1;
    return pluginDescriptor().framework[0](o, g, c, p1, p2);
}
inline void registerPlugin() {
    static bool done = [] {
        registerFrameworkClasses();
        pluginDescriptor() = {kPixClassDescriptorSize,
                              0,
                              PixFourCC("elem"),
                              PixFourCC("tvcp"),
                              sizeof(void*),
                              nullptr,
                              nullptr,
                              nullptr,
                              pluginProc,
                              {}};
        return Pix0RegisterClass(&pluginDescriptor(), 0) == 1;
    }();
    EXPECT_TRUE(done);
}

inline std::string sampleFolder() {
    return std::string(KV_TEST_DATA) + "/sample";
}

inline PixObj find(PixObj root, const char* name) {
    return reinterpret_cast<PixObj>(Pix0Inter(root, 4, 12, 1, reinterpret_cast<PixValue>(name)));
}

// A click at the centre of a control (or at an offset from its top left corner).
inline void clickControl(HWND hwnd, PixObj control, int dx = -1, int dy = -1) {
    int32_t pos[2]{}, size[2]{};
    Pix0Inter(control, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    Pix0Inter(control, 1, 3, 0, reinterpret_cast<PixValue>(size));
    user::click(hwnd, pos[0] + (dx < 0 ? size[0] / 2 : dx), pos[1] + (dy < 0 ? size[1] / 2 : dy));
}

inline PixApp createSampleApp() {
    PixAppCreateRecord rec{};
    rec.size = sizeof rec;
    rec.showCommand = user::SW_SHOW;
    std::u16string folder = win32::exposeLinuxPath(sampleFolder());
    folder.copy(rec.skinFolder, 259);
    std::u16string(u"main.lui").copy(rec.mainSkin, 259);
    std::u16string(u"Sample").copy(rec.title, 259);
    std::u16string(u"GlimfoldDll").copy(rec.frameworkName, 259);
    return CreatePixAppW(&rec);
}

class GlimfoldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel::setClockMode(kernel::ClockMode::Manual);
        events().clear();
        registerPlugin();
    }
    void TearDown() override {
        user::setIdleHook(nullptr);
        user::MSG m;
        while (user::PeekMessageW(&m, nullptr, 0, 0, user::PM_REMOVE)) {
        }
    }
};

}  // namespace platform::glimfold::test
