// CPictureSource: the picture is decoded once, at construction; every frame is that one surface.
#include "medialib/picture_source.h"

#include <new>

#include "medialib/dib_helpers.h"
#include "medialib/kinetra.h"
#include "medialib/surface_helpers.h"

namespace {

// Presents one picture as a video source whose single frame lasts the whole duration. The
// constructor does the work: it converts the DIB to a surface, shrinks it if it has too many
// pixels and sets the times, so the playback calls only move a position or report success. If the
// DIB is missing or can't be converted, pSurface stays unset while the object still exists. Close
// releases the surface, and the destructor calls it.
constexpr LONGLONG kPictureDuration = 40'000'000;  // 4 s

}  // namespace

CPictureSource::CPictureSource(HGLOBAL dib) : CVideoSource(nullptr) {
    llDuration = llRangeEnd = kPictureDuration;
    llRangeStart = llPosition = 0;
    // One frame in 4 s gives 0.25 frames a second, so a single UpdateFrame step covers the full
    // duration.
    dFrameRate = static_cast<double>(kTimeUnitsPerSecond) / kPictureDuration;
    nFrameCount = 1;
    nMediaType = -1;
    if (!dib) return;
    WORD w = 0, h = 0;
    if (!medialib::DibGetSize(dib, &w, &h)) return;
    nWidth = w;
    nHeight = h;
    pSurface = medialib::DibToSurface(dib, 24);
    // The limit is on area, not on the sides: 1600 x 300 is exactly 480,000 pixels and is kept as
    // it is.
    if (!pSurface || static_cast<int64_t>(nWidth) * nHeight <= kMaxPixels) return;
    int rw, rh;
    // Cross-multiplying compares the shape with 800:600 without rounding. 1600 x 1200 becomes 800
    // x 600, and 3000 x 1000 becomes 800 x 266.
    if (static_cast<int64_t>(nWidth) * 600 <= static_cast<int64_t>(nHeight) * 800)
        rw = nWidth * 600 / nHeight, rh = 600;
    else
        rw = 800, rh = nHeight * 800 / nWidth;
    IDirectDrawSurface* reduced = medialib::CreateSurface(rw, rh, 24, 1);
    if (!reduced) return;
    // The full-size surface is given up only after the reduced copy has succeeded; otherwise it
    // stays in use.
    if (SUCCEEDED(reduced->Blt(nullptr, pSurface, nullptr, 0, nullptr))) {
        pSurface->Release();
        pSurface = reduced;
    } else {
        reduced->Release();
    }
}

CPictureSource::~CPictureSource() {
    Close();
}

int CPictureSource::Open(int mode, void*) {
    nFirstOpen = 0;
    nOpenMode = mode;
    return 1;
}

int CPictureSource::Close() {
    platform::com::SafeRelease(pSurface);
    return 1;
}

int CPictureSource::InitProperty() {
    return 1;
}

int CPictureSource::Seek(LONGLONG position) {
    llPosition = position;
    return 1;
}

int CPictureSource::UpdateFrame(LONGLONG) {
    const LONGLONG step = dFrameRate > 0 ? static_cast<LONGLONG>(kTimeUnitsPerSecond / dFrameRate) : 0;
    if (step == 0) return 0;
    llPosition += step;
    return 1;
}

int CPictureSource::SetState(int) {
    return 1;
}
int CPictureSource::SetVolume(int, int) {
    return 1;
}

int CPictureSource::GetAudioData(BYTE** data, DWORD* length, DWORD* actual) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (actual) *actual = 0;
    return 1;
}

int CPictureSource::ReadAudio(LONGLONG, LONGLONG, BYTE** data, DWORD* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return 1;
}

int CPictureSource::GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    if (start) *start = 0;
    if (end) *end = llRangeEnd;
    if (current) *current = llPosition;
    return 0;
}

int CPictureSource::GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    return GetVSampleTimes(start, end, current);
}

int CPictureSource::SetPlaySpeed(double) {
    return 1;
}
double CPictureSource::GetPlaySpeed() {
    return 1.0;
}

int CPictureSource::GetFrame(LONGLONG time, IDirectDrawSurface** frame) {
    // Any time from 0 up gives the same surface, even past the end.
    if (time < 0) return 0;
    return GetCurSurface(frame);
}

CStreamSource* KtrCreateObject(void* dib) {
    if (!dib) return nullptr;
    CPictureSource* source = new (std::nothrow) CPictureSource(static_cast<HGLOBAL>(dib));
    if (!source) return nullptr;
    (void)source->Open(kOpenVideoFrames, nullptr);  // a picture source opens in any mode
    source->nMediaType = 13;
    return source;
}
