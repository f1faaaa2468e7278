// The capture panel's pure arithmetic: preview layout, stream sizes, record clock, sliders, mode states.
#include "app/shell/camera/capture_arithmetic.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace hubvane {

// Turns sizes, slider positions and control names into the numbers and states the capture panel
// needs. Each function works only from its arguments and constant tables, so calls may come in any
// order. The zoom and pan functions form pairs that convert to hundredths and back, and the mode
// number ModeOfRadio finds is the index the skin and menu lookups expect.
PreviewLayout ComputePreviewLayout(int viewWidth, int barWidth, int height, int vw, int vh) {
    PreviewLayout l{};
    l.pictureWidth =
        (vw > 0 && vh > 0) ? static_cast<int>(static_cast<long long>(vw) * height / vh) : height * 4 / 3;
    // Half the bar's width moves from the right filler to the left. View 1000, picture 640 and bar
    // 20 give half 180, so 190 left and 170 right. A picture wider than the view makes half
    // negative.
    const int half = (viewWidth - l.pictureWidth) >> 1;
    const int b2 = barWidth >> 1;
    l.leftWidth = half + b2;
    l.rightWidth = half - b2;
    return l;
}

// Takes the first size at least as wide with the same aspect, else the first at least as wide,
// else the last narrower one. For 1280 x 960, the list 640x480, 1920x1080, 1600x1200 gives index
// 2. List order decides, not closeness.
int ChooseStreamSize(const std::vector<SizePair>& sizes, int wantedWidth, int wantedHeight) {
    const float aspect = static_cast<float>(wantedWidth) / static_cast<float>(wantedHeight);
    int lastNarrower = -1, firstWide = -1;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const SizePair& s = sizes[i];
        if (s.width < wantedWidth) {
            lastNarrower = static_cast<int>(i);
            continue;
        }
        if (firstWide < 0) firstWide = static_cast<int>(i);
        if (s.height > 0 &&
            std::fabs(aspect - static_cast<float>(s.width) / static_cast<float>(s.height)) < 0.000001f)
            return static_cast<int>(i);
    }
    return firstWide >= 0 ? firstWide : lastNarrower;
}

StillResize PlanStillResize(int w, int h, int W, int H) {
    StillResize r{StillResize::Keep, h, 0};
    if (w <= 0 || h <= 0 || (w == W && h == H)) return r;
    // A 640 x 480 still for 1280 x 720 becomes 960 high and is cropped from row 120; 1920 x 1080
    // for 640 x 480 becomes 360 high and is stretched.
    r.resampledHeight = static_cast<int>(static_cast<long long>(h) * W / w);
    r.kind = StillResize::Resample;
    if (H < r.resampledHeight) {
        r.kind = StillResize::Crop;
        r.cropTop = (r.resampledHeight - H) / 2;
    } else if (H > r.resampledHeight) {
        r.kind = StillResize::Stretch;
    }
    return r;
}

std::u16string RecordClockText(int seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
    return std::u16string(buf, buf + std::strlen(buf));
}

// The range has one extra step so both ends count. Zoom 1 to 4 gives minimum 100 and range 301,
// with value 4 at position 100; ZoomFromSlider(100, 1, 4) returns 4.
SliderSetup ZoomSlider(float zoomMin, float zoomMax, float value) {
    return {static_cast<int>(zoomMin * 100), static_cast<int>((zoomMax - zoomMin) * 100) + 1,
            static_cast<int>((zoomMax - value + zoomMin) * 100)};
}

float ZoomFromSlider(int position, float zoomMin, float zoomMax) {
    return static_cast<float>((zoomMax * 100 - position) * 0.01 + zoomMin);
}

SliderSetup PanSlider(float minimum, float maximum, float value) {
    return {static_cast<int>(minimum * 100), static_cast<int>((maximum - minimum) * 100) + 1,
            static_cast<int>(value * 100)};
}

float PanFromSlider(int position) {
    return static_cast<float>(position * 0.01);
}

int ModeOfRadio(const char* name) {
    // The order must match kSkins in ModeSkinFile, since the position is the mode.
    static const char* const kRadios[4] = {"rado_Capture", "rado_communicate", "rado_Monitor",
                                           "rado_broadcast"};
    if (!name) return -1;
    for (int m = 0; m < 4; ++m)
        if (std::strcmp(name, kRadios[m]) == 0) return m;
    return -1;
}

const char16_t* ModeSkinFile(int mode) {
    static const char16_t* const kSkins[4] = {u"capture.lui", u"communicate.lui", u"monitor.lui",
                                              u"broadcast.lui"};
    return mode >= 0 && mode < 4 ? kSkins[mode] : nullptr;
}

int MenuItemEnabledInMode(const char* item, int mode) {
    static const char* const kAlbumItems[] = {
        "menuitem_Refreshcontents", "menuitem_PrintSetup", "menuitem_Print",
        "menuitem_Ocuvo",           "menuitem_Cut",        "menuitem_Copy",
        "menuitem_Paste",           "menuitem_SelectAll"};
    if (!item) return -1;
    if (std::strcmp(item, "menuitem_Quit") == 0) return 1;
    if (std::strcmp(item, "menuitem_Undo") == 0) return 0;
    // These items are on in modes 0 and 2 and off in any other, including -1.
    for (const char* a : kAlbumItems)
        if (std::strcmp(item, a) == 0) return (mode == 0 || mode == 2) ? 1 : 0;
    return -1;
}

}  // namespace hubvane
