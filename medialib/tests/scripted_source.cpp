// The scripted video source of the stream API tests.
#include "medialib/surface_helpers.h"
#include "medialib_fixture.h"

namespace medialib::test {

int ScriptedVideoSource::UpdateFrame(LONGLONG) {
    if (llPosition >= llRangeEnd) return kUpdateEnd;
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
    frameTimes.push_back(time);
    if (time < 0 || !Seek(time) || UpdateFrame(0) == kUpdateFailed) return 0;
    return GetCurSurface(frame);
}

}  // namespace medialib::test
