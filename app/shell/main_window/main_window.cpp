// The main window object: construction, Create with the skin and menu bindings, the panels, destruction.
#include "app/shell/main_window/main_window.h"

#include <new>

#include "app/shell/camera/camera_settings_dialog.h"
#include "app/shell/camera/capture_control.h"
#include "app/shell/camera/device_table.h"
#include "app/shell/camera/notify_thread.h"
#include "app/shell/camera/video_device_dialog.h"
#include "app/shell/main_window/floating_close_button.h"
#include "app/shell/main_window/main_window_menu.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/monitor/monitor_mode.h"
#include "app/shell/printing/printing.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/resource_ids.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/paths.h"
#include "app/shell/windows/splash_dialog.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/user.h"
#include "platform/win32/files.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;
namespace glimfold = platform::glimfold;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

// Builds the main window object around a native window and its skin, and takes it apart again. The
// constructor prepares folders, mode panels and monitor mode; Create then hooks up the skin events
// and window procedure, makes the camera objects, binds the menu, picks a mode and a media folder,
// and starts the preview. Skin events reach member functions through the context value, while the
// menu callbacks look the window up in AppContext. The destructor takes off the bindings, drops
// the references Create took, and deletes the camera objects in reverse order of their making.
template <PixValue (CMainWindow::*Member)(PixObj, PixValue, PixValue)>
PixValue handler(PixObj control, PixValue event, PixValue data, PixValue context) {
    // Table entries carry context 0 until Create writes the window's address into them; an event
    // that arrives without one is dropped and not counted.
    if (!context) return 0;
    auto* w = reinterpret_cast<CMainWindow*>(context);
    w->CountEvent();
    return (w->*Member)(control, event, data);
}

// Each constant is a plain function made from the template with the member fixed at compile time,
// which is the form an event table can hold. The object itself comes in at run time as the
// context.
constexpr auto kTitle = handler<&CMainWindow::OnTitleBar>;
constexpr auto kGrip = handler<&CMainWindow::OnResizeGrip>;
constexpr auto kMin = handler<&CMainWindow::OnMinimize>;
constexpr auto kRestore = handler<&CMainWindow::OnRestoreButton>;
constexpr auto kClose = handler<&CMainWindow::OnCloseButton>;
constexpr auto kMode = handler<&CMainWindow::OnModeChoice>;
constexpr auto kFeature = handler<&CMainWindow::OnFeatureEvent>;

// Counts the real entries without the null one at the end, so the arrays have 42 places. A new
// control needs this number raised and a line in both tables: a line without the raise does not
// compile, and a raise without the line leaves an extra empty entry.
constexpr int kBindingCount = 41;

// The main skin's event table, in its fixed order, and its unbinding twin.
SkinEventBinding g_bindings[kBindingCount + 1] = {{"TitleBar", kTitle, 0},
                                                  {"Panel_resize", kGrip, 0},
                                                  {"butn_minw", kMin, 0},
                                                  {"chck_restore", kRestore, 0},
                                                  {"butn_close", kClose, 0},
                                                  {"radog", kMode, 0},
                                                  {"butn_splt", kFeature, 0},
                                                  {"butn_AwayImage", kFeature, 0},
                                                  {"chck_DigitalZoom", kFeature, 0},
                                                  {"chck_DigitalZoom1", kFeature, 0},
                                                  {"chck_DigitalZoom2", kFeature, 0},
                                                  {"chck_DigitalZoom3", kFeature, 0},
                                                  {"butn_image", kFeature, 0},
                                                  {"chck_video", kFeature, 0},
                                                  {"butn_fullscreen", kFeature, 0},
                                                  {"butn_fullscreen1", kFeature, 0},
                                                  {"butn_fullscreen2", kFeature, 0},
                                                  {"butn_fullscreen3", kFeature, 0},
                                                  {"chck_SoftEject", kFeature, 0},
                                                  {"view_image", kFeature, 0},
                                                  {"butn_ocuvo", kFeature, 0},
                                                  {"chck_monitor", kFeature, 0},
                                                  {"vscrl_DigitalZoom", kFeature, 0},
                                                  {"vscrl_Pan", kFeature, 0},
                                                  {"hscrl_Pan", kFeature, 0},
                                                  {"butn_webcamsetting", kFeature, 0},
                                                  {"butn_webcamsetting1", kFeature, 0},
                                                  {"butn_webcamsetting2", kFeature, 0},
                                                  {"butn_webcamsetting3", kFeature, 0},
                                                  {"butn_Resolution", kFeature, 0},
                                                  {"butn_Resolution1", kFeature, 0},
                                                  {"chck_Logo", kFeature, 0},
                                                  {"chck_Logo1", kFeature, 0},
                                                  {"chck_facetrack", kFeature, 0},
                                                  {"chck_facetrack2", kFeature, 0},
                                                  {"chck_pixel_enhance", kFeature, 0},
                                                  {"chck_add_background", kFeature, 0},
                                                  {"chck_effects", kFeature, 0},
                                                  {"chck_attributes", kFeature, 0},
                                                  {"chck_audio_noise", kFeature, 0},
                                                  {"chck_audio_echo", kFeature, 0},
                                                  {nullptr, nullptr, 0}};

