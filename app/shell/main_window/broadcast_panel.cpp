// The broadcast panel's stickers and launch buttons.
#include "app/shell/main_window/broadcast_panel.h"

#include <cstring>
#include <new>

#include "app/shell/main_window/mode_panels.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/launch.h"
#include "platform/user/user.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;

namespace hubvane {

namespace {

// Shows an item's sticker while the pointer is on the item and opens a camera-sharing link from
// its button. Create binds eight named controls to two free callbacks; they get the panel back
// from the context value, work out the item from the name of the control that fired, and forward
// to the panel's launch or hover code. Item numbers are one higher than the index into kItems, and
// 0 means no item. Mode 3 gets its panel from the factory registered at the end.
struct Item {
    const char* launch;
    const char* icon;
    const char* text;
    const char* area;
    const char* sticker;
};
constexpr Item kItems[2] = {
    {"butn_CamvistaLaunch", "cata_CamvistaIcon", "view_CamvistaText", "cata_Camvista", "cata_stick_Camvista"},
    {"butn_WWLaunch", "cata_WWIcon", "view_WWText", "cata_WW", "cata_stick_WW"}};

// The item (1 or 2) a control belongs to, 0 for none.
int itemOf(PixObj control) {
    const char* name = control ? Pix0GetName(control) : nullptr;
    if (!name) return 0;
    // Sticker names are left out of the comparison, since no callback is bound to a sticker.
    // "cata_WWIcon" matches at i = 1 and gives item 2.
    for (int i = 0; i < 2; ++i)
        for (const char* n : {kItems[i].launch, kItems[i].icon, kItems[i].text, kItems[i].area})
            if (std::strcmp(n, name) == 0) return i + 1;
    return 0;
}

PixValue onLaunch(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* panel = reinterpret_cast<CBroadcastPanel*>(context);
    const int item = itemOf(control);
    return panel && item ? panel->OnLaunch(item, control, event) : 0;
}

PixValue onHover(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* panel = reinterpret_cast<CBroadcastPanel*>(context);
    const int item = itemOf(control);
    return panel && item ? panel->OnHover(item, event) : 0;
}

SkinEventBinding g_bind[] = {{"butn_CamvistaLaunch", onLaunch, 0},
                             {"butn_WWLaunch", onLaunch, 0},
                             {"cata_CamvistaIcon", onHover, 0},
                             {"cata_WWIcon", onHover, 0},
                             {"view_CamvistaText", onHover, 0},
                             {"view_WWText", onHover, 0},
                             {"cata_Camvista", onHover, 0},
                             {"cata_WW", onHover, 0},
                             {nullptr, nullptr, 0}};
// Names the same controls as g_bind with null callbacks. kBindings counts these eight without the
// null entry at the end, so a new control changes both tables and the count.
SkinEventBinding g_unbind[] = {
    {"butn_CamvistaLaunch", nullptr, 0}, {"butn_WWLaunch", nullptr, 0},     {"cata_CamvistaIcon", nullptr, 0},
    {"cata_WWIcon", nullptr, 0},         {"view_CamvistaText", nullptr, 0}, {"view_WWText", nullptr, 0},
    {"cata_Camvista", nullptr, 0},       {"cata_WW", nullptr, 0},           {nullptr, nullptr, 0}};
constexpr int kBindings = 8;

void show(PixObj control, bool on) {
    if (control) Pix0Inter(control, kPixGroupElement, kPixShow, on ? 1 : 0, 0);
}

// The main window's share-camera item, chosen as the menu would: it marks itself and opens its link
// once the running event has returned.
void chooseShareCameraItem() {
    PixObj menu = FindSkinControl(AppContext::GetRootControl(), "menu");
    auto item = menu ? reinterpret_cast<PixObj>(Pix0Inter(menu, kPixGroupMenu, kMenuFindItem, 1,
                                                          reinterpret_cast<PixValue>("menuitem_ShareCam")))
                     : nullptr;
    if (item) Pix0FireEvent(item, kEventMenuChosen, 0);
}

}  // namespace

CBroadcastPanel::~CBroadcastPanel() {
    // The callbacks carry this panel's address as their context, so they are taken off before the
    // object goes away.
    binding_.Unbind();
}

bool CBroadcastPanel::Create() {
    if (!CSkinControl::Create()) return false;
    binding_.Bind(control_, g_bind, g_unbind, kBindings, reinterpret_cast<PixValue>(this));
    ShowSticker(1, false);
    ShowSticker(2, false);
    return true;
}

void CBroadcastPanel::ShowSticker(int item, bool on) {
    if (item < 1 || item > 2) return;
    show(FindSkinControl(control_, kItems[item - 1].sticker), on);
    // Both items share one help text, so it follows whichever sticker was switched last.
    show(FindSkinControl(control_, "view_HelpText"), on);
}

bool CBroadcastPanel::IsPointerOutside(int item) const {
    PixObj area = item >= 1 && item <= 2 ? FindSkinControl(control_, kItems[item - 1].area) : nullptr;
    if (!area) return false;
    POINT cursor{};
    user::GetCursorPos(&cursor);
    // The area's position is compared in client coordinates of the main window, so the cursor's
    // screen position is converted first.
    user::ScreenToClient(AppContext::GetMainHwnd(), &cursor);
    POINT at{};
    int32_t size[2] = {0, 0};
    Pix0Inter(area, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(&at));
    Pix0Inter(area, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
    // Position plus size gives the edges: (10, 20) with size 100 by 50 becomes 10, 20, 110, 70.
    // PtInRect leaves out the right and bottom edges.
    const RECT r{at.x, at.y, at.x + size[0], at.y + size[1]};
    return !user::PtInRect(&r, cursor);
}

PixValue CBroadcastPanel::OnHover(int item, PixValue event) {
    if (event == kEventMouseEnter) ShowSticker(item, true);
    // Moving from the icon to the text can raise a leave event while the pointer is still inside
    // the item's area, so the sticker goes only once the area itself has been left.
    if (event == kEventMouseLeave && IsPointerOutside(item)) ShowSticker(item, false);
    return 0;
}

PixValue CBroadcastPanel::OnLaunch(int item, PixObj button, PixValue event) {
    if (event == kEventClicked) {
        // The click only sets a marker on the button; the link is opened by kEventBeforeAction,
        // which clears the marker again.
        Pix0Inter(button, kPixGroupMarker, kMarkerSet, 3, 0);
        return 0;
    }
    // Other button events go to the hover code, so the pointer on the button keeps the sticker as
    // the icon does.
    if (event != kEventBeforeAction) return OnHover(item, event);
    Pix0Inter(button, kPixGroupMarker, kMarkerClear, 0, 0);
    user::SetCursor(user::LoadCursorW(nullptr, user::IDC_WAIT));
    if (item == 1)
        chooseShareCameraItem();
    else
        OpenLinkAddress(ReadSettingText(settings::kLinkShareCamera1).c_str());
    user::SetCursor(user::LoadCursorW(nullptr, user::IDC_ARROW));
    return 0;
}

namespace {
CSkinControl* makeBroadcastPanel() {
    return new (std::nothrow) CBroadcastPanel;
}
}  // namespace

void RegisterBroadcastPanel() {
    SetModePanelFactory(3, makeBroadcastPanel);
}

}  // namespace hubvane
