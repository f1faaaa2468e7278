// Fuzz target: the plane interpolation with random pictures, fields, areas, positions and selectors.
// Source planes are exact allocations; the destination planes sit between guard bytes, and every
// byte outside the selected plane's lines and padded width must keep its value.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/interp/interpolate_plane.h"
#include "driver/interp/kernels/interp_kernel_table.h"
#include "driver/interp/vector_field.h"
#include "driver/media/image_buffer.h"

namespace {

using driver::core::CImageBuffer;
using driver::interp::InterpolatePlane;
using driver::interp::InterpolatorPlaneState;
using driver::interp::MotionVector;
using driver::interp::PlaneResult;
using driver::interp::TemporalMixPlane;
using driver::interp::VectorField;

// Reads the input front to back; zeros once it is used up.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t Long() { return static_cast<uint32_t>(Word()) | (static_cast<uint32_t>(Word()) << 16); }
    // Gives 0 to n - 1, and 0 for an n of zero or less, so the remainder never divides by zero. It
    // draws one Word, so no result is above 65535 however large n is.
    int32_t Below(int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(Word() % static_cast<uint32_t>(n)); }
    bool Empty() const { return pos_ >= size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA7;

struct Picture {
    std::vector<uint8_t> planes[3];  // Y, V, U
    CImageBuffer image;
};

// Both chroma divisions round down separately, so an odd height loses its last half line: with a
// divisor of 2, height 5 gives 2 chroma lines.
size_t PlaneBytes(int32_t type, int32_t plane, int32_t height, int32_t stride) {
    if (plane == 0) return static_cast<size_t>(height) * stride;
    return static_cast<size_t>(height / driver::core::ChromaHeightDivisor(type)) *
           (stride / driver::core::ChromaWidthDivisor(type));
}

// A range check on the enum, so it holds only while the planar formats lie between these two
// values.
bool Planar(int32_t type) {
    return type >= driver::core::PixelPlanar420 && type <= driver::core::PixelPlanar444;
}

// Source planes exactly as large as the record says; a destination plane with guards around it. The
// fill loop's comparisons guide nothing and took most of an input's time: no coverage here.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void MakePicture(Picture& pic, int32_t type, int32_t width, int32_t height, int32_t stride, bool guarded,
                 Input& in) {
    pic.image.pixelType = type;
    pic.image.width = width;
    pic.image.height = height;
    pic.image.stride = stride;
    const int32_t count = Planar(type) ? 3 : 1;
    for (int32_t k = 0; k < count; ++k) {
        const size_t bytes = PlaneBytes(type, k, height, stride);
        const size_t margin = guarded ? kGuard : 0;
        // The whole vector starts as guard bytes; the loop below then overwrites the middle, which
        // leaves both margins intact. Unguarded planes have no spare byte at either end.
        pic.planes[k].assign(bytes + 2 * margin, kGuardByte);
        const uint8_t seed = in.Byte();
        // One input byte seeds a whole plane. The step of 37 makes neighbouring bytes differ, and
        // b >> 5 shifts the pattern by one every 32 bytes, so a read from a wrong place tends to
        // show other values.
        for (size_t b = 0; b < bytes; ++b)
            pic.planes[k][margin + b] = static_cast<uint8_t>(seed + b * 37 + (b >> 5));
    }
    const size_t margin = guarded ? kGuard : 0;
    // The image points past the front guard, into memory the vectors own; it stays valid only
    // while they are neither resized nor destroyed.
    pic.image.planeY = pic.planes[0].data() + margin;
    if (count == 3) {
        pic.image.planeV = pic.planes[1].data() + margin;
        pic.image.planeU = pic.planes[2].data() + margin;
    }
}

// Filled on the first call and then shared by all inputs, so the kernel choice is not repeated for
// each run.
driver::interp::kernels::InterpKernelTable& Table() {
    static driver::interp::kernels::InterpKernelTable table = [] {
        driver::interp::kernels::InterpKernelTable t{};
        driver::interp::kernels::FillKernelTable(t);
        return t;
    }();
    return table;
}

// A quarter of the components are any 16-bit value, a quarter one of the two extremes, and half
// lie in -128 to 127, where a vector is more likely to stay near the picture.
int32_t VectorComponent(Input& in) {
    switch (in.Byte() % 4) {
        case 0:
            return static_cast<int16_t>(in.Word());
        case 1:
            return (in.Byte() & 1) ? 32767 : -32768;
        default:
            return static_cast<int8_t>(in.Byte());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int32_t types[] = {driver::core::PixelPlanar420, driver::core::PixelPlanar422,
                             driver::core::PixelLuma, driver::core::PixelPlanar444};
    const int32_t type = types[in.Byte() % 4];
    const int32_t width = 1 + in.Below(180);
    const int32_t height = 1 + in.Below(100);
    // Width rounded up to 16, plus 16 half the time: width 33 gives 48 or 64.
    const int32_t stride = ((width + 15) & ~15) + 16 * (in.Byte() % 2);
    // The destination stride is 0, 8 or 16 larger than the source's, so code that uses one in
    // place of the other ends up on the wrong bytes.
    const int32_t destStride = stride + 8 * (in.Byte() % 3);

    Picture later, earlier, dest;
    MakePicture(later, type, width, height, stride, false, in);
    MakePicture(earlier, type, width, height, stride, false, in);
    MakePicture(dest, type, width, height, destStride, true, in);

    // The field, laid out for the picture's grid.
    const int32_t sets = (in.Byte() & 1) ? 3 : 1;
    // One vector per 8 by 8 block, partial blocks included: width 33 gives 5 columns.
    const int32_t across = (width + 7) / 8;
    const int32_t down = (height + 7) / 8;
    const int64_t recordSize = VectorField::RecordSizeFor(sets, static_cast<int64_t>(across) * down);
    // Words of 64 bits give the record its alignment; the size rounds up, so 100 bytes take 13
    // words.
    std::vector<uint64_t> storage(static_cast<size_t>(recordSize + 7) / 8);
    // The field lives inside storage, which frees the memory; it must not be deleted.
    auto* field = new (storage.data()) VectorField{};
    field->WriteLayout(sets, across, down);
    field->recordSize = static_cast<int32_t>(recordSize);
    // Bits 0 to 5 each replace a plausible value with a raw or broken one: errors, blend scale,
    // area, record size, position, selector. Bit 6 chooses the function under test.
    const uint8_t mode = in.Byte();
    for (int32_t s = 0; s < sets; ++s) {
        for (auto& v : field->Vectors(s))
            v = {static_cast<int16_t>(VectorComponent(in)), static_cast<int16_t>(VectorComponent(in))};
        for (auto& w : field->Errors(s)) w = (mode & 1) ? static_cast<int32_t>(in.Long()) : in.Below(9000);
    }
    for (auto& f : field->Flags()) f = in.Byte();
    field->blendScale = (mode & 2) ? static_cast<int32_t>(in.Long()) : in.Below(2048);
    if (mode & 4) {
        field->areaLeft = static_cast<int32_t>(in.Long());
        field->areaTop = static_cast<int32_t>(in.Long());
        field->areaRight = static_cast<int32_t>(in.Long());
        field->areaBottom = static_cast<int32_t>(in.Long());
    } else {
        field->areaLeft = in.Below(width);
        // Never empty and never past the picture: with width 100 and left 90, right falls in 91 to
        // 100.
        field->areaRight = field->areaLeft + 1 + in.Below(width - field->areaLeft);
        field->areaTop = in.Below(height);
        field->areaBottom = field->areaTop + 1 + in.Below(height - field->areaTop);
    }
    // The record now claims 1 to 64 bytes less than its layout takes. This comes after the
    // filling, and storage keeps its full size.
    if (mode & 8) field->recordSize -= 1 + in.Below(64);

    int32_t position = (mode & 16) ? static_cast<int32_t>(in.Long()) : 1 + in.Below(99);
    // Plane number 0 to 2 from bit 8 up, subsampling code 0 to 3 in the low two bits: 0x102 is
    // plane 1 with code 2.
    int32_t selector = (in.Byte() % 3) << 8 | (in.Byte() & 3);
    if (mode & 32) selector = static_cast<int32_t>(in.Long());

    // 128 bytes for each block column, so width 33 gets 640.
    std::vector<uint8_t> work(static_cast<size_t>(across) * 128);
    InterpolatorPlaneState state;
    state.owner = &state;
    state.kernels = &Table();
    state.workBuffer = work.data();
    state.workBufferSize = work.size();
    state.position = position;
    state.field = field;

    const CImageBuffer* frames[2] = {&later.image, &earlier.image};
    // Copies the plane bytes for the comparison below. The copied image still points into dest's
    // planes, so only before.planes may be used.
    Picture before = dest;
    const bool mix = (mode & 64) != 0;
    const PlaneResult result = mix ? TemporalMixPlane(position, frames, &dest.image, selector)
                                   : InterpolatePlane(state, frames, &dest.image, selector);

    // Which bytes may have changed: lines 0 .. H2 - 1 of the selected plane, padded width.
    const int32_t number = selector >> 8;
    const int32_t code = selector & 3;
    // Code 1 halves the width alone; codes 2 and 3 halve both directions.
    const int32_t sx = code != 0 ? 1 : 0;
    const int32_t sy = code >= 2 ? 1 : 0;
    // Whole blocks of 8: width 45 with code 1 gives 22, padded to 24.
    const int64_t padded = 8 * (((width >> sx) + 7) / 8);
    const int64_t lines = height >> sy;
    const int64_t planeStride = destStride >> sx;
    const int32_t planeIndex[3] = {0, 1, 2};  // Y, V (plane 1), U (plane 2)
    for (int32_t k = 0; k < 3; ++k) {
        const std::vector<uint8_t>& now = dest.planes[k];
        const std::vector<uint8_t>& old = before.planes[k];
        // Planes the format lacks are empty vectors and pass without a comparison.
        for (size_t b = 0; b < now.size(); ++b) {
            bool writable = false;
            // Any result but kBuilt leaves no byte writable, so a refused call must not have
            // touched the picture. A raw selector can be negative, hence the check of number
            // before it indexes; b >= kGuard keeps the subtraction below from wrapping.
            if (result == PlaneResult::kBuilt && number >= 0 && number <= 2 && planeIndex[number] == k &&
                b >= kGuard) {
                const int64_t offset = static_cast<int64_t>(b - kGuard);
                writable = offset / planeStride < lines && offset % planeStride < padded;
            }
            if (!writable && now[b] != old[b]) __builtin_trap();
        }
    }
    (void)in.Empty();
    return 0;
}
