// Fuzz target: the resampler on hostile starts and steps. The input gives the source (up to 64 x 64) and
// destination block (up to 64 x 64) sizes, pixel sizes (3 or 4, now and then others), the filter and per
// axis a start and step: ordinary values, or 0, negative, 1e9, NaN, +inf or -inf. Destination rows live
// in guarded buffers: nothing may be written outside the block, and the source must stay unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "slideshow/effects/pancrop/resample_buffer.h"

using namespace slidora;

namespace {

constexpr const char* kName = "resample_buffer";

double value(fuzz::Bytes& in, double typical) {
    switch (in.u8() % 12) {
        case 0:
            return 0.0;
        case 1:
            return -typical;
        case 2:
            return 1e9;
        case 3:
            return -1e9;
        case 4:
            return std::numeric_limits<double>::quiet_NaN();
        case 5:
            return std::numeric_limits<double>::infinity();
        case 6:
            return -std::numeric_limits<double>::infinity();
        case 7: {
            double d = 0;
            in.take(&d, sizeof d);
            return d;
        }
        case 8:
            return 100.00000001 + in.u8();
        default:
            return typical * (in.u16() / 8192.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzz::Bytes in(data, size);
    const uint8_t shape = in.u8();
    const uint32_t sw = in.u8() % 64 + 1, sh = in.u8() % 64 + 1;
    const uint32_t columns = in.u8() % 65, rows = in.u8() % 65;
    uint32_t sbpp = shape & 1 ? 4 : 3, dbpp = sbpp;
    if ((shape & 6) == 6) dbpp = in.u8() % 6, sbpp = in.u8() % 6;  // any pixel sizes, drawn or refused
    const int filter = shape & 8 ? 1 : 0;
    const double startX = value(in, sw / 2.0), stepX = value(in, 1.0);
    const double startY = value(in, sh / 2.0), stepY = value(in, 1.0);

    const size_t sourcePitch = sw * (sbpp == 3 ? 3 : 4) + (shape >> 4 & 3) * 4;  // 3-byte rows end flush
    std::vector<uint8_t> source(sourcePitch * sh);
    in.take(source.data(), source.size());
    const std::vector<uint8_t> kept = source;
    const size_t guard = 64, pitch = columns * 4 + 8;
    std::vector<uint8_t> destination(guard + pitch * (rows ? rows : 1) + guard, 0xA5);
    uint8_t* block = destination.data() + guard;
    ResampleBuffer(block, columns, rows, static_cast<int32_t>(pitch), dbpp, source.data(), sw, sh,
                   static_cast<int32_t>(sourcePitch), sbpp, startX, stepX, startY, stepY, filter);
    for (size_t i = 0; i < destination.size(); ++i) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(guard);
        const bool inside = at >= 0 && static_cast<size_t>(at) < pitch * rows &&
                            static_cast<size_t>(at) % pitch < size_t{columns} * (dbpp <= 4 ? dbpp : 0);
        if (!inside && destination[i] != 0xA5) fuzz::Fail(kName, "a byte outside the block was written");
    }
    if (source != kept) fuzz::Fail(kName, "the source changed");
    return 0;
}
