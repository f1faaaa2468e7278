// Shared set-up of the DirectDraw tests: a DirectDraw object at the normal cooperative level and
// surface helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ddraw/ddraw.h"

namespace platform::ddraw::test {

class DirectDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setDisplayBitDepth(32);
        setStillDrawing(0);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd_, nullptr), DD_OK);
        ASSERT_EQ(dd_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    void TearDown() override {
        setBltRecorder(nullptr);
        platform::com::SafeRelease(dd_);
    }

    // The description a caller builds for an off-screen system-memory surface of a bit depth.
    static DDSURFACEDESC offscreen(DWORD w, DWORD h, DWORD bits) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        d.dwWidth = w;
        d.dwHeight = h;
        EXPECT_TRUE(pixelFormatForBits(static_cast<int>(bits), &d.ddpfPixelFormat)) << bits;
        return d;
    }
    IDirectDrawSurface* make(DWORD w, DWORD h, DWORD bits) {
        DDSURFACEDESC d = offscreen(w, h, bits);
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK) << bits;
        return s;
    }
    // Whole-surface lock; the description stays valid until unlock.
    static DDSURFACEDESC lock(IDirectDrawSurface* s) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        return d;
    }
    // 32-bit pixel of a locked surface.
    static uint32_t px32(const DDSURFACEDESC& d, int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4, 4);
        return v;
    }
    static void set32(const DDSURFACEDESC& d, int x, int y, uint32_t v) {
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4, &v, 4);
    }
    static DDBLTFX fill(DWORD color) {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = color;
        return fx;
    }

    IDirectDraw* dd_ = nullptr;
};

}  // namespace platform::ddraw::test
