// The about window: Splash.bmp and the version line.
#include "app/shell/windows/splash_dialog.h"

#include <string>

#include "app/shell/camera/logo_settings.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/packed_picture_access.h"
#include "app/shell/util/system_info.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"

using namespace platform::glimfold;
using platform::pixcore::Pix0Inter;
namespace user = platform::user;

namespace hubvane {

namespace {

// Shows a picture in a skinned window sized to fit it, with a version line, until the user clicks
// it. RunSplashDialog runs the base's modal loop; OnInitDialog loads the picture, resizes the
// window and controls and hands the picture over. A mouse press is passed on as a title-bar OK
// click, so it ends the loop through the same EndModal path.
SkinEventBinding g_bindings[] = {{"cata_MouseDown", CSplashDialog::OnMouseDown, 0}, {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {{"cata_MouseDown", nullptr, 0}, {nullptr, nullptr, 0}};
constexpr unsigned kTextVersion = 0x41D;
// Shared by all instances; while it is empty the dialog uses the picture in the program folder.
std::u16string g_testPath;

}  // namespace

void CSplashDialog::SetPicturePathForTest(const char16_t* path) {
    g_testPath = path ? path : u"";
}

CSplashDialog::CSplashDialog(HWND owner) : CSkinDialog(owner, 0) {
    skinFile_ = u"splash.lui";
}

CSplashDialog::~CSplashDialog() {
    binding_.Unbind();
}

int CSplashDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    // DoModal ignores this 0 and those below, so the window still appears, without the parts not
    // yet set up.
    if (!root_) return 0;
    binding_.Bind(root_, g_bindings, g_unbindings, 1, reinterpret_cast<PixValue>(this));
    std::u16string path = GetAppFolder();
    CheckTrailingBackslashStr(path, 1);
    path += u"Splash.bmp";
    if (!g_testPath.empty()) path = g_testPath;
    HGLOBAL dib = platform::qwikit::QkOpenFile(reinterpret_cast<LPCWSTR>(path.c_str()), 0, nullptr);
    if (!dib) return 0;
    // The zeros stay when the picture cannot be locked, so that case falls into the size check
    // below and is rejected there.
    int width = 0, height = 0, bits = 0;
    if (auto pic = picture::Locked::Open(dib))
        width = pic->width(), height = pic->height(), bits = pic->bits();
    // Only a picture that can be shown as 24-bit rows counts; others leave the bare skin.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || bits < 1 || bits > 24) {
        // The block belongs to this method from QkOpenFile on, so each way out after a successful
        // open has to free it.
        platform::win32::GlobalFree(dib);
        return 0;
    }
    int32_t size[2] = {width, height};
    Pix0Inter(root_, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(size));
    HWND hwnd = GetHwnd();
    // The window must have its final size before this method returns, because DoModal then
    // measures it and centres it again without resizing. An 800 x 600 picture on a 1920 x 1080
    // screen goes to (560, 240).
    user::SetWindowPos(hwnd, nullptr, (user::GetSystemMetrics(user::SM_CXSCREEN) - width) / 2,
                       (user::GetSystemMetrics(user::SM_CYSCREEN) - height) / 2, width, height,
                       user::SWP_NOZORDER);
    // The picture area and its picture take the picture's size.
    for (const char* name : {"cata_MouseDown", "view_Picture"})
        if (PixObj c = FindSkinControl(root_, name))
            Pix0Inter(c, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(size));
    Pix0Inter(root_, kPixGroupElement, kPixRefresh, 0, 0);
    ShowDibInPictureControl(dib, FindSkinControl(root_, "view_Picture"));
    platform::win32::GlobalFree(dib);
    // The version line is optional: if the module path or the version text cannot be read, or the
    // text is empty, the control keeps what the skin gave it.
    char16_t file[260] = {}, version[260] = {};
    if (platform::win32::GetModuleFileNameW(nullptr, file, 260) && GetFileVersionText(file, version) &&
        version[0]) {
        std::u16string line = LoadResString(kTextVersion);
        line += u' ';
        line += version;
        if (PixObj view = FindSkinControl(root_, "view_Version"))
            Pix0Inter(view, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(line.c_str()));
    }
    return 1;
}

PixValue CSplashDialog::OnMouseDown(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventMouseDown) return 0;
    // OnTitleOK reacts to kEventClicked alone and reads its context as a CSkinDialog pointer,
    // hence the substituted event and the cast to the base before the pointer becomes an integer.
    return OnTitleOK(
        nullptr, kEventClicked, 0,
        reinterpret_cast<PixValue>(static_cast<CSkinDialog*>(reinterpret_cast<CSplashDialog*>(context))));
}

int RunSplashDialog(HWND owner) {
    CSplashDialog dialog(owner);
    return dialog.DoModal(1);
}

}  // namespace hubvane