// Must name the same controls as g_bindings. The destructor hands this table over with the same
// count, and a control missing here would not be given its null callback.
SkinEventBinding g_unbindings[kBindingCount + 1] = {{"TitleBar", nullptr, 0},
                                                    {"Panel_resize", nullptr, 0},
                                                    {"butn_minw", nullptr, 0},
                                                    {"chck_restore", nullptr, 0},
                                                    {"butn_close", nullptr, 0},
                                                    {"radog", nullptr, 0},
                                                    {"butn_splt", nullptr, 0},
                                                    {"butn_AwayImage", nullptr, 0},
                                                    {"chck_DigitalZoom", nullptr, 0},
                                                    {"chck_DigitalZoom1", nullptr, 0},
                                                    {"chck_DigitalZoom2", nullptr, 0},
                                                    {"chck_DigitalZoom3", nullptr, 0},
                                                    {"butn_image", nullptr, 0},
                                                    {"chck_video", nullptr, 0},
                                                    {"butn_fullscreen", nullptr, 0},
                                                    {"butn_fullscreen1", nullptr, 0},
                                                    {"butn_fullscreen2", nullptr, 0},
                                                    {"butn_fullscreen3", nullptr, 0},
                                                    {"chck_SoftEject", nullptr, 0},
                                                    {"view_image", nullptr, 0},
                                                    {"butn_ocuvo", nullptr, 0},
                                                    {"chck_monitor", nullptr, 0},
                                                    {"vscrl_DigitalZoom", nullptr, 0},
                                                    {"vscrl_Pan", nullptr, 0},
                                                    {"hscrl_Pan", nullptr, 0},
                                                    {"butn_webcamsetting", nullptr, 0},
                                                    {"butn_webcamsetting1", nullptr, 0},
                                                    {"butn_webcamsetting2", nullptr, 0},
                                                    {"butn_webcamsetting3", nullptr, 0},
                                                    {"butn_Resolution", nullptr, 0},
                                                    {"butn_Resolution1", nullptr, 0},
                                                    {"chck_Logo", nullptr, 0},
                                                    {"chck_Logo1", nullptr, 0},
                                                    {"chck_facetrack", nullptr, 0},
                                                    {"chck_facetrack2", nullptr, 0},
                                                    {"chck_pixel_enhance", nullptr, 0},
                                                    {"chck_add_background", nullptr, 0},
                                                    {"chck_effects", nullptr, 0},
                                                    {"chck_attributes", nullptr, 0},
                                                    {"chck_audio_noise", nullptr, 0},
                                                    {"chck_audio_echo", nullptr, 0},
                                                    {nullptr, nullptr, 0}};

// Menu items: plain functions that reach the main window through the context.
PixValue onMenuQuit(PixObj, PixValue event, PixValue, PixValue) {
    // Menu callbacks are bound without a context, so those that need the window ask AppContext for
    // it and cope with null.
    CMainWindow* w = AppContext::GetMainWindow();
    // A running recording blocks quitting from the menu; the choice is then dropped without a
    // message.
    if (event == glimfold::kEventMenuChosen && w && !w->IsRecording())
        glimfold::PixAppInterface(AppContext::GetUiApp(), 3, 0, 0);
    return 0;
}

