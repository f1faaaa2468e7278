// Texture tile of the texture style, repeated across the picture.
#pragma once

#include <cstdint>

namespace driver::effects {

inline constexpr int32_t kTextureTileSize = 64;
// Indexed [row mod 64][column mod 64]; the style adds (value - kTextureTileMedian) to the luma.
inline constexpr int32_t kTextureTileMedian = 156;
extern const uint8_t kTextureTile[kTextureTileSize][kTextureTileSize];

}  // namespace driver::effects
