// Still pictures, clips, the record clock and the zoom and pan sliders, through the capture element's
// commands. The callers (main window, panels) own the element and the skin controls.
#pragma once

#include <string>

#include "app/shell/camera/capture_arithmetic.h"
#include "platform/pixcore/pixcore.h"
#include "platform/win32/windef.h"

namespace hubvane {

// Arms a JPEG still to path, sets the stream to the wanted size (packed width | height << 16) or the
// nearest the camera lists, takes it and brings the saved file to the wanted size. The saved path, or ""
// when the element wrote nothing readable.
std::u16string TakeStillPicture(platform::pixcore::PixObj element, const std::u16string& path, DWORD wanted);

// Starts a clip (format 5) to path; without sound when captureAudio is 0. 1 when the element started.
int StartClip(platform::pixcore::PixObj element, const std::u16string& path, int captureAudio);
void StopClip(platform::pixcore::PixObj element);

// Seconds since start, shown as "%02d:%02d".
class CRecordClock {
  public:
    void Start() { seconds_ = 0, running_ = true; }
    void Stop() { seconds_ = 0, running_ = false; }
    void Tick() { ++seconds_; }
    bool Running() const { return running_; }
    int Seconds() const { return seconds_; }
    std::u16string Text() const { return RecordClockText(seconds_); }

  private:
    int seconds_ = 0;
    bool running_ = false;
};

// The zoom slider read from the camera: 0 when the range or the value cannot be read.
int ReadZoomSlider(platform::pixcore::PixObj element, float& zoomMin, float& zoomMax, SliderSetup& slider);
// Sets the zoom a slider position stands for; the value the element took (clamped to its range).
float SetZoomFromSlider(platform::pixcore::PixObj element, int position, float zoomMin, float zoomMax);
// The pan sliders: x and y setups; the flags say whether each is shown (its minimum is not 0).
struct PanSliders {
    SliderSetup x, y;
    bool showX, showY;
};
PanSliders ReadPanSliders(platform::pixcore::PixObj element);
// Replaces one coordinate (horizontal or vertical) of the pan position by position / 100 and sends it.
void SetPanFromSlider(platform::pixcore::PixObj element, bool vertical, int position);

}  // namespace hubvane