// The camera's property pages.
PixValue onMenuCameraSet(PixObj, PixValue event, PixValue, PixValue) {
    CMainWindow* w = AppContext::GetMainWindow();
    if (event == glimfold::kEventMenuChosen && w) w->ShowDevicePages();
    return 0;
}

// The camera settings, video device and about dialogs.
PixValue onMenuCaptureSet(PixObj, PixValue event, PixValue, PixValue) {
    if (event == glimfold::kEventMenuChosen && AppContext::GetMainWindow()) RunCameraSettingsDialog(nullptr);
    return 0;
}

PixValue onMenuVideoDevice(PixObj, PixValue event, PixValue, PixValue) {
    if (event == glimfold::kEventMenuChosen && AppContext::GetMainWindow()) RunVideoDeviceDialog(nullptr);
    return 0;
}

PixValue onMenuAbout(PixObj, PixValue event, PixValue, PixValue) {
    if (event == glimfold::kEventMenuChosen) RunSplashDialog(nullptr);
    return 0;
}

// The media folder dialog; refused while recording.
PixValue onMenuMediaFolder(PixObj, PixValue event, PixValue, PixValue) {
    CMainWindow* w = AppContext::GetMainWindow();
    if (event == glimfold::kEventMenuChosen && w && !w->IsRecording()) w->RunMediaFolderDialog();
    return 0;
}

// Hands over any event with its control and data, unlike the callbacks above that act on
// kEventMenuChosen alone, and returns what the member answers.
PixValue onMenuPrint(PixObj control, PixValue event, PixValue data, PixValue) {
    CMainWindow* w = AppContext::GetMainWindow();
    return w ? w->OnPrintEvent(control, event, data) : 0;
}

PixValue onMenuPrintSetup(PixObj control, PixValue event, PixValue data, PixValue) {
    CMainWindow* w = AppContext::GetMainWindow();
    return w ? w->OnPrintSetup(control, event, data) : 0;
}

// menuitem_Undo: always disabled; the items that do act are bound over this.
PixValue onMenuFeature(PixObj, PixValue, PixValue, PixValue) {
    // Gives 0 to whatever event arrives. BindMenu first puts this on 20 of the 21 listed items.
    return 0;
}

// BindMenu and the destructor both walk this list. Position matters: BindMenu picks out the quit
// item as entry 2, so new names belong behind it. The print and media folder items are not listed;
// they are bound and unbound by name.
constexpr const char* kMenuItems[] = {"menuitem_Refreshcontents",
                                      "menuitem_Ocuvo",
                                      "menuitem_Quit",
                                      "menuitem_Yahoo",
                                      "menuitem_AOL",
                                      "menuitem_ShareCam",
                                      "menuitem_CaptureSet",
                                      "menuitem_CameraSet",
                                      "menuitem_Videodevice",
                                      "menuitem_Upgrade",
                                      "menuitem_AppHelp",
                                      "menuitem_Support",
                                      "menuitem_About",
                                      "menuitem_Skype",
                                      "menuitem_QQ",
                                      "menuitem_MSN",
                                      "menuitem_Undo",
                                      "menuitem_Cut",
                                      "menuitem_Copy",
                                      "menuitem_Paste",
                                      "menuitem_SelectAll"};

// A null menu gives a null item, which the two helpers below treat like a name the menu does not
// have.
PixObj menuItem(PixObj menu, const char* name) {
    return menu ? reinterpret_cast<PixObj>(
                      Pix0Inter(menu, kPixGroupMenu, kMenuFindItem, 1, reinterpret_cast<PixValue>(name)))
                : nullptr;
}

// An item the menu lacks is skipped silently. Binding an item again puts the new callback in place
// of the earlier one, which BindMenu relies on.
void bindMenuItem(PixObj menu, const char* name, PixEventProc proc) {
    if (PixObj item = menuItem(menu, name))
        Pix0Inter(item, kPixGroupElement, kPixSetCallback, reinterpret_cast<PixValue>(proc), 0);
}

void unbindMenuItem(PixObj menu, const char* name) {
    if (PixObj item = menuItem(menu, name)) Pix0Inter(item, kPixGroupElement, kPixSetCallback, 0, 0);
}

// Cursor handle shared by the controls that show the splitter cursor.
PixValue g_splitCursor = 0;

}  // namespace

