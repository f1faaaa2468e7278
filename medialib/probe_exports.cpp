// The probe and settings exports: argument checks, then the probes and capability checks that answer.
#include <climits>
#include <string>

#include "medialib/dshow_audio_source.h"
#include "medialib/dshow_video_source.h"
#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/media_type_detect.h"
#include "medialib/ordinals.h"
#include "medialib/path_helpers.h"
#include "medialib/platform_caps.h"
#include "medialib/save/asf_writer_binding.h"
#include "medialib/save/save_backend.h"
#include "medialib/source_factory.h"
#include "medialib/velbrix_binding.h"
#include "medialib/wm_bindings.h"
#include "platform/audio/dsound.h"
#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/guids.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

using namespace medialib;

namespace medialib {

namespace {

// Gate for the frame reader: KtrOpenWMFFile and KtrWMFFrame refuse to work while it is 0.
// KtrSetWMFFastFB is the one place that changes it.
int wmfFastFB = 0;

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

// The maker's encoders, by the class identifiers the library inserts them with.
constexpr CLSID CLSID_MpaEncoder{
    0xC6CF6703, 0x29E5, 0x4E29, {0xB0, 0xFB, 0xAB, 0xDF, 0x8D, 0x04, 0xA0, 0x0C}};
constexpr CLSID CLSID_Mp3Encoder{
    0x92052197, 0xEC55, 0x4226, {0xA1, 0x1B, 0x15, 0xDB, 0x61, 0xBE, 0xC0, 0x5D}};
constexpr CLSID CLSID_Mpeg4Codec{
    0x5423F2D7, 0x5EB5, 0x464A, {0xA7, 0xD1, 0x38, 0xE0, 0xA4, 0x0E, 0x62, 0xBE}};

// Tests a filter by making one and releasing it, so a class that is registered but fails to load
// counts as absent.
bool creatable(const CLSID& clsid) {
    platform::dshow::IBaseFilter* f = nullptr;
    if (FAILED(platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                               platform::dshow::IID_IBaseFilter,
                                               reinterpret_cast<void**>(&f))))
        return false;
    f->Release();
    return true;
}

// A video compressor by friendly name (ignoring case); a wanted DivX name takes any DivX codec.
bool hasVideoCompressorNamed(const std::u16string& name) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    const bool divx = name.rfind(u"DivX", 0) == 0;
    for (const platform::dshow::CategoryDevice& d :
         platform::dshow::categoryDevices(platform::dshow::CLSID_VideoCompressorCategory)) {
        const std::u16string friendly = d.friendlyName.substr(0, 79);
        if (platform::base::equalsNoCase(friendly, name)) return true;
        // The size test must precede the compare, because a four-letter name such as DivX would
        // make size() - 5 wrap around. A name like "DivX 6.8 Codec" passes, having the right start
        // and end, whatever version stands between them.
        if (divx && friendly.rfind(u"DivX", 0) == 0 && friendly.size() >= 5 &&
            friendly.compare(friendly.size() - 5, 5, u"Codec") == 0)
            return true;
    }
    return false;
}

// Frees the library straight away: this proves that it loads and keeps no reference to it.
bool libraryLoads(const char16_t* name) {
    HMODULE m = LoadFromLibraryFolder(name);
    if (!m) return false;
    platform::win32::FreeLibrary(m);
    return true;
}

}  // namespace

// Returns 0 when nothing needed is lacking, -11 for a missing sound encoder and -12 for a missing
// picture encoder. The first failure ends the checks, so with both lacking, a check listed earlier
// decides the code. Null names count as empty, and a name that is not listed here passes
// unchecked.
int CheckEncoders(int fileType, const WCHAR* audioEncoderName, const WCHAR* videoEncoderName) {
    const std::u16string audio = audioEncoderName ? audioEncoderName : u"";
    const std::u16string video = videoEncoderName ? videoEncoderName : u"";
    if (audio == u"Lumora MPEG2Audio Encoder" && !creatable(CLSID_MpaEncoder)) return -11;
    if (audio == u"Lumora MP3 Encoder" && !creatable(CLSID_Mp3Encoder)) return -11;
    if (fileType == 1 && !libraryLoads(u"Sonquill.dll")) return -11;
    if (video == u"Lumora MPEG-4 Codec" && !creatable(CLSID_Mpeg4Codec)) return -12;
    if (video == u"DivX? 5.2.1 Codec" && !hasVideoCompressorNamed(video)) return -12;
    if (fileType == 15 && !libraryLoads(u"Fendrak.dll")) return -12;
    if (fileType == 10 && !libraryLoads(u"Plimsor.dll")) return -12;
    return 0;
}

