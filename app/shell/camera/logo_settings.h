// Logo settings: one process-wide cached record backed by [Add Logo] of OHubvane.ini, sample logos that
// follow the program folder, and a picture shown in a skin picture control.
#pragma once

#include <cstdint>

#include "app/shell/util/packed_picture.h"
#include "app/shell/util/paths.h"
#include "platform/pixcore/pixcore.h"

namespace hubvane {

struct LogoSettings {
    int32_t Show;
    char16_t FileName[kPathChars];  // relative to the program folder or absolute
    int32_t Scale;                  // percent
};

// With `reload`, reads [Add Logo] into the cache first. Then a sample-logo FileName is rebuilt as the
// program folder + "SampleLogo\" + its name, and the cache copied out.
void ReadLogoSettings(LogoSettings& out, int reload);
// 0 when the record equals the cache byte for byte (nothing written); otherwise the cache takes it, the
// three keys are written, 1.
int WriteLogoSettings(const LogoSettings& record);
// 1 when the path's folder is "SampleLogo\" or the program folder + "SampleLogo\" (case ignored).
int IsSampleLogoPath(const char16_t* path);
// Shows the picture (made 24-bit and resampled to the control's size when it differs) in a skin picture
// control's image layer; nothing happens for a null picture or control.
void ShowDibInPictureControl(PackedPicture picture, platform::pixcore::PixObj control);

// Tests: the cache as at program start.
void ResetLogoSettingsForTest();

}  // namespace hubvane