CMainWindow::CMainWindow() {
    mainWindow_ = AppContext::GetMainHwnd();
    for (auto& p : splitPositions_) p[0] = p[1] = 100;
    // The documents folder is made when missing, so that the media folder lands under it.
    char16_t documents[260];
    GetSpecialFolder(documents, 1);
    // A documents folder "D:\Docs" gives "D:\Docs\Hubvane Album". The result of the directory call
    // is not looked at, because it also reports failure when the folder is already there.
    defaultMediaFolder_ = std::u16string(documents) + u"\\Hubvane Album";
    platform::win32::CreateDirectoryW(defaultMediaFolder_.c_str(), nullptr);
    // The per-user data folder holds the settings file the window reads; it is made here when missing.
    char16_t data[260];
    GetUserDataFolder(data);
    // The four mode panels; each mode's own panel class takes its place when that mode is built.
    for (int mode = 0; mode < 4; ++mode) panels_.push_back(MakeModePanel(mode));
    // Made after the panels and given a reference to a window whose Create has not run yet, so its
    // constructor cannot count on the members that Create fills, such as the capture control.
    monitor_ = new (std::nothrow) CMonitorMode(*this);
    CCaptureControl::SetMonitorMode(monitor_);
}

CMainWindow::~CMainWindow() {
    // The timer can be killed only while the native window exists; a destroyed window has taken
    // its timers with it.
    if (popupTimer_ && user::IsWindow(mainWindow_)) user::KillTimer(mainWindow_, popupTimer_);
    popupTimer_ = 0;
    delete printSettings_;
    printSettings_ = nullptr;
    // Monitor mode first: it closes a running log through the element and files it in the monitor panel.
    delete monitor_;
    monitor_ = nullptr;
    CCaptureControl::SetMonitorMode(nullptr);
    delete closeButton_;
    closeButton_ = nullptr;
    // The capture control was given the notify thread and the device table by pointer, so it goes
    // before both of them.
    delete capture_;
    capture_ = nullptr;
    // Stop comes before the delete, so the thread is told to end while its object still exists.
    if (notifyThread_) notifyThread_->Stop();
    delete notifyThread_;
    notifyThread_ = nullptr;
    delete deviceTable_;
    deviceTable_ = nullptr;
    for (CSkinControl* p : panels_) {
        // The mode skins loaded by SwitchMode are held here beside their place in the skin tree.
        if (p && p->GetControl()) Pix0Release(p->GetControl());
        // The control handle is read from the panel, so its reference has to be released before
        // the panel is deleted.
        delete p;
    }
    panels_.clear();
    // Only the object that installed the hook puts the old window procedure back. The native
    // window may already be destroyed, and then just the pointer is cleared.
    if (subclassed_ == this) {
        if (user::IsWindow(mainWindow_))
            user::SetWindowLongPtrW(mainWindow_, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
        subclassed_ = nullptr;
    }
    // menu_ is null when Create did not get as far as the menu, and there is nothing to unbind.
    // The three names after the loop are those that kMenuItems leaves out. Unbinding comes before
    // the release because it still looks the items up through menu_.
    if (menu_) {
        for (const char* name : kMenuItems) unbindMenuItem(menu_, name);
        unbindMenuItem(menu_, "menuitem_PrintSetup");
        unbindMenuItem(menu_, "menuitem_Print");
        unbindMenuItem(menu_, "menuitem_MediaFolder");
        Pix0Release(menu_);
        menu_ = nullptr;
    }
    // The controls get their null callbacks before the reference is given up, because the bindings
    // made in Create carry this object's address and the skin may live on after it.
    if (rootControl_) {
        Pix0Inter(rootControl_, kPixGroupContainer, kContainerBind, kBindingCount,
                  reinterpret_cast<PixValue>(g_unbindings));
        Pix0Release(rootControl_);
        rootControl_ = nullptr;
    }
}

PixObj CMainWindow::Find(const char* name) const {
    // rootControl_ is null until Create has bound the skin; a lookup before that goes to the
    // current root of AppContext.
    return FindSkinControl(rootControl_ ? rootControl_ : AppContext::GetRootControl(), name);
}

CSkinControl* CMainWindow::GetPanel(int mode) const {
    // With four panels, -1 and 4 both give null. An entry can be null as well, so a caller has to
    // test the result in either case.
    return mode >= 0 && static_cast<size_t>(mode) < panels_.size() ? panels_[static_cast<size_t>(mode)]
                                                                   : nullptr;
}

int CMainWindow::StartCamera() {
    if (!capture_) return 0;
    const int ok = capture_->OpenPreview(currentMode_ < 0 ? 0 : currentMode_);
    // Monitor mode off, then the stored logo and the camera's effect states.
    if (PixObj element = capture_->Element()) capture::SendCommand(element, VCAP_SET_MONITOR_MODE, 0, 0);
    // The single & evaluates both sides, so the camera states are applied even when the preview
    // did not open; with && a failed preview would skip them. A result of 1 from one side and 0
    // from the other gives 0.
    return ok & ApplyCameraStates();
}

int CMainWindow::Create() {
    if (PixObj root = AppContext::GetRootControl()) {
        // The address has to be in the table before the bind call, because the handlers drop
        // events without a context. The loop stops short of the closing null entry.
        for (int i = 0; i < kBindingCount; ++i) g_bindings[i].context = reinterpret_cast<PixValue>(this);
        Pix0Inter(root, kPixGroupContainer, kContainerBind, kBindingCount,
                  reinterpret_cast<PixValue>(g_bindings));
        rootControl_ = root;
        // This reference is matched by the release in the destructor and keeps the root usable for
        // the unbinding there.
        Pix0Retain(rootControl_);
    }
    if (mainWindow_) {
        // The old procedure is read before it is replaced, because the destructor needs it to undo
        // the hook.
        oldProc_ = reinterpret_cast<user::WNDPROC>(user::GetWindowLongPtrW(mainWindow_, user::GWLP_WNDPROC));
        user::SetWindowLongPtrW(mainWindow_, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindowProc));
        subclassed_ = this;
    }
    // The device table and the notify thread are made before the capture control, which takes
    // both. The null tests keep existing objects when Create runs again.
    if (!deviceTable_) {
        deviceTable_ = new CDeviceTable;
        deviceTable_->Load();
        cameraInstalled_ = hubvane::IsCameraInstalled(deviceTable_);
    }
    if (!notifyThread_) {
        notifyThread_ = new CNotifyThread;
        notifyThread_->Resume();
    }
    if (!capture_) capture_ = new CCaptureControl(deviceTable_, notifyThread_);
    ApplyShape();
    // This toggles and does not set a state, so it counts on the window not being maximized yet.
    // The restore button is updated afterwards, when the state is settled.
    if (ReadSettingInt(settings::kMaximize)) ToggleMaximize();
    UpdateRestoreButton();
    if (PixObj split = Find("butn_splt"))
        Pix0Inter(split, kPixGroupElement, kPixSetCursor, 6, reinterpret_cast<PixValue>(&g_splitCursor));
    upperPanel_ = Find("pc");
    previewArea_ = Find("webcam");
    splitBar_ = Find("ocat_split");
    PixObj menu = Find("menu");
    // The only way to get 0 from Create. The bindings, the hook and the camera objects made so far
    // stay in place until the destructor undoes them; menu_ is still null, so the menu part is
    // skipped there.
    if (!menu) return 0;
    menu_ = menu;
    Pix0Retain(menu_);
    BindMenu();
    // Runs after BindMenu, so the menu items have their callbacks when the first mode is set up. A
    // mode that has already been chosen is kept.
    if (currentMode_ < 0) SwitchMode(0);
    bindMenuItem(menu_, "menuitem_MediaFolder", onMenuMediaFolder);
    if (PixObj eject = Find("chck_SoftEject")) {
        Pix0Inter(eject, kPixGroupCheck, kCheckSetState, 0, 0);
        if (PixObj ocuvo = menuItem(menu_, "menuitem_Ocuvo"))
            Pix0Inter(ocuvo, kPixGroupMenuItem, kMenuItemSetText, 0,
                      reinterpret_cast<PixValue>(LoadResString(IDS_MENU_OCUVO)));
    }
    UpdateSoftEjectTip();
    mediaFolder_ = ReadSettingText(settings::kMediaFolder);
    // The existence test has to come before the creation, because CreateDirectoryW reports failure
    // for a folder that is already there and the setting would be cleared. It also makes just one
    // level: with "E:\A" missing, "E:\A\B" cannot be made and the setting is emptied.
    if (!mediaFolder_.empty() && !FolderExists(mediaFolder_.c_str()) &&
        !platform::win32::CreateDirectoryW(mediaFolder_.c_str(), nullptr))
        mediaFolder_.clear();
    // Without a usable media folder the user is asked; a cancelled question leaves the default folder.
    if (mediaFolder_.empty()) {
        user::SetCursor(user::LoadCursorW(nullptr, user::IDC_ARROW));
        RunMediaFolderDialog();
    }
    // The default serves this run; this line does not write it to the settings.
    if (mediaFolder_.empty()) mediaFolder_ = defaultMediaFolder_;
    captureMinTime_ = ReadSettingInt(settings::kCaptureMinTime);
    (void)StartCamera();  // without a camera the window shows the disconnected state
    if (PixObj on = Find("cata_movementOn")) Pix0Inter(on, kPixGroupElement, kPixShow, 0, 0);
    if (PixObj off = Find("cata_movementOff")) Pix0Inter(off, kPixGroupElement, kPixShow, 1, 0);
    // The album panels fill themselves once the media folders are known.
    for (CSkinControl* p : panels_)
        if (p) p->Activate();
    // A camera that did not start does not change this result; the return value of StartCamera is
    // dropped on purpose above.
    return 1;
}

