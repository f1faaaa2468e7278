// Shared set-up of the media library tests: a sandboxed platform, the library initialised around each
// test, DIB makers and a scripted video source for the stream API.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "medialib/kinetra.h"
#include "medialib/library_state.h"
#include "medialib/stream_source.h"
#include "platform/ddraw/ddraw.h"
#include "platform/win32/memory.h"
#include "platform/win32/tests/sandbox.h"

namespace medialib::test {

class MedialibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::ddraw::setDisplayBitDepth(32);
        ASSERT_EQ(KtrInitialize(nullptr), 1);
    }
    void TearDown() override {
        KtrUninitialize();
        platform::ddraw::setDisplayBitDepth(32);
    }
    // A stream of a source of ours, as the factory would hand it to the table.
    static StreamHandle add(CStreamSource* s) {
        const int index = libraryState().StreamTable->Add(s);
        return index < 0 ? 0 : static_cast<StreamHandle>(index) + 1;
    }

    Sandbox sandbox_;
};

// A 24-bit DIB whose pixel (x, y) from the top is colour(x, y) (a COLORREF).
template <typename F>
HGLOBAL makeDib24(int w, int h, F colour) {
    const int row = (w * 3 + 3) & ~3;
    HGLOBAL mem = platform::win32::GlobalAlloc(platform::win32::GHND, 40 + static_cast<size_t>(row) * h);
    auto* p = static_cast<uint8_t*>(platform::win32::GlobalLock(mem));
    const uint32_t head[10] = {40,
                               static_cast<uint32_t>(w),
                               static_cast<uint32_t>(h),
                               1u | (24u << 16),
                               0,
                               static_cast<uint32_t>(row * h),
                               0,
                               0,
                               0,
                               0};
    std::memcpy(p, head, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = colour(x, y);
            uint8_t* q = p + 40 + static_cast<size_t>(h - 1 - y) * row + x * 3;
            q[0] = GetBValue(c), q[1] = GetGValue(c), q[2] = GetRValue(c);
        }
    platform::win32::GlobalUnlock(mem);
    return mem;
}

// Bytes of a locked global block.
inline std::vector<uint8_t> blockBytes(HGLOBAL mem) {
    const size_t n = platform::win32::GlobalSize(mem);
    auto* p = static_cast<uint8_t*>(platform::win32::GlobalLock(mem));
    std::vector<uint8_t> out(p, p + n);
    platform::win32::GlobalUnlock(mem);
    return out;
}

// Pixel (x, y) from the top of a 24-bit bottom-up DIB, as a COLORREF.
inline COLORREF dibPixel(const std::vector<uint8_t>& dib, int x, int y) {
    int32_t w, h;
    uint16_t bits;
    std::memcpy(&w, &dib[4], 4);
    std::memcpy(&h, &dib[8], 4);
    std::memcpy(&bits, &dib[14], 2);
    uint32_t colours;
    std::memcpy(&colours, &dib[32], 4);
    if (bits <= 8 && colours == 0) colours = 1u << bits;
    const size_t row = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    const uint8_t* p = &dib[40 + (bits <= 8 ? colours * 4 : 0) + (h - 1 - y) * row + x * (bits / 8)];
    return RGB(p[2], p[1], p[0]);
}

// A video source that draws frame n (n = position x rate) as a solid grey of level n on its surface,
// and records what it was asked.
class ScriptedVideoSource : public CVideoSource {
  public:
    ScriptedVideoSource(int w, int h, double rate, LONGLONG duration, int* destroyed = nullptr)
        : CVideoSource(nullptr), destroyed_(destroyed) {
        nWidth = w, nHeight = h, dFrameRate = rate;
        llDuration = llRangeEnd = duration;
        nMediaType = 8;
    }
    ~ScriptedVideoSource() override {
        Close();
        if (destroyed_) ++*destroyed_;
    }
    int Open(int mode, void* arg) override {
        ++opens;
        openArg = arg;
        nOpenMode = mode;
        nFirstOpen = 0;
        return 1;
    }
    int Close() override {
        platform::com::SafeRelease(pSurface);
        return 1;
    }
    int InitProperty() override { return 1; }
    int Seek(LONGLONG position) override {
        llPosition = position;
        return 1;
    }
    // Decodes the frame at the position and moves one frame on; 2 at the end.
    int UpdateFrame(LONGLONG) override;
    int SetState(int) override { return 1; }
    int SetVolume(int, int) override { return 1; }
    // The current audio sample: a buffer of `sample.size()` bytes of which `sampleActual` are valid.
    int GetAudioData(BYTE** d, DWORD* l, DWORD* a) override {
        *d = sample.empty() ? nullptr : sample.data();
        *l = static_cast<DWORD>(sample.size());
        *a = sampleActual;
        return 1;
    }
    // One byte per millisecond, each the low byte of its millisecond.
    int ReadAudio(LONGLONG start, LONGLONG end, BYTE** d, DWORD* s) override;
    int GetVSampleTimes(LONGLONG*, LONGLONG*, LONGLONG*) override { return 0; }
    int GetASampleTimes(LONGLONG*, LONGLONG*, LONGLONG*) override { return 0; }
    int SetPlaySpeed(double) override { return 1; }
    double GetPlaySpeed() override { return 1.0; }
    int GetFrame(LONGLONG time, IDirectDrawSurface** frame) override;

    int opens = 0;
    void* openArg = nullptr;
    std::vector<LONGLONG> frameTimes;  // times GetFrame was asked for
    std::vector<BYTE> sample;
    DWORD sampleActual = 0;

  private:
    int* destroyed_;
};

}  // namespace medialib::test
