// Test fixture for the plane interpolation: pictures on separate exact-size planes, vector fields,
// an interpolator's table and band buffer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "driver/interp/interpolate_plane.h"
#include "driver/interp/kernels/interp_kernel_table.h"
#include "driver/interp/vector_field.h"
#include "driver/media/image_buffer.h"

namespace driver::interp::fixture {

using driver::core::CImageBuffer;

// A picture whose three planes are separate allocations of exactly rows * stride bytes, so that
// the sanitizer sees any access past a plane. Chroma planes exist for the planar types.

struct TestPicture {
    std::vector<uint8_t> y, u, v;
    CImageBuffer image;

    TestPicture(int32_t type, int32_t width, int32_t height, int32_t stride) {
        image.pixelType = type;
        image.width = width;
        image.height = height;
        image.stride = stride;
        y.assign(static_cast<size_t>(height) * stride, 16);
        image.planeY = y.data();
        if (type >= driver::core::PixelPlanar420 && type <= driver::core::PixelPlanar444) {
            const int32_t cw = driver::core::ChromaWidthDivisor(type);
            const int32_t ch = driver::core::ChromaHeightDivisor(type);
            const size_t bytes = static_cast<size_t>(height / ch) * (stride / cw);
            u.assign(bytes, 128);
            v.assign(bytes, 128);
            image.planeU = u.data();
            image.planeV = v.data();
        }
        driver::core::ComputePlaneSizes(&image);
    }
    TestPicture(const TestPicture&) = delete;
    TestPicture& operator=(const TestPicture&) = delete;

    // The plane that a plane number selects (0 Y, 1 V, 2 U).
    std::vector<uint8_t>& Plane(int32_t number) { return number == 0 ? y : (number == 1 ? v : u); }

    void Randomize(std::mt19937& rng) {
        for (auto* p : {&y, &u, &v}) {
            for (auto& b : *p) b = static_cast<uint8_t>(rng());
        }
    }
};

// A vector field record in its own allocation, laid out as the estimator lays it out.
struct TestField {
    std::unique_ptr<uint64_t[]> storage;
    VectorField* field = nullptr;
    int32_t across = 0;
    int32_t down = 0;

    TestField(int32_t sets, int32_t width, int32_t height) {
        across = (width + 7) / 8;
        down = (height + 7) / 8;
        const int64_t size = VectorField::RecordSizeFor(sets, static_cast<int64_t>(across) * down);
        storage.reset(new uint64_t[static_cast<size_t>(size + 7) / 8]());
        field = new (storage.get()) VectorField{};
        field->WriteLayout(sets, across, down);
        field->recordSize = static_cast<int32_t>(size);
        field->blendScale = 1024;
        SetArea(0, 0, width, height);
    }

    void SetArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        field->areaLeft = left;
        field->areaTop = top;
        field->areaRight = right;
        field->areaBottom = bottom;
    }

    MotionVector& Vector(int32_t set, int32_t row, int32_t col) {
        return field->Vectors(set)[row * across + col];
    }
    int32_t& Weight(int32_t set, int32_t row, int32_t col) { return field->Errors(set)[row * across + col]; }
    uint8_t& Flag(int32_t row, int32_t col) { return field->Flags()[row * across + col]; }

    void Fill(MotionVector v, int32_t weight, uint8_t flag) {
        for (int32_t s = 0; s < field->setCount; ++s) {
            for (auto& e : field->Vectors(s)) e = v;
            for (auto& e : field->Errors(s)) e = weight;
        }
        for (auto& f : field->Flags()) f = flag;
    }
};

// The parts of a frame interpolator that the block loop uses.
struct TestInterpolator {
    kernels::InterpKernelTable table{};
    uint8_t* buffer = nullptr;
    size_t bufferSize = 0;

    explicit TestInterpolator(int32_t width) {
        kernels::FillKernelTable(table);
        bufferSize = static_cast<size_t>((width + 7) / 8) * 128;
        buffer = static_cast<uint8_t*>(std::aligned_alloc(64, (bufferSize + 63) / 64 * 64));
    }
    ~TestInterpolator() { std::free(buffer); }
    TestInterpolator(const TestInterpolator&) = delete;
    TestInterpolator& operator=(const TestInterpolator&) = delete;

    InterpolatorPlaneState State(int32_t position, const VectorField* field) const {
        InterpolatorPlaneState s;
        s.owner = this;
        s.kernels = &table;
        s.workBuffer = buffer;
        s.workBufferSize = bufferSize;
        s.position = position;
        s.field = field;
        return s;
    }
};

// Temporal mix of phase 0..4 of two co-located samples.
inline int TemporalMix(int phase, int p, int q) {
    const auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    switch (phase) {
        case 0:
            return p;
        case 1:
            return avg(p, avg(p, q));
        case 2:
            return avg(p, q);
        case 3:
            return avg(q, avg(q, p));
        default:
            return q;
    }
}

inline int PhaseOfPosition(int position) {
    return (((position * 654) >> 8) + 32) >> 6;
}

}  // namespace driver::interp::fixture
