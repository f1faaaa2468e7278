// Helpers the kvslides verbs share: paths for the platform, number lists, file-name endings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/effect_desc.h"

namespace kvslides {

// The platform's form of a Linux path (absolute, normalised); empty when it has none.
std::u16string windowsPathOf(const std::string& linuxPath);
// Integers separated by `separator`, exactly `count` of them, each within +-1000000.
std::optional<std::vector<int>> numbers(const std::string& text, char separator, size_t count);
// A pan/crop block from L,T,R,B:L,T,R,B[:A0:A1[:IN:OUT[:X0,Y0:X1,Y1]]] (windows, angles in tenths of a
// degree, slow-in and slow-out flags, centre points; absent parts are 0).
bool parsePanCrop(const std::string& text, SLIDESHOW::PanCropParams* block);
// The surface as a 24-bit PNG (the fourth byte of a 32-bit surface carries no colour).
bool savePng(platform::ddraw::IDirectDrawSurface* surface, const std::string& path);
// Whether s ends with the lower-case `tail`, in any case.
bool endsWith(const std::string& s, const std::string& tail);

}  // namespace kvslides
