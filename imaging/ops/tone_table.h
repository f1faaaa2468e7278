// The tone adjustment's table from its three settings (each clamped to -100..100).
#pragma once

#include <cstdint>

namespace imaging::ops {

void BuildToneTable(int32_t highlights, int32_t midtones, int32_t shadows, uint8_t table[256]);

}  // namespace imaging::ops