// Returns -1 for any failure, so 0 really means a full volume. The path need not be absolute, as
// it is expanded first and then cut down to its root.
int GetFreeDiskSpaceKB(const WCHAR* path) {
    namespace w32 = platform::win32;
    if (!path || !*path) return -1;
    WCHAR full[260] = {};
    const DWORD n = w32::GetFullPathNameW(path, 260, full, nullptr);
    // When the buffer is too small, GetFullPathNameW returns the size it needs rather than 0, so
    // both ends have to be tested.
    if (n == 0 || n >= 260) return -1;
    // The root: up to the first backslash, or \\server\share\ for a network path.
    std::u16string root(full);
    size_t cut = std::u16string::npos;
    if (root.rfind(u"\\\\", 0) == 0) {
        // The search starts at 2 to step over the leading pair. For \\srv\media\x.avi the server
        // ends at index 5 and the share at 11, so 12 characters are kept: \\srv\media\.
        const size_t server = root.find(u'\\', 2);
        if (server != std::u16string::npos) cut = root.find(u'\\', server + 1);
        // A path that ends at the share name, such as \\srv\media, has no closing backslash to cut
        // at, so one is added.
        if (cut == std::u16string::npos) root += u'\\';
    } else {
        cut = root.find(u'\\');
    }
    // Keeps the backslash itself: C:\Video\a.avi has it at index 2 and becomes C:\, where C: alone
    // would mean the current folder on that drive.
    if (cut != std::u16string::npos) root.resize(cut + 1);
    using FreeSpaceEx = BOOL (*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    HMODULE kernel = w32::LoadLibraryW(u"kernel32.dll");
    auto freeSpace =
        kernel ? reinterpret_cast<FreeSpaceEx>(w32::GetProcAddress(kernel, "GetDiskFreeSpaceExW")) : nullptr;
    ULARGE_INTEGER avail{}, total{}, totalFree{};
    // The figure used is the first output, the bytes available to the calling user, which can be
    // below the volume's total free space where quotas apply.
    const bool ok = freeSpace && freeSpace(root.c_str(), &avail, &total, &totalFree);
    if (kernel) w32::FreeLibrary(kernel);
    if (!ok) return -1;
    // Counted in 64 bits; a volume with 2 TiB or more free reports the largest count.
    const unsigned long long kb = avail.QuadPart / 1024;
    return kb > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(kb);
}

int WmfFastFB() {
    return wmfFastFB;
}
const WCHAR* WmWriterPath() {
    return AsfWriterPath();
}

}  // namespace medialib

extern "C" {

// Both components have to be readable; one without the other gives 0.
int KtrCheckQT4FullInstalled() {
    const std::u16string folder = systemFolder() + u"\\quicktime\\";
    return CanOpenForRead((folder + u"QuickTimeAuthoring.qtx").c_str()) &&
           CanOpenForRead((folder + u"QuickTimeImage.qtx").c_str());
}

// Opens the default sound device and lets it go again. The result is 1 when that works, 0 when
// another program holds the device, -1 when there is no driver and -2 for any other error, so a
// caller must not treat nonzero as success.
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
    // With one pointer missing there is no query, but the other variable is still set to 0 so that
    // the caller does not read an old value.
    if (major) *major = 0;
    if (minor) *minor = 0;
    return 0;
}

int KtrGetWMPVersion(unsigned long* version) {
    if (!version) return 0;
    // Starts at 0 because the variable is passed on to the caller whether or not the query
    // succeeds.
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

// Accepts the setting only with version 9 or later, and then returns 1 for switching off as well
// as on. On older versions the flag is forced to 0 and the result is 0.
int KtrSetWMFFastFB(int on) {
    int version = 0;
    // The return value can be ignored: version starts at 0, and a value left there fails the test
    // below.
    GetWmvCoreMajorVersion(&version);
    if (version >= 9) {
        wmfFastFB = on;
        return 1;
    }
    wmfFastFB = 0;
    return 0;
}

int KtrIsWMF(const WCHAR* file) {
    if (refused(file)) return 0;
    return WmPlayerIsWmFile(file);
}

int KtrGetMPEGType(const WCHAR* file, unsigned long* type) {
    if (refused(file) || !type) return 0;
    const int t = MpegTypeOf(file);
    // A negative type means the probe found none; the caller's variable is then left as it was.
    if (t < 0) return 0;
    *type = static_cast<unsigned long>(t);
    return 1;
}

// Returns the MPEG-1 layer number, 1 to 3, or 0 for any other sound, and -1 if the path is
// refused. The layer is read from the format's display name, so these strings must match those of
// GetMediaFormatNames exactly.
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
    // The result is reversed compared with most exports here: 0 is success and 1 is failure,
    // including a file without the MP3 extension.
    if (refused(file) || !info || !HasExtension(file, "MP3")) return 1;
    int kind = 0;
    return GetMp3DetailedInfo(file, info, &kind) ? 0 : 1;
}

