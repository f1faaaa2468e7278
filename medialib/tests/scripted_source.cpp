// The scripted video source of the stream API tests.
#include "medialib/surface_helpers.h"
#include "medialib_fixture.h"

namespace medialib::test {

// Makes one sample or frame for llPosition and moves it on, so repeated calls walk the range up to
// llRangeEnd.
int ScriptedVideoSource::UpdateFrame(LONGLONG) {
    if (llPosition >= llRangeEnd) return kUpdateEnd;
    if (nActiveStream == 1 || isAudioSource(this)) {
        // Audio leads: the next 100 ms sample, filled with its number.
        const BYTE n = static_cast<BYTE>(llPosition / 1'000'000);
        // At 300 ms, 3,000,000 / 1,000,000 fills the sample with 3; only 10 of its 16 bytes count
        // as valid.
        sample.assign(16, n);
        sampleActual = 10;
        llPosition += 1'000'000;
        return kUpdateReady;
    }
    // At 25 frames a second a frame lasts 400,000 units, so position 1,200,000 gives frame 3 and
    // grey level 3.
    const LONGLONG frameTime = static_cast<LONGLONG>(kTimeUnitsPerSecond / dFrameRate);
    const int n = static_cast<int>(llPosition / frameTime);
    if (!pSurface) pSurface = CreateSurface(nWidth, nHeight, 24, 1);
    if (!pSurface) return kUpdateFailed;
    const BYTE level = static_cast<BYTE>(n);
    FillSurface(pSurface, RGB(level, level, level), nullptr);
    llPosition += frameTime;
    return kUpdateReady;
}

int ScriptedVideoSource::GetFrame(LONGLONG time, IDirectDrawSurface** frame) {
    // Noted before the checks, so refused requests show too.
    frameTimes.push_back(time);
    if (time < 0 || !Seek(time) || UpdateFrame(0) == kUpdateFailed) return 0;
    return GetCurSurface(frame);
}

int ScriptedVideoSource::ReadAudio(LONGLONG start, LONGLONG end, BYTE** d, DWORD* s) {
    const LONGLONG n = (end - start) / kTimeUnitsPerMs;
    *d = new BYTE[static_cast<size_t>(n)];
    // One byte per millisecond, cut to 8 bits: a start of 1000 begins with 232.
    for (LONGLONG i = 0; i < n; ++i) (*d)[i] = static_cast<BYTE>(start / kTimeUnitsPerMs + i);
    *s = static_cast<DWORD>(n);
    return 1;
}

}  // namespace medialib::test
