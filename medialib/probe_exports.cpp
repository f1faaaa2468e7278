// The probe and settings exports: argument checks, then the probes and capability checks that answer.
#include <string>

#include "medialib/dshow_audio_source.h"
#include "medialib/dshow_video_source.h"
#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/media_type_detect.h"
#include "medialib/ordinals.h"
#include "medialib/path_helpers.h"
#include "medialib/platform_caps.h"
#include "platform/audio/dsound.h"
#include "platform/base/utf16.h"
#include "platform/win32/folders.h"

using namespace medialib;

namespace medialib {

namespace {

int wmfFastFB = 0;
WCHAR wmWriterPath[260] = {};

// An empty path or one longer than 256 characters is refused.
bool refused(const WCHAR* file) {
    if (!file || !*file) return true;
    size_t n = 0;
    while (file[n]) ++n;
    return n > 256;
}

std::u16string systemFolder() {
    WCHAR buf[260] = {};
    const UINT n = platform::win32::GetSystemDirectoryW(buf, 260);
    return n ? std::u16string(buf, n) : std::u16string();
}

}  // namespace

int WmfFastFB() {
    return wmfFastFB;
}
const WCHAR* WmWriterPath() {
    return wmWriterPath;
}

}  // namespace medialib

extern "C" {

int KtrCheckQT4FullInstalled() {
    const std::u16string folder = systemFolder() + u"\\quicktime\\";
    return CanOpenForRead((folder + u"QuickTimeAuthoring.qtx").c_str()) &&
           CanOpenForRead((folder + u"QuickTimeImage.qtx").c_str());
}

int KtrDSoundTest() {
    platform::audio::IDirectSound* ds = nullptr;
    const HRESULT hr = platform::audio::DirectSoundCreate(nullptr, &ds, nullptr);
    if (SUCCEEDED(hr)) {
        ds->Release();
        return 1;
    }
    if (hr == platform::audio::DSERR_ALLOCATED) return 0;
    if (hr == platform::audio::DSERR_NODRIVER) return -1;
    return -2;
}

int KtrGetQuickTimeVersionNO(int* major, int* minor) {
    if (major && minor) return GetQuickTimeVersion(major, minor);
    if (major) *major = 0;
    if (minor) *minor = 0;
    return 0;
}

int KtrGetWMPVersion(unsigned long* version) {
    if (!version) return 0;
    int v = 0;
    const int r = GetWmvCoreMajorVersion(&v);
    *version = static_cast<unsigned long>(v);
    return r;
}

int KtrGetDXVersion(unsigned long* version) {
    if (!version) return 0;
    int v = 0;
    const int r = GetDirectXVersion(&v);
    *version = static_cast<unsigned long>(v);
    return r;
}

int KtrIsMediaPlay7Installed() {
    return IsWmvCoreAvailable();
}

int KtrSetWMFFastFB(int on) {
    int version = 0;
    GetWmvCoreMajorVersion(&version);
    if (version >= 9) {
        wmfFastFB = on;
        return 1;
    }
    wmfFastFB = 0;
    return 0;
}

// The Windows Media player binding is not part of this build: no file is one of its files.
int KtrIsWMF(const WCHAR*) {
    return 0;
}

int KtrGetMPEGType(const WCHAR* file, unsigned long* type) {
    if (refused(file) || !type) return 0;
    const int t = MpegTypeOf(file);
    if (t < 0) return 0;
    *type = static_cast<unsigned long>(t);
    return 1;
}

long KtrGetAudioType(const WCHAR* file) {
    if (refused(file)) return -1;
    WCHAR video[kNameChars] = {}, audio[kNameChars] = {};
    WAVEFORMATEX format{};
    GetMediaFormatNames(file, video, audio, &format, nullptr, nullptr, 0, nullptr);
    const std::u16string a(audio);
    if (a == u"MPEG-1 Layer 1") return 1;
    if (a == u"MPEG-1 Layer 2") return 2;
    if (a == u"MPEG-1 Layer 3") return 3;
    return 0;
}

int KtrGetMP3Info(const WCHAR* file, MpegAudioInfo* info) {
    if (refused(file) || !info || !HasExtension(file, "MP3")) return 1;
    int kind = 0;
    return GetMp3DetailedInfo(file, info, &kind) ? 0 : 1;
}

// The variable-bit-rate answers belong to the Windows Media stream library and the movie writer,
// neither of which is part of this build.
int KtrIsSoundVBR(const WCHAR*) {
    return 0;
}

long KtrIsMovSupportedInNonNT(const WCHAR* file) {
    if (refused(file)) return -1;
    // Only systems before NT 5 set the flag; the movie checks never run on this one.
    (void)libraryState().QtMovOnNonNT;
    return 0;
}

int KtrWMFSeekable(const WCHAR*) {
    return 0;
}

void KtrSetAudioFormat(const platform::dshow::WAVEFORMATEX* format) {
    if (!format) {
        SetAudioFormatOverride(nullptr);
        return;
    }
    platform::dshow::WAVEFORMATEX copy{};
    copy.wFormatTag = format->wFormatTag;
    copy.nChannels = format->nChannels;
    copy.nSamplesPerSec = format->nSamplesPerSec;
    copy.nAvgBytesPerSec = format->nAvgBytesPerSec;
    copy.nBlockAlign = format->nBlockAlign;
    copy.wBitsPerSample = format->wBitsPerSample;
    copy.cbSize = 0;
    SetAudioFormatOverride(&copy);
}

void KtrSetUnSeekableWMFFlag(int allow) {
    UnseekableWmfAllowed() = allow;
}

long KtrLocateWMAAudioBuffer(long startMs, long endMs, unsigned char** data, unsigned long* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!AudioFormatOverride() || startMs < 0 || endMs < 0 || startMs > endMs) return 0;
    // No Windows Media audio stream can be open in this build.
    return 0;
}

int KtrOpenWMFFile(const WCHAR* file) {
    if (refused(file) || !wmfFastFB || !IsWindowsMediaExtension(file)) return 0;
    return 0;
}

int KtrWMFPaint() {
    return 1;
}
// Nothing to paint while no Windows Media file can be open.
int KtrWMFPaintEx(HDC) {
    return 0;
}

int KtrSetAFSWriterFullPath(const WCHAR* file) {
    if (refused(file) || !CanOpenForRead(file)) return 0;
    size_t i = 0;
    for (; file[i] && i < 259; ++i) wmWriterPath[i] = file[i];
    wmWriterPath[i] = 0;
    return 1;
}

}  // extern "C"

KTR_ORDINAL(29, KtrSetAFSWriterFullPath);
KTR_ORDINAL(35, KtrCheckQT4FullInstalled);
KTR_ORDINAL(37, KtrDSoundTest);
KTR_ORDINAL(38, KtrGetQuickTimeVersionNO);
KTR_ORDINAL(46, KtrGetWMPVersion);
KTR_ORDINAL(47, KtrGetDXVersion);
KTR_ORDINAL(48, KtrIsMediaPlay7Installed);
KTR_ORDINAL(51, KtrSetWMFFastFB);
KTR_ORDINAL(52, KtrIsWMF);
KTR_ORDINAL(54, KtrGetMPEGType);
KTR_ORDINAL(60, KtrIsSoundVBR);
KTR_ORDINAL(61, KtrGetMP3Info);