void CMainWindow::BindMenu() {
    // Names are compared by address, which works because the loop variable is a copy of the list's
    // own pointer: entry 2 is equal and gets onMenuQuit, the others get the idle handler. This
    // pass has to come first, as the calls below put working callbacks over the idle one.
    for (const char* name : kMenuItems)
        bindMenuItem(menu_, name, name == kMenuItems[2] ? onMenuQuit : onMenuFeature);
    BindMainMenuLinks(menu_);
    bindMenuItem(menu_, "menuitem_CameraSet", onMenuCameraSet);
    bindMenuItem(menu_, "menuitem_CaptureSet", onMenuCaptureSet);
    bindMenuItem(menu_, "menuitem_Videodevice", onMenuVideoDevice);
    bindMenuItem(menu_, "menuitem_About", onMenuAbout);
    // The two print items are bound together or not at all: a menu that has just one of them gets
    // neither callback.
    if (menuItem(menu_, "menuitem_PrintSetup") && menuItem(menu_, "menuitem_Print")) {
        bindMenuItem(menu_, "menuitem_PrintSetup", onMenuPrintSetup);
        bindMenuItem(menu_, "menuitem_Print", onMenuPrint);
    }
    BindPanelMenuItems(menu_);
}

PixValue CMainWindow::OnMinimize(PixObj, PixValue event, PixValue) {
    if (event == glimfold::kEventClicked) user::ShowWindow(mainWindow_, user::SW_MINIMIZE);
    return 0;
}

PixValue CMainWindow::OnRestoreButton(PixObj, PixValue event, PixValue) {
    if (event == glimfold::kEventClicked) ToggleMaximize();
    return 0;
}

PixValue CMainWindow::OnCloseButton(PixObj, PixValue event, PixValue) {
    if (event == glimfold::kEventClicked) glimfold::PixAppInterface(AppContext::GetUiApp(), 3, 0, 0);
    return 0;
}

// The radio group passes the name of the chosen button as a C string in data. The position in
// kModes is the mode number, so "rado_Monitor" switches to mode 2. A name that is not listed
// changes nothing and gives 0, while a null name gives -1.
PixValue CMainWindow::OnModeChoice(PixObj, PixValue event, PixValue data) {
    if (event != glimfold::kEventRadioChoice) return 0;
    if (!data) return -1;
    // The view makes the comparison below go by characters; two plain pointers would be compared
    // by address.
    std::string_view name = reinterpret_cast<const char*>(data);
    constexpr const char* kModes[] = {"rado_Capture", "rado_communicate", "rado_Monitor", "rado_broadcast"};
    for (int mode = 0; mode < 4; ++mode)
        if (name == kModes[mode]) SwitchMode(mode);
    return 0;
}

}  // namespace hubvane
