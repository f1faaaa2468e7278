// Overlay pictures kept in one block (Y, V, U, then alpha), as uploaded and stored effect pictures are.
#include "driver/effects/overlay_picture.h"

#include "driver/media/pool_alloc.h"
#include "driver/media/resampler.h"

namespace driver::effects {

using driver::core::CResampler;

namespace {

constexpr double kResampleParam = 0.5;

}  // namespace

bool AllocOverlayPicture(OverlayPicture* picture, int32_t width, int32_t height, bool withAlpha) {
    // A matching block is returned with its old pixels; only a newly made one starts zeroed.
    if (picture->planeY != nullptr && picture->width == width && picture->height == height &&
        (picture->planeA != nullptr) == withAlpha) {
        return true;
    }
    // The old block goes before the new size is checked or allocated, so after a failure the
    // picture is empty and its former content is lost.
    FreeOverlayPicture(picture);
    if (width < 1 || height < 1) {
        return false;
    }
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* block = static_cast<BYTE*>(driver::core::PoolAllocZeroed(plane * (withAlpha ? 4 : 3)));
    if (block == nullptr) {
        return false;
    }
    picture->width = width;
    picture->height = height;
    // For 16 x 8 a plane has 128 bytes: Y at 0, V at 128, U at 256 and alpha at 384. A null planeA
    // is how the other functions know there is no alpha.
    picture->planeY = block;
    picture->planeV = block + plane;
    picture->planeU = block + 2 * plane;
    picture->planeA = withAlpha ? block + 3 * plane : nullptr;
    return true;
}

void FreeOverlayPicture(OverlayPicture* picture) {
    // planeY is the start of the one block, so this frees the other planes with it; they must not
    // be freed separately.
    driver::core::PoolFree(picture->planeY);
    *picture = OverlayPicture{};
}

// Does not look at alpha, so a caller that needs it has to check planeA.
bool HasOverlayBlock(const OverlayPicture& picture, int32_t width, int32_t height) {
    return picture.planeY != nullptr && picture.width == width && picture.height == height;
}

int64_t OverlayBlockBytes(const OverlayPicture& picture) {
    if (picture.planeY == nullptr) {
        return 0;
    }
    return static_cast<int64_t>(picture.width) * picture.height * (picture.planeA != nullptr ? 4 : 3);
}

void ResampleOverlayPicture(OverlayPicture& destination, const OverlayPicture& source) {
    if (destination.planeY == nullptr || source.planeY == nullptr) {
        return;
    }
    CResampler resampler;
    resampler.Configure(static_cast<uint32_t>(source.width), static_cast<uint32_t>(source.height),
                        static_cast<uint32_t>(destination.width), static_cast<uint32_t>(destination.height),
                        kResampleParam);
    // The planes have no row padding, so the widths serve as strides.
    const auto run = [&](const BYTE* from, BYTE* to) {
        resampler.Run(from, to, source.width, destination.width);
    };
    run(source.planeY, destination.planeY);
    run(source.planeU, destination.planeU);
    run(source.planeV, destination.planeV);
    // If just the destination has alpha, its alpha plane keeps what it held.
    if (source.planeA != nullptr && destination.planeA != nullptr) {
        run(source.planeA, destination.planeA);
    }
    resampler.Release();
}

}  // namespace driver::effects
