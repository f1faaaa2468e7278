// The broadcast logo dialog on "Broadcast_Logo.lui": the logo picture ("EB_FileName", "butn_Browse"), on
// or off ("Chck_Show") and its scale ("hscrl_1", 10..100 %), with a preview ("hcata") of a still of the
// camera with the logo in its top-right corner. It edits a copy of the logo settings; "butn_Add" ends it
// with 1 and the opener stores and applies the copy.
#pragma once

#include "app/shell/camera/logo_settings.h"
#include "app/shell/util/packed_picture.h"
#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

class CBroadcastLogoDialog : public CSkinDialog {
  public:
    // `background`: a packed picture the dialog owns from now on (may be null); `element`: the capture
    // element (not owned; may be null).
    CBroadcastLogoDialog(HWND owner, PackedPicture background, PixObj element);
    ~CBroadcastLogoDialog() override;
    int OnInitDialog() override;

    const LogoSettings& Settings() const { return logo_; }
    // The picture last shown in "hcata" (tests compare it); owned by the dialog.
    PackedPicture Preview() const { return preview_; }
    void DrawPreview();

    static PixValue OnShow(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnScale(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnAdd(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnBrowse(PixObj control, PixValue event, PixValue data, PixValue context);

    // Where the browse step takes its path (tests): → 1 and the path, else 0. Default: the select-folder
    // dialog in file mode with the key "png".
    using PathChooser = int (*)(HWND owner, std::u16string& path);
    static void SetPathChooserForTest(PathChooser chooser);
    // Where the refusal text goes (tests); default the skinned OK box.
    static void SetMessageForTest(void (*show)(unsigned textId));

  private:
    // The element's picture and mask of the file into `logo` and `mask` (each 0 on failure).
    void LoadLogo(const char16_t* path, PackedPicture& logo, PackedPicture& mask);
    bool PrepareBackground();

    SkinBindingHolder binding_;
    LogoSettings logo_{};
    PackedPicture background_;
    int previewWidth_ = -1, previewHeight_ = -1;
    int sourceWidth_ = 800, sourceHeight_ = 600;
    PackedPicture logoPicture_ = nullptr, logoMask_ = nullptr;
    PixObj element_;
    PackedPicture preview_ = nullptr;
};

// CMainWindow's logo dialog runner: the dialog over a copy of the sample; 1 and the changed settings on
// OK.
int RunBroadcastLogoDialog(PackedPicture sample, PixObj element, LogoSettings& logo);

}  // namespace hubvane
