// The broadcast logo dialog: logo file, on or off, scale and the preview.
#include "app/shell/dialogs/broadcast_logo_dialog.h"

#include <string>

#include "app/shell/dialogs/select_folder_dialog.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/packed_picture_access.h"
#include "app/shell/windows/skin_message.h"
#include "capture/pix_capture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"

using namespace platform::glimfold;
using platform::pixcore::Pix0Inter;
namespace qk = platform::qwikit;
using platform::win32::GlobalFree;

namespace hubvane {

namespace {

// Edits the logo settings (file, visibility and scale) with a live preview over a background
// picture. Each handler changes logo_ and calls DrawPreview, which lays the scaled logo over a
// fresh copy of the background prepared once by PrepareBackground. The logo and its mask come from
// the capture element, and the dialog owns these pictures together with the background and the
// preview. The edited settings leave the dialog only through RunBroadcastLogoDialog, after OnAdd
// has ended it with 1.
SkinEventBinding g_bindings[] = {{"Chck_Show", CBroadcastLogoDialog::OnShow, 0},
                                 {"hscrl_1", CBroadcastLogoDialog::OnScale, 0},
                                 {"butn_Add", CBroadcastLogoDialog::OnAdd, 0},
                                 {"butn_Browse", CBroadcastLogoDialog::OnBrowse, 0},
                                 {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {{"Chck_Show", nullptr, 0},
                                         {"hscrl_1", nullptr, 0},
                                         {"butn_Add", nullptr, 0},
                                         {"butn_Browse", nullptr, 0},
                                         {nullptr, nullptr, 0}};
// Must match the entries of both tables without their null terminators.
constexpr int kBindingCount = 4;
constexpr unsigned kTextBadLogo = 0x425;
constexpr long long kLargestLogoBytes = 524288;  // 131072 pixels of 4 bytes

// Leaves path untouched unless the chooser ends with 1.
int chooseWithDialog(HWND owner, std::u16string& path) {
    CSelectFolderDialog chooser(1, owner, u"png");
    int result = chooser.DoModal(1);
    if (result == 1) path = chooser.GetChosenPath();
    return result == 1 ? 1 : 0;
}

CBroadcastLogoDialog::PathChooser g_chooser = chooseWithDialog;
// While null, OnBrowse shows the real message box.
void (*g_message)(unsigned) = nullptr;

// Nulls the caller's handle, so freeing the same variable twice does no harm and a null one is
// skipped.
void freePicture(PackedPicture& p) {
    if (p) GlobalFree(p);
    p = nullptr;
}

// Width and height of a picture that passes the packed-picture checks, else 0 x 0.
bool pictureSize(PackedPicture p, int& w, int& h) {
    w = h = 0;
    auto pic = picture::Locked::Open(p);
    if (!pic) return false;
    w = pic->width(), h = pic->height();
    return w > 0 && h > 0;
}

// 0 for a picture that cannot be opened, which trueColour then turns into null.
int depthOf(PackedPicture p) {
    auto pic = picture::Locked::Open(p);
    return pic ? pic->bits() : 0;
}

// A 24-bit picture of p: p itself (owned null) or a converted copy; null when it cannot be converted.
PackedPicture trueColour(PackedPicture p, PackedPicture& owned) {
    owned = nullptr;
    const int bits = depthOf(p);
    // With owned left null, a caller can free owned in every case without freeing p itself.
    if (bits == 24) return p;
    // Only depths from 1 to 16 are converted; a 32-bit picture, for example, gives null.
    if (bits < 1 || bits > 16) return nullptr;
    owned = DibConvertToTrueColor(p);
    return owned;
}

}  // namespace

void CBroadcastLogoDialog::SetPathChooserForTest(PathChooser chooser) {
    // Null brings back the real chooser.
    g_chooser = chooser ? chooser : chooseWithDialog;
}

void CBroadcastLogoDialog::SetMessageForTest(void (*show)(unsigned)) {
    g_message = show;
}

// Takes ownership of background, which the destructor frees; the element is only used.
CBroadcastLogoDialog::CBroadcastLogoDialog(HWND owner, PackedPicture background, PixObj element)
    : CSkinDialog(owner, 1), background_(background), element_(element) {
    skinFile_ = u"Broadcast_Logo.lui";
}

CBroadcastLogoDialog::~CBroadcastLogoDialog() {
    freePicture(background_);
    freePicture(logoPicture_);
    freePicture(logoMask_);
    freePicture(preview_);
    binding_.Unbind();
}

// Frees what logo and mask hold before loading, so both must be null or owned by the caller. The
// logo is the command's result and the mask comes back through m, staying null if none is written.
void CBroadcastLogoDialog::LoadLogo(const char16_t* path, PackedPicture& logo, PackedPicture& mask) {
    freePicture(logo);
    freePicture(mask);
    if (!element_ || !path || !path[0]) return;
    HGLOBAL m = nullptr;
    logo = reinterpret_cast<PackedPicture>(
        capture::SendCommand(element_, capture::VcapCommand::VCAP_SET_LOGO_IMAGE,
                             reinterpret_cast<PixValue>(path), reinterpret_cast<PixValue>(&m)));
    mask = m;
}

int CBroadcastLogoDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    ReadLogoSettings(logo_, 0);
    if (PixObj show = FindSkinControl(root_, "Chck_Show"))
        Pix0Inter(show, kPixGroupCheck, kCheckSetState, logo_.Show, 0);
    if (PixObj name = FindSkinControl(root_, "EB_FileName"))
        Pix0Inter(name, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(logo_.FileName));
    if (PixObj bar = FindSkinControl(root_, "hscrl_1")) {
        // 91 positions from 10: 10 .. 100 %.
        Pix0Inter(bar, kPixGroupScrollBar, kScrollSetMinimum, 10, 0);
        Pix0Inter(bar, kPixGroupScrollBar, kScrollSetRange, 10, 100);
        Pix0Inter(bar, kPixGroupScrollBar, kScrollSetLineStep, 1, 0);
        Pix0Inter(bar, kPixGroupScrollBar, kScrollSetPageStep, 1, 0);
        Pix0Inter(bar, kPixGroupScrollBar, kScrollSetting11, 0, 0);
        Pix0Inter(bar, kPixGroupScrollBar, kScrollSetting9, 1, 0);
        Pix0Inter(bar, kPixGroupScrollBar, kScrollSetPosition, logo_.Scale, 0);
        Pix0Inter(bar, kPixGroupElement, kPixEnable, 1, 0);
    }
    // Loaded before the first DrawPreview, which takes the logo from logoPicture_.
    LoadLogo(logo_.FileName, logoPicture_, logoMask_);
    DrawPreview();
    return 1;
}

// Scales the background to the size of the preview control on the first successful call; true
// means that background_ is ready to be copied.
bool CBroadcastLogoDialog::PrepareBackground() {
    PixObj view = FindSkinControl(root_, "hcata");
    if (!view) {
        freePicture(background_);
        return false;
    }
    // Sizes already filled in mark the work as done, so the background is not resampled again at
    // each redraw.
    if (previewWidth_ > 0 && previewHeight_ > 0) return background_ != nullptr;
    int32_t size[2] = {0, 0};
    Pix0Inter(view, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
    previewWidth_ = size[0], previewHeight_ = size[1];
    if (previewWidth_ < 1 || previewHeight_ < 1 || previewWidth_ > 0xFFFF || previewHeight_ > 0xFFFF)
        return false;
    if (background_) {
        int w = 0, h = 0;
        // The original size is kept because DrawPreview scales the logo by the ratio of preview to
        // source.
        if (pictureSize(background_, w, h)) sourceWidth_ = w, sourceHeight_ = h;
        PackedPicture owned = nullptr;
        PackedPicture colour = trueColour(background_, owned);
        PackedPicture resampled =
            colour ? qk::QkDibResampleHQ(colour, previewWidth_, previewHeight_) : nullptr;
        // The converted copy and the original are both released once the resampled picture exists.
        // If conversion or resampling failed, background_ becomes null and the step below fills
        // it.
        freePicture(owned);
        freePicture(background_);
        background_ = resampled;
    }
    // Reached without a sample picture or with one that could not be used; the preview then stands
    // on a new 24-bit picture.
    if (!background_) background_ = qk::QkDibNew(previewWidth_, previewHeight_, 24, 0, 0);
    return background_ != nullptr;
}

void CBroadcastLogoDialog::DrawPreview() {
    if (!root_ || !PrepareBackground()) return;
    PixObj view = FindSkinControl(root_, "hcata");
    if (!view) return;
    // Drawing on a duplicate keeps background_ free of the logo, so a new scale does not leave the
    // old logo behind.
    PackedPicture copy = qk::QkDibDuplicate(background_);
    if (!copy) return;
    int lw = 0, lh = 0;
    if (logo_.Show && logoPicture_ && pictureSize(logoPicture_, lw, lh)) {
        const double s = logo_.Scale * 0.01;
        const long long pw = previewWidth_, ph = previewHeight_;
        // The logo shrinks with the background. With a 640 x 480 source, a 320 x 240 preview, a
        // 100 x 50 logo and scale 50, dw is 320 * 100 * 0.5 / 640 = 25 and dh is 240 * 50 * 0.5 /
        // 480 = 12.5, drawn as 25 x 12.
        const double dw = static_cast<double>(pw * lw) * s / sourceWidth_;
        const double dh = static_cast<double>(ph * lh) * s / sourceHeight_;
        // Bounds the values before the casts to int, so the logo is at most as large as the
        // preview; a larger one is left out.
        if (dw > 0 && dw < pw + 1 && dh > 0 && dh < ph + 1) {
            const int w = static_cast<int>(dw), h = static_cast<int>(dh);
            PackedPicture owned = nullptr;
            // A side below one pixel truncates to 0, and the logo is then not drawn.
            PackedPicture colour = w > 0 && h > 0 ? trueColour(logoPicture_, owned) : nullptr;
            PackedPicture logo = colour ? qk::QkDibResampleHQ(colour, w, h) : nullptr;
            freePicture(owned);
            // The mask gets the same size as the logo, since both are blended through the same
            // rectangle.
            PackedPicture mask = logo && logoMask_ ? qk::QkDibResampleHQ(logoMask_, w, h) : nullptr;
            if (logo && mask) {
                // Right-aligned from y 0: a logo 25 wide in a preview 320 wide covers x 295 to
                // 320.
                RECT r{previewWidth_ - w, 0, previewWidth_, h};
                // A blend that fails keeps the preview without the logo.
                if (PackedPicture blended = DibBlendWithMask(copy, logo, mask, &r, &r)) {
                    // The blend returns a separate picture, so the plain copy is freed and
                    // replaced.
                    freePicture(copy);
                    copy = blended;
                }
            } else if (logo) {
                // Used when there is no mask or it could not be scaled; the logo is pasted into
                // copy itself.
                DibPaste(copy, logo, previewWidth_ - w, 0);
            }
            freePicture(logo);
            freePicture(mask);
        }
    }
    // The control gets the new picture before the previous one is freed, and preview_ holds the
    // shown one until the next redraw or the destructor.
    ShowDibInPictureControl(copy, view);
    freePicture(preview_);
    preview_ = copy;
}

PixValue CBroadcastLogoDialog::OnShow(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CBroadcastLogoDialog*>(context);
    if (!d || event != kEventClicked) return 0;
    // Changes only the dialog's own settings; the caller sees them after OnAdd.
    d->logo_.Show = Pix0Inter(control, kPixGroupCheck, kCheckGetState, 0, 0) ? 1 : 0;
    d->DrawPreview();
    return 1;
}

PixValue CBroadcastLogoDialog::OnScale(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CBroadcastLogoDialog*>(context);
    // Line, page and thumb movements all redraw, so the preview follows the bar while it is
    // dragged.
    if (!d || (event != kEventScrollLine && event != kEventScrollPage && event != kEventScrollTrack))
        return 0;
    // The bar's own position (the framework hands the value, not its address).
    d->logo_.Scale = static_cast<int32_t>(Pix0Inter(control, kPixGroupScrollBar, kScrollGetPosition, 0, 0));
    d->DrawPreview();
    return 1;
}

PixValue CBroadcastLogoDialog::OnAdd(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CBroadcastLogoDialog*>(context);
    if (!d || event != kEventClicked) return 0;
    // The result 1 is what makes the runner copy the settings out.
    d->EndModal(1);
    return 1;
}

PixValue CBroadcastLogoDialog::OnBrowse(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CBroadcastLogoDialog*>(context);
    if (!d || event != kEventClicked) return 0;
    // With no chooser path stored yet, the current logo file is stored as one before the chooser
    // opens.
    if (ReadSettingText(settings::kLogoChooserPath).empty())
        WriteSettingText(settings::kLogoChooserPath, d->logo_.FileName);
    std::u16string path;
    PixObj name = FindSkinControl(d->root_, "EB_FileName");
    if (!g_chooser(d->GetHwnd(), path) || !name) return 1;
    // Loaded into locals, so a rejected file leaves the current logo pictures and settings in
    // place.
    PackedPicture logo = nullptr, mask = nullptr;
    d->LoadLogo(path.c_str(), logo, mask);
    int w = 0, h = 0;
    // Counts 4 bytes per pixel whatever the real depth: 512 x 256 gives exactly 524288 and passes,
    // while 512 x 257 gives 526336 and is refused. The path must also leave room for its
    // terminator in FileName.
    if (!pictureSize(logo, w, h) || static_cast<long long>(w) * h * 4 > kLargestLogoBytes ||
        path.size() >= kPathChars) {
        freePicture(logo);
        freePicture(mask);
        if (g_message) {
            g_message(kTextBadLogo);
        } else {
            ShowSkinMessage(d->GetHwnd(), LoadResString(kTextBadLogo), kMessageOk);
        }
        return 1;
    }
    Pix0Inter(name, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(path.c_str()));
    // copy writes no terminator, so the next line adds it; the length check above keeps that index
    // inside the array.
    path.copy(d->logo_.FileName, kPathChars - 1);
    d->logo_.FileName[path.size()] = 0;
    if (PixObj bar = FindSkinControl(d->root_, "hscrl_1")) {
        Pix0Inter(bar, kPixGroupElement, kPixEnable, 1, 0);
        Pix0Inter(bar, kPixGroupScrollBar, kScrollSetPosition, d->logo_.Scale, 0);
    }
    freePicture(d->logoPicture_);
    freePicture(d->logoMask_);
    // The dialog now owns both pictures, so the locals are not freed here.
    d->logoPicture_ = logo, d->logoMask_ = mask;
    d->DrawPreview();
    return 1;
}

int RunBroadcastLogoDialog(PackedPicture sample, PixObj element, LogoSettings& logo) {
    // The dialog frees its background, so it gets a duplicate and the caller keeps sample.
    CBroadcastLogoDialog dialog(nullptr, sample ? qk::QkDibDuplicate(sample) : nullptr, element);
    const int result = dialog.DoModal(1);
    // With any other result the caller's settings stay unchanged.
    if (result == 1) logo = dialog.Settings();
    return result;
}

}  // namespace hubvane
