// Cost of one interpolated 640x480 4:2:0 plane: the block loop against the plain temporal mix.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "driver/interp/interpolate_plane.h"
#include "driver/interp/kernels/interp_kernel_table.h"
#include "driver/interp/vector_field.h"
#include "driver/media/image_buffer.h"

namespace {

using driver::core::CImageBuffer;
using namespace driver::interp;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// The image points into the bytes of the same object, so a Picture should stay where it was built:
// a plain copy would still point at the original's memory.
struct Picture {
    std::vector<uint8_t> bytes;
    CImageBuffer image;
    // The generator is taken by reference and moves on, so pictures built one after another get
    // different noise.
    explicit Picture(std::mt19937& rng) : bytes(kWidth * kHeight * 3 / 2) {
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        image.pixelType = driver::core::PixelPlanar420;
        image.width = kWidth;
        image.height = kHeight;
        image.stride = kWidth;
        image.planeY = bytes.data();
        // V comes before U in memory. For 640 x 480, Y takes 307200 bytes, V starts there, and U
        // starts at 384000, with 76800 bytes each.
        image.planeV = image.planeY + kWidth * kHeight;
        image.planeU = image.planeV + kWidth * kHeight / 4;
        // Called last, once type, size and stride are set.
        driver::core::ComputePlaneSizes(&image);
    }
};

// Two pictures, a destination, a one-set field of small random vectors with some flagged edges,
// and an interpolator's table and band buffer.
struct Scene {
    // Must be declared before the pictures, since their initialisers draw from it.
    std::mt19937 rng{1};
    Picture later{rng}, earlier{rng}, dest{rng};
    // Storage for the vector field. 64-bit words give it 8-byte alignment, and field points into
    // it, so the vector must not be resized after the constructor.
    std::vector<uint64_t> record;
    VectorField* field;
    kernels::InterpKernelTable table{};
    uint8_t* buffer;
    const CImageBuffer* frames[2] = {&later.image, &earlier.image};

    Scene() {
        // Blocks of 8 x 8, rounded up: 80 across and 60 down, 4800 in all.
        const int32_t across = (kWidth + 7) / 8;
        const int32_t down = (kHeight + 7) / 8;
        const int64_t size = VectorField::RecordSizeFor(1, across * down);
        // Rounds the byte size up to whole 8-byte words, so the record is never short.
        record.resize(static_cast<size_t>(size + 7) / 8);
        // Constructs the field inside the record, so it has no delete of its own. WriteLayout
        // comes before Vectors, Errors and Flags are used to fill in the contents.
        field = new (record.data()) VectorField{};
        field->WriteLayout(1, across, down);
        field->recordSize = static_cast<int32_t>(size);
        field->blendScale = 1024;
        field->areaRight = kWidth;
        field->areaBottom = kHeight;
        // Each vector component lies between -16 and 16.
        for (auto& v : field->Vectors(0))
            v = {static_cast<int16_t>(rng() % 33 - 16), static_cast<int16_t>(rng() % 33 - 16)};
        for (auto& e : field->Errors(0)) e = static_cast<int32_t>(rng() % 4000);
        // About one block in four gets a flag byte from 0xC0 to 0xCF; the others get 0.
        for (auto& f : field->Flags()) f = static_cast<uint8_t>(rng() % 4 == 0 ? (0xC0 | (rng() & 15)) : 0);
        kernels::FillKernelTable(table);
        // aligned_alloc wants a size that is a multiple of the alignment: 80 x 128 = 10240 = 160 x
        // 64. The destructor must release it with free, not delete.
        buffer = static_cast<uint8_t*>(std::aligned_alloc(64, (kWidth + 7) / 8 * 128));
    }
    ~Scene() { std::free(buffer); }

    // The returned state only borrows the table, buffer and field, so it must not outlive the
    // scene. Its workBufferSize has to repeat the size used in the allocation.
    InterpolatorPlaneState State() const {
        InterpolatorPlaneState s;
        s.owner = this;
        s.kernels = &table;
        s.workBuffer = buffer;
        s.workBufferSize = (kWidth + 7) / 8 * 128;
        s.position = 50;
        s.field = field;
        return s;
    }
};

// Built once and used by both benchmarks, so the block loop and the plain mix work on the same
// pictures.
Scene& scene() {
    static Scene s;
    return s;
}

// Arg: plane selector.
void BM_InterpolatePlane(benchmark::State& state) {
    Scene& s = scene();
    const InterpolatorPlaneState st = s.State();
    const int32_t selector = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(InterpolatePlane(st, s.frames, &s.dest.image, selector));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InterpolatePlane)->Arg(0)->Arg((1 << 8) | 2);

void BM_TemporalMixPlane(benchmark::State& state) {
    Scene& s = scene();
    const int32_t selector = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        // 50 is the same position that State gives the block loop, which keeps the two figures
        // comparable.
        benchmark::DoNotOptimize(TemporalMixPlane(50, s.frames, &s.dest.image, selector));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TemporalMixPlane)->Arg(0)->Arg((1 << 8) | 2);

}  // namespace