// The MP3 half belongs to the movie writer, which is not part of this build.
int KtrIsSoundVBR(const WCHAR* file) {
    if (refused(file)) return 0;
    // ASX is kept out because it is a playlist, not a stream that could be examined; it falls
    // through to 0.
    if (IsWindowsMediaExtension(file) && !HasExtension(file, "ASX")) return WmStreamIsVbr(file);
    if (HasExtension(file, "MP3")) return IsMovieSoundVbr(file);
    return 0;
}

long KtrIsMovSupportedInNonNT(const WCHAR* file) {
    if (refused(file)) return -1;
    // Only systems before NT 5 set the flag; the movie checks never run on this one.
    (void)libraryState().QtMovOnNonNT;
    return 0;
}

int KtrWMFSeekable(const WCHAR* file) {
    if (refused(file) || !IsWindowsMediaExtension(file)) return 0;
    return WmStreamIsSeekable(file);
}

// A null format removes the override. Otherwise the fields are copied one by one.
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
    // Extra format bytes that may follow the caller's structure are not copied, so the size field
    // must not announce any.
    copy.cbSize = 0;
    SetAudioFormatOverride(&copy);
}

void KtrSetUnSeekableWMFFlag(int allow) {
    UnseekableWmfAllowed() = allow;
}

long KtrLocateWMAAudioBuffer(long startMs, long endMs, unsigned char** data, unsigned long* size) {
    // The outputs are cleared before the checks, so a refused call leaves a null pointer and a
    // size of 0, not old values. An audio format must have been set beforehand, or the call
    // returns 0.
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!AudioFormatOverride() || startMs < 0 || endMs < 0 || startMs > endMs || endMs > LONG_MAX) return 0;
    DWORD bytes = 0;
    const LONG r = WmaLocateAudio(static_cast<LONG>(startMs), static_cast<LONG>(endMs), data, &bytes);
    if (size) *size = bytes;
    return r;
}

int KtrInitWMA() {
    return WmaBind();
}

int KtrUnInitWMA() {
    return WmaUnbind();
}

int KtrCreateWMAStream(const WCHAR* file) {
    if (refused(file)) return 0;
    if (!HasExtension(file, "WMV") && !HasExtension(file, "ASF") && !HasExtension(file, "WMA")) return 0;
    return WmaOpenStream(file);
}

int KtrCloseWMAStream() {
    return WmaCloseStream();
}

int KtrOpenWMFFile(const WCHAR* file) {
    // The flag is tested first, so KtrSetWMFFastFB has to succeed with a nonzero value before a
    // file can be opened here.
    if (refused(file) || !wmfFastFB || !IsWindowsMediaExtension(file)) return 0;
    // One player a process: an open file is closed first.
    if (WmPlayerIsOpen()) WmPlayerClose();
    return WmPlayerOpen(file);
}

int KtrCloseWMFFile() {
    return WmPlayerClose();
}

void* KtrWMFFrame(long ms) {
    if (!wmfFastFB || ms < 0 || ms > LONG_MAX) return nullptr;
    void* frame = nullptr;
    // A negative result is the failure case and becomes null for the caller.
    if (WmPlayerGetFrameData(&frame, static_cast<LONG>(ms)) < 0) return nullptr;
    return frame;
}

// Does no drawing and reports success; painting goes through KtrWMFPaintEx, which needs a device
// context.
int KtrWMFPaint() {
    return 1;
}

int KtrWMFPaintEx(HDC dc) {
    if (!dc) return 0;
    return WmPlayerPaint(dc);
}

void KtrGetWMFInfo(void* info) {
    if (info) WmPlayerGetProperties(info);
}

int KtrSetAFSWriterFullPath(const WCHAR* file) {
    return SetAsfWriterPath(file);
}

}  // extern "C"

// The entries need not be in numeric order, as 51 stands before 50, but a new one must not reuse a
// number from this list or the player list.
KTR_ORDINAL(29, KtrSetAFSWriterFullPath);
KTR_ORDINAL(35, KtrCheckQT4FullInstalled);
KTR_ORDINAL(37, KtrDSoundTest);
KTR_ORDINAL(38, KtrGetQuickTimeVersionNO);
KTR_ORDINAL(46, KtrGetWMPVersion);
KTR_ORDINAL(47, KtrGetDXVersion);
KTR_ORDINAL(48, KtrIsMediaPlay7Installed);
KTR_ORDINAL(51, KtrSetWMFFastFB);
KTR_ORDINAL(50, KtrGetWMFInfo);
KTR_ORDINAL(52, KtrIsWMF);
KTR_ORDINAL(54, KtrGetMPEGType);
KTR_ORDINAL(60, KtrIsSoundVBR);
KTR_ORDINAL(61, KtrGetMP3Info);
