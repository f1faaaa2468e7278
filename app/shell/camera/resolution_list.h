// The resolution lists of OHubvane.set ([Image Resolution] and [Video Resolution]: Num, then the keys
// 1 .. Num as "w x h") and their defaults, as the camera settings and video device dialogs offer them.
#pragma once

#include <string_view>
#include <vector>

#include "app/shell/camera/capture_arithmetic.h"

namespace hubvane {

enum class ResolutionKind { Image, Video };

// The pairs of keys 1 .. num of a section's "key=value" lines (each zero-terminated, as the profile
// section read delivers them), in key order. Entries that are missing, empty or not a size of 1..65535
// on each side are left out; num below 1 gives none. The first line of a key counts.
std::vector<SizePair> ParseResolutionSection(std::u16string_view lines, int num);
// The list of OHubvane.set for the kind (empty when the section has none).
std::vector<SizePair> ReadResolutionList(ResolutionKind kind);
// The packed default of the kind: the section's Default, else 640 x 480 (pictures) or 320 x 240 (video).
int DefaultResolution(ResolutionKind kind);

}  // namespace hubvane
