// The LAYER arguments of kvpix flatten and compose: files placed into the layers of a new picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"

namespace kvpix {

struct LayerSpec {
    std::string file, mask;
    int32_t x = 0, y = 0, opacity = 255;
    bool placed = false, hidden = false, hasOpacity = false;
};

// FILE[@x,y][:opacity=N][:mask=M.png][:hidden]; false when malformed.
bool ParseLayer(const std::string& text, LayerSpec& out);

// A 24-bit picture of the canvas size with the specs' layers, bottom first; 0 with a message. An LVF
// file with layers gives all of them (moved by @x,y, hidden by :hidden); other files their composite,
// named after the file.
PixHandle BuildPicture(int32_t width, int32_t height, const std::vector<LayerSpec>& specs);

}  // namespace kvpix
