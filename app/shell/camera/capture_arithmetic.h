// The capture panel's arithmetic: preview layout, still-picture stream size and resize, record clock
// text, zoom and pan slider mapping, mode names and per-mode menu states. Pure functions, no skin.
#pragma once

#include <string>
#include <vector>

namespace hubvane {

// A size pair as the element lists it.
struct SizePair {
    int width;
    int height;
};

// Widths of the preview picture and the two side fillers that centre it in the view.
struct PreviewLayout {
    int pictureWidth;  // view_image width (its height is the camera area height)
    int leftWidth;
    int rightWidth;
};

// viewWidth: cata_view width; barWidth: cata_PanVert width; height: cata_PreviewCamera height;
// vw x vh: the recording size (0 sizes give 4:3).
PreviewLayout ComputePreviewLayout(int viewWidth, int barWidth, int height, int vw, int vh);

// Index into sizes of the stream size to ask for when the wanted size was refused; -1 for none.
int ChooseStreamSize(const std::vector<SizePair>& sizes, int wantedWidth, int wantedHeight);

// How a saved still of w x h is brought to W x H.
struct StillResize {
    // Keep: left as saved; Resample: resampled to W x resampledHeight (which is H); Crop: resampled, then
    // the centre strip; Stretch: resampled, then stretched to W x H.
    enum Kind { Keep, Resample, Crop, Stretch };
    Kind kind;
    int resampledHeight;  // h2: height after resampling to width W at the picture's aspect
    int cropTop;          // first row of the centre strip (Crop only)
};
StillResize PlanStillResize(int w, int h, int W, int H);

// "%02d:%02d" of the elapsed seconds; minutes are not wrapped.
std::u16string RecordClockText(int seconds);

// Slider settings for a float range shown in hundredths.
struct SliderSetup {
    int minimum;
    int range;
    int position;
};
// The zoom slider is inverted: the top is the strongest zoom.
SliderSetup ZoomSlider(float zoomMin, float zoomMax, float value);
float ZoomFromSlider(int position, float zoomMin, float zoomMax);
SliderSetup PanSlider(float minimum, float maximum, float value);
float PanFromSlider(int position);

// Mode of a radio button's name, -1 when it is none of the four.
int ModeOfRadio(const char* name);
// Skin file of a mode, null outside 0-3.
const char16_t* ModeSkinFile(int mode);
// Whether a main-menu item is enabled in the mode (items outside the mode list keep their state: -1).
int MenuItemEnabledInMode(const char* item, int mode);

}  // namespace hubvane
