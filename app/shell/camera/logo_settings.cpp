// The cached logo settings and the logo preview.
#include "app/shell/camera/logo_settings.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/packed_picture_access.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"

using namespace platform::win32;
using platform::pixcore::Pix0Inter;
using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

namespace hubvane {

namespace {

constexpr char16_t kSampleFolder[] = u"SampleLogo\\";

// The braces zero the whole record, so the copied name is terminated and unused characters have a
// fixed value for the byte comparison in WriteLogoSettings.
LogoSettings initial() {
    LogoSettings s{};
    s.Show = 0;
    s.Scale = 100;
    std::u16string_view name = settings::kLogoFileName.defaultText;
    name.copy(s.FileName, kPathChars - 1);
    return s;
}

LogoSettings g_logo = initial();

// The target must hold kPathChars characters; longer text is cut and terminated.
void copyText(std::u16string_view text, char16_t* out) {
    size_t n = text.copy(out, kPathChars - 1);
    out[n] = 0;
}

// A 24-bit picture of the size: the picture itself (null `owned`) or a copy the caller frees.
HGLOBAL previewPicture(PackedPicture picture, int width, int height, HGLOBAL& owned) {
    owned = nullptr;
    auto pic = picture::Locked::Open(picture);
    // Pictures deeper than 24 bits are not shown.
    if (!pic || pic->bits() > 24) return nullptr;
    const bool sameSize = pic->width() == width && pic->height() == height;
    const bool colour = pic->bits() == 24;
    // The lock is given up before the handle goes to the caller or to the conversion calls.
    pic.reset();
    if (colour && sameSize) return picture;
    HGLOBAL colourCopy = colour ? nullptr : DibConvertToTrueColor(picture);
    if (!colour && !colourCopy) return nullptr;
    HGLOBAL source = colour ? picture : colourCopy;
    // An 8-bit 200x100 picture for a 100x50 control is first converted, then resampled into owned,
    // and the intermediate copy is freed. At equal size the converted copy itself becomes owned.
    owned = sameSize ? colourCopy : platform::qwikit::QkDibResampleHQ(source, width, height);
    if (!sameSize && colourCopy) GlobalFree(colourCopy);
    return owned;
}

}  // namespace

// The sample path is rebuilt on each call, with or without reload, so it follows a moved program
// folder. The result stays in the cache and is not written to the ini file here.
void ReadLogoSettings(LogoSettings& out, int reload) {
    if (reload) {
        g_logo.Show = ReadSettingInt(settings::kLogoShow);
        g_logo.Scale = ReadSettingInt(settings::kLogoScale);
        copyText(ReadSettingText(settings::kLogoFileName), g_logo.FileName);
    }
    g_logo.FileName[kPathChars - 1] = 0;
    if (IsSampleLogoPath(g_logo.FileName)) {
        std::u16string_view path(g_logo.FileName);
        size_t slash = path.rfind(u'\\');
        std::u16string rebuilt = GetAppFolder();
        CheckTrailingBackslashStr(rebuilt, 1);
        rebuilt += kSampleFolder;
        // Only the part after the last backslash is kept, so "SampleLogo\a.bmp" becomes the
        // program folder followed by "SampleLogo\a.bmp".
        rebuilt += path.substr(slash == std::u16string_view::npos ? 0 : slash + 1);
        copyText(rebuilt, g_logo.FileName);
    }
    out = g_logo;
}

// The comparison includes characters behind the name's terminator. Start from a record filled by
// ReadLogoSettings, or equal settings may still count as changed.
int WriteLogoSettings(const LogoSettings& record) {
    if (std::memcmp(&record, &g_logo, sizeof record) == 0) return 0;
    g_logo = record;
    // Terminated before the name is written out, since the caller's array may be full.
    g_logo.FileName[kPathChars - 1] = 0;
    WriteSettingInt(settings::kLogoShow, g_logo.Show);
    WriteSettingInt(settings::kLogoScale, g_logo.Scale);
    WriteSettingText(settings::kLogoFileName, g_logo.FileName);
    return 1;
}

// The whole folder is compared, so a file in a subfolder of SampleLogo does not count. Both
// candidates end in a backslash, and the folder must do so too to match.
int IsSampleLogoPath(const char16_t* path) {
    if (!path) return 0;
    char16_t folder[kPathChars];
    GetFolderOfPath(path, folder);
    std::u16string inProgram = GetAppFolder();
    CheckTrailingBackslashStr(inProgram, 1);
    inProgram += kSampleFolder;
    return platform::base::equalsNoCase(folder, kSampleFolder) ||
           platform::base::equalsNoCase(folder, inProgram);
}

void ShowDibInPictureControl(PackedPicture picture, PixObj control) {
    using namespace platform::glimfold;
    if (!picture || !control) return;
    int32_t size[2] = {1, 1};
    Pix0Inter(control, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
    // A control without any area has nothing to draw and would ask for an empty resample.
    if (size[0] < 1 || size[1] < 1) return;
    HGLOBAL owned = nullptr;
    HGLOBAL shown = previewPicture(picture, size[0], size[1], owned);
    auto pic = picture::Locked::Open(shown);
    auto image = reinterpret_cast<PixObj>(Pix0Inter(control, kPixGroupElement, kPixStateObject, 0, 0));
    if (pic && image) {
        PixValue count = Pix0Inter(image, kPixGroupImage, kImageLayerCount, 0, 0);
        auto layer = reinterpret_cast<PixObj>(Pix0Inter(image, kPixGroupImage, kImageLayer, 1, 0));
        if (count > 0 && layer) {
            uint32_t white = 0xFFFFFFFF;
            PixPixelOp op{sizeof(PixPixelOp), pic->width(), pic->height(), kPixelFill, &white, 1, 0};
            // The pair holds the address of op, so the second call sees the fields changed in
            // between. The layer is first filled with white, then overwritten with the picture.
            PixValue pair[2] = {0, reinterpret_cast<PixValue>(&op)};
            Pix0Inter(layer, kPixGroupLayer, kLayerPixels, 0, reinterpret_cast<PixValue>(pair));
            // Packed pictures store their rows bottom-up: start at the top row, step backwards.
            op.operation = kPixelCopy;
            op.data = pic->fromTop(0);
            op.flag = 0;
            // For a 24-bit picture 10 pixels wide, a row takes 30 bytes padded to 32, so the step
            // is -32 and each row read lies before the previous one in memory.
            op.rowStep = -static_cast<int32_t>(pic->stride());
            Pix0Inter(layer, kPixGroupLayer, kLayerPixels, 0, reinterpret_cast<PixValue>(pair));
        }
    }
    // The lock must end before the memory is freed. owned is null when the caller's own picture
    // was shown, so that one is left alone.
    pic.reset();
    if (owned) GlobalFree(owned);
}

// Resets only the cache; the ini file keeps its values.
void ResetLogoSettingsForTest() {
    g_logo = initial();
}

}  // namespace hubvane
