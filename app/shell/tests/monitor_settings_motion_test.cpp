// The monitor settings dialog and the camera's motion settings: what the element answers sets up the
// sensitivity scroll bar and the detail mode, and OK sends the chosen values back to the element.
#include "app/shell/dialogs/monitor_settings_dialog.h"
#include "monitor_road.h"

namespace {

using namespace hubvane;
using hubvane::test::MonitorRoad;
using namespace platform::glimfold;
namespace pixcore = platform::pixcore;

// Opens the monitor settings dialog over a fake camera element and follows the motion values both
// ways: from the element and the program settings into the controls, then back on OK. The two
// helpers reach a skin control by name, and textOf reads through inter. The MonitorRoad fixture
// carries the shared state, with mon for the element's answers and cam for the device name, so a
// test fills both before it makes the dialog.
PixValue inter(const hubvane::CSkinDialog& d, const char* name, uint32_t group, uint32_t command,
               PixValue p1 = 0, PixValue p2 = 0) {
    return pixcore::Pix0Inter(hubvane::FindSkinControl(d.GetRoot(), name), group, command, p1, p2);
}

std::u16string textOf(const hubvane::CSkinDialog& d, const char* name) {
    char16_t text[64] = {};
    // The buffer's address travels as a PixValue after its capacity of 64. The buffer starts
    // zeroed, so a control that writes nothing gives an empty string.
    inter(d, name, kPixGroupText, kTextGet, 64, reinterpret_cast<PixValue>(text));
    return text;
}

TEST_F(MonitorRoad, TheMotionSettingsComeFromTheElementAndGoBackToIt) {
    const struct {
        const char* what;
        std::u16string device;  // the detail mode is offered for the model named in the program settings
        PixValue detailOnElement, detailChosen;
    } cases[] = {
        {"the model with the detail mode, turned off", u"USB PC Camera (usb#vid_1e4e&PID_0001)", 1, 0},
        {"the model with the detail mode, turned on", u"USB PC Camera (usb#vid_1e4e&pid_0001)", 0, 1},
        {"another model", u"USB PC Camera (usb#vid_1e4e&pid_0002)", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the product id can contain "0001" in these names, so the third device counts as
        // another model. The first name's capital PID must still be accepted by the dialog.
        const bool model = c.device.find(u"0001") != std::u16string::npos;
        cam.deviceName = c.device;
        mon.sensitivityRange[0] = 3, mon.sensitivityRange[1] = 12;
        mon.detail = c.detailOnElement;
        // -1 lies outside the range 3 to 12, so the 11 expected after OK can come only from a
        // write by the dialog.
        mon.sensitivity = -1;
        WriteSettingInt(settings::kSensitivity, 5);
        hubvane::CMonitorSettingsDialog dialog(nullptr);
        dialog.DoModal(0);  // the window stays: the test sets the controls
        EXPECT_EQ(textOf(dialog, "view_sen_range_min"), u"3");
        EXPECT_EQ(textOf(dialog, "view_sen_range_max"), u"12");
        EXPECT_EQ(inter(dialog, "scrl_motion_sensitivity", kPixGroupScrollBar, kScrollGetPosition), 5);
        EXPECT_EQ(inter(dialog, "cata_121", kPixGroupElement, kPixIsVisible) != 0, model);
        EXPECT_EQ(inter(dialog, "rado_detail_on", kPixGroupRadio, kRadioGetState),
                  model ? c.detailOnElement : 0);
        inter(dialog, "scrl_motion_sensitivity", kPixGroupScrollBar, kScrollSetPosition, 11);
        inter(dialog, "rado_detail_on", kPixGroupRadio, kRadioSetState, c.detailChosen);
        // Both radio buttons are set by hand to keep the pair consistent: a chosen 0 gives on = 0
        // and off = 1.
        inter(dialog, "rado_detail_off", kPixGroupRadio, kRadioSetState, 1 - c.detailChosen);
        pixcore::Pix0FireEvent(hubvane::FindSkinControl(dialog.GetRoot(), "butn_OK"), kEventClicked, 0);
        EXPECT_EQ(dialog.GetResult(), 0);
        EXPECT_EQ(mon.sensitivity, 11);
        // In the third case this goes from 1 to 0, so the choice reaches the element even while
        // the detail controls are hidden.
        EXPECT_EQ(mon.detail, c.detailChosen);
        EXPECT_EQ(ReadSettingInt(settings::kSensitivity), 11);
        dialog.DestroySkinWindow();
    }
}

TEST_F(MonitorRoad, ACameraWithoutMotionSettingsDisablesTheirPanel) {
    // Must be set before the dialog opens, as the panel's state is checked straight after DoModal.
    mon.motionSettings = 0;
    hubvane::CMonitorSettingsDialog dialog(nullptr);
    dialog.DoModal(0);
    EXPECT_EQ(inter(dialog, "Panel11", kPixGroupElement, kPixIsEnabled), 0);
    dialog.DestroySkinWindow();
}

}  // namespace
