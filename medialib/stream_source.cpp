// The stream source base classes: defaults, the file state and the operations the bases implement.
#include "medialib/stream_source.h"

#include <cstring>

#include "medialib/ordinals.h"
#include "medialib/path_helpers.h"
#include "medialib/surface_helpers.h"

namespace {

void copyPath(WCHAR (&out)[260], const WCHAR* file) {
    size_t n = 0;
    if (file)
        for (; n < 259 && file[n]; ++n) out[n] = file[n];
    out[n] = 0;
}

}  // namespace

CStreamSource::CStreamSource(const WCHAR* file) {
    copyPath(szFile, file);
    LONGLONG size = 0;
    nFileState = medialib::FileSizeOfPath(szFile, &size) && size > 0 ? 1 : -1;
}

CStreamSource::CStreamSource(const CStreamSource& other) = default;
CStreamSource& CStreamSource::operator=(const CStreamSource& other) = default;

CStreamSource::~CStreamSource() {
    if (nFileState != -1) nFileState = -1;
}

int CStreamSource::GetAudioFormat(WAVEFORMATEX* format) const {
    if (format) std::memcpy(format, &wfxAudio, sizeof wfxAudio);
    return 1;
}

CVideoSource::CVideoSource(const WCHAR* file) : CStreamSource(file) {}
CVideoSource::CVideoSource(const CVideoSource& other) = default;
CVideoSource& CVideoSource::operator=(const CVideoSource& other) = default;
CVideoSource::~CVideoSource() = default;

HGLOBAL CVideoSource::GetFrameDib(LONGLONG time) {
    IDirectDrawSurface* frame = nullptr;
    if (!GetFrame(time, &frame) || !frame) return nullptr;
    HGLOBAL dib = medialib::SurfaceToDib(frame);
    frame->Release();
    return dib;
}

int CVideoSource::GetCurSurface(IDirectDrawSurface** surface) {
    if (!surface) return 0;
    *surface = pSurface;
    if (!pSurface) return 0;
    pSurface->AddRef();
    return 1;
}

void CVideoSource::SetActiveStream(int stream) {
    nActiveStream = stream;
}
int CVideoSource::GetActiveStream() {
    return nActiveStream;
}

CAudioSource::CAudioSource(const WCHAR* file) : CStreamSource(file) {}
CAudioSource::CAudioSource(const CAudioSource& other) = default;
CAudioSource& CAudioSource::operator=(const CAudioSource& other) = default;
CAudioSource::~CAudioSource() = default;

int CAudioSource::GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    if (start) *start = 0;
    if (end) *end = 0;
    if (current) *current = 0;
    return 0;
}

int CAudioSource::SetPlaySpeed(double) {
    return 1;
}
double CAudioSource::GetPlaySpeed() {
    return 1.0;
}

// Ordinals 34 and 39: the two CAudioSource constructors, bound to the base-object constructors (the
// same code as the complete-object ones for a class without virtual bases, and the symbols every
// compiler defines in this file).
KTR_ORDINAL_SYMBOL(34, "_ZN12CAudioSourceC2ERKS_")
KTR_ORDINAL_SYMBOL(39, "_ZN12CAudioSourceC2EPKDs")
