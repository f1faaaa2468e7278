// The ASF/WMV (file type 10) and WMA (type 2) back ends: the pushed RGB24 pictures and PCM handed to
// Plimsor with their times. The writer writes the save's part file, which takes the target's name at a
// good end.
#include <cstring>
#include <new>
#include <vector>

#include "medialib/save/asf_writer_binding.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_output.h"
#include "medialib/surface_helpers.h"
#include "platform/dshow/guids.h"
#include "platform/win32/memory.h"

namespace medialib {

namespace {

namespace dshow = platform::dshow;
namespace w32 = platform::win32;

// Saves pictures and sound by driving an external writer library through the function pointers of
// asfWriterBinding. A begin function checks the needed entry points, creates the output, starts
// the writer on the part path and returns an AsfSaveState, which the write calls and asfEnd
// receive back as an opaque pointer. Video starts either from one of the writer's numbered
// profiles or from explicit WMV 9 parameters, chosen by dwParam2; sound alone uses the explicit
// form without a video part. Pictures reach the writer as bottom-up 24-bit rows, and a refused
// picture or sound buffer marks the shared SaveOutput as failed. The state must be ended exactly
// once, since asfEnd frees it.
constexpr WCHAR kWmv9ProfileName[] = u"Lumora_WMV_V9";
constexpr DWORD kWmv9Setup = 9;
constexpr LONG kPixelsPerMetre = 7874;
constexpr DWORD kDibHeaderBytes = 40;

// Lives from a successful begin to asfEnd. The writer handle is closed there, while output is only
// borrowed and is not deleted with the state.
struct AsfSaveState {
    AsfWriter writer = nullptr;
    SaveOutput* output = nullptr;
    int width = 0, height = 0;
    std::vector<BYTE> rows;  // the picture as the writer takes it, reused for every picture
};

// A DIB row: three bytes a pixel, padded to four bytes.
DWORD dibRowBytes(int width) {
    // Width 5 gives 15 bytes of pixels and a row of 16: (15 + 3) & ~3.
    return (static_cast<DWORD>(width) * 3 + 3) & ~DWORD{3};
}

// The result points into r.wfxAudio rather than holding a copy, so r must outlive every use of the
// type.
WM_MEDIA_TYPE audioType(tagSAVEASSTRUCT& r) {
    WM_MEDIA_TYPE t{};
    t.majortype = dshow::MEDIATYPE_Audio;
    t.subtype = dshow::MEDIASUBTYPE_PCM;
    t.bFixedSizeSamples = TRUE;
    t.bTemporalCompression = FALSE;
    t.lSampleSize = r.wfxAudio.nBlockAlign;
    t.formattype = dshow::FORMAT_WaveFormatEx;
    // The cbSize bytes that follow the basic structure count as part of the format block.
    t.cbFormat = sizeof(dshow::WAVEFORMATEX) + r.wfxAudio.cbSize;
    t.pbFormat = reinterpret_cast<BYTE*>(&r.wfxAudio);
    return t;
}

// As with audioType, the format pointer refers to the caller's structure, which must stay alive
// while the type is used.
WM_MEDIA_TYPE videoType(dshow::VIDEOINFOHEADER& info) {
    WM_MEDIA_TYPE t{};
    t.majortype = dshow::MEDIATYPE_Video;
    t.subtype = dshow::MEDIASUBTYPE_RGB24;
    t.bFixedSizeSamples = TRUE;
    t.bTemporalCompression = FALSE;
    t.formattype = dshow::FORMAT_VideoInfo;
    t.cbFormat = sizeof info;
    t.pbFormat = reinterpret_cast<BYTE*>(&info);
    return t;
}

void setPictureHeader(dshow::VIDEOINFOHEADER& info, int w, int h) {
    info.rcSource = RECT{0, 0, w, h};
    info.rcTarget = info.rcSource;
    info.bmiHeader.biSize = kDibHeaderBytes;
    info.bmiHeader.biWidth = w;
    // A positive height declares bottom-up rows, the order in which asfWriteVideo sends them.
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = 0;  // BI_RGB
}

// Repeats the PCM format's fields and adds the coded rate. bitRate is in bits a second; the
// callers multiply their kilobit values by 1000.
AsfAudioParams audioParams(const tagSAVEASSTRUCT& r, DWORD bitRate) {
    AsfAudioParams a{};
    a.dwSize = sizeof a;
    a.dwKind = kAsfAudioKind;
    a.wFormatTag = r.wfxAudio.wFormatTag;
    a.nChannels = r.wfxAudio.nChannels;
    a.nSamplesPerSec = r.wfxAudio.nSamplesPerSec;
    a.nAvgBytesPerSec = r.wfxAudio.nAvgBytesPerSec;
    a.nBlockAlign = r.wfxAudio.nBlockAlign;
    a.wBitsPerSample = r.wfxAudio.wBitsPerSample;
    a.dwBitRate = bitRate;
    return a;
}

void copyPath(WCHAR* out, const std::u16string& path) {
    // At most 259 characters are copied, which leaves room for the terminator in a 260-character
    // field; a longer path is cut.
    const size_t n = path.size() < 259 ? path.size() : 259;
    std::memcpy(out, path.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

// Starts the writer with the profile numbered wSubType. Returns null when the profile count is
// unavailable or the number is out of range.
AsfWriter startProfile(tagSAVEASSTRUCT& r) {
    const AsfWriterBinding& b = asfWriterBinding();
    const int count = b.pAsfGetProfileCountForWMV ? b.pAsfGetProfileCountForWMV() : 0;
    if (count <= 0 || r.wSubType >= static_cast<unsigned>(count)) return nullptr;
    const int w = r.wWidth, h = r.wHeight;
    const double f = r.dFrameRate;
    dshow::VIDEOINFOHEADER info{};
    setPictureHeader(info, w, h);
    // The uncompressed rate: 320 x 240 at 25 pictures a second is 320 * 240 * 25 * 24 = 46,080,000
    // bits.
    info.dwBitRate = static_cast<DWORD>(static_cast<long long>(w * h * f * 24.0));
    // In units of 100 ns: 25 pictures a second give 400,000, and 30 give 333,333 after truncation.
    info.AvgTimePerFrame = static_cast<LONGLONG>(10'000'000 / f);
    info.bmiHeader.biSizeImage = dibRowBytes(w) * static_cast<DWORD>(h);
    info.bmiHeader.biXPelsPerMeter = kPixelsPerMetre;
    info.bmiHeader.biYPelsPerMeter = kPixelsPerMetre;
    WM_MEDIA_TYPE audio = audioType(r), video = videoType(info);
    return b.pSaveAsfStart2(&r, r.wSubType, &audio, &video, 0);
}

AsfWriter startWmv9(tagSAVEASSTRUCT& r) {
    const AsfWriterBinding& b = asfWriterBinding();
    AsfStartParams params{};
    params.dwSize = sizeof params;
    std::memcpy(params.szFileName, r.szFileName, sizeof params.szFileName);
    tagASF_TEXTINFO& texts = AsfTextStore();
    // The text store is shared, so the old description is wiped before the profile name goes in.
    // The name stays there after this call.
    std::memset(texts.szText[kAsfDescription], 0, sizeof texts.szText[kAsfDescription]);
    std::memcpy(texts.szText[kAsfDescription], kWmv9ProfileName, sizeof kWmv9ProfileName);
    // dwParam1 is the sound rate in kilobits; zero selects the default rate.
    AsfAudioParams a = audioParams(r, r.dwParam1 ? r.dwParam1 * 1000 : kAsfDefaultAudioBitRate);
    AsfVideoParams v{};
    v.dwSize = sizeof v;
    v.dwKind = kAsfVideoKind;
    v.dwWidth = r.wWidth;
    v.dwHeight = r.wHeight;
    v.dFrameRate = r.dFrameRate;
    // For this setup wQuality carries the video rate in kilobits, so 500 becomes 500,000 bits a
    // second.
    v.dwBitRate = DWORD{r.wQuality} * 1000;
    dshow::VIDEOINFOHEADER info{};
    setPictureHeader(info, r.wWidth, r.wHeight);
    info.dwBitRate = static_cast<DWORD>(r.wWidth) * r.wHeight * 3 / 2;
    WM_MEDIA_TYPE audio = audioType(r), video = videoType(info);
    // The parameter block only points at locals of this function, so they have to remain in scope
    // until pSaveAsfStart3 returns.
    params.pAudioType = &audio;
    params.pVideoType = &video;
    params.pAudio = &a;
    params.pVideo = &v;
    params.pTextInfo = &texts;
    return b.pSaveAsfStart3(&params);
}

// The writer writes into the part file, named in a copy of the record.
void* begin(tagSAVEASSTRUCT* record, SaveOutput* output, bool video) {
    // The output must be created before it is handed over and before the writer is given its path.
    if (!record || !output || !output->create()) return nullptr;
    output->handOver();
    // Working on a copy leaves the caller's record with the target's name while the writer sees
    // the part path.
    tagSAVEASSTRUCT r = *record;
    copyPath(r.szFileName, output->partPath());
    AsfWriter writer = nullptr;
    const AsfWriterBinding& b = asfWriterBinding();
    if (!video) {
        if (!b.pSaveAsfStart3) return nullptr;
        AsfStartParams params{};
        params.dwSize = sizeof params;
        std::memcpy(params.szFileName, r.szFileName, sizeof params.szFileName);
        // In a sound-only save wQuality is the audio rate in kilobits; in the WMV 9 setup that
        // comes from dwParam1 instead.
        AsfAudioParams a = audioParams(r, DWORD{r.wQuality} * 1000);
        WM_MEDIA_TYPE audio = audioType(r);
        params.pAudioType = &audio;
        params.pAudio = &a;
        params.pTextInfo = &AsfTextStore();
        writer = b.pSaveAsfStart3(&params);
    } else {
        writer = r.dwParam2 == kWmv9Setup ? startWmv9(r) : startProfile(r);
    }
    if (!writer) return nullptr;
    auto* s = new (std::nothrow) AsfSaveState;
    if (!s) {
        // No state exists to carry the writer to asfEnd, so it has to be ended here.
        b.pSaveAsfEnd2(writer);
        return nullptr;
    }
    s->writer = writer;
    s->output = output;
    s->width = record->wWidth;
    s->height = record->wHeight;
    return s;
}

void* asfBegin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    if (!record) return nullptr;
    const AsfWriterBinding& b = asfWriterBinding();
    if (!AsfWriterLoad()) return nullptr;
    // Each setup needs a different start function. It is checked before begin, so a missing one
    // creates no part file.
    if (record->dwParam2 == kWmv9Setup ? !b.pSaveAsfStart3 : !b.pSaveAsfStart2) return nullptr;
    return begin(record, output, true);
}

// A WMA save needs the writer bound already (a profile query or KtrInitProfile).
void* wmaBegin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    if (!record || !asfWriterBinding().module) return nullptr;
    return begin(record, output, false);
}

// Sends one picture count times at evenly spaced times and returns how many were accepted. A
// matching 24-bit surface is copied directly; otherwise, or if it cannot be locked, the picture
// goes through SurfaceToDib.
int asfWriteVideo(void* state, platform::ddraw::IDirectDrawSurface* surface, unsigned long count,
                  LONGLONG start, LONGLONG duration) {
    auto* s = static_cast<AsfSaveState*>(state);
    const AsfWriterBinding& b = asfWriterBinding();
    if (!s || !b.module || !b.pSaveAsfUpdateVideo2 || !surface) return 0;
    // The rows as a DIB holds them, each padded to four bytes.
    const DWORD bytes = dibRowBytes(s->width) * static_cast<DWORD>(s->height);
    auto send = [&](const BYTE* rows) {
        unsigned long written = 0;
        // With start 1000, duration 400,000 and count 3 the times are 1000, 401,000 and 801,000.
        LONGLONG time = start;
        for (; written < count; ++written, time += duration)
            if (!b.pSaveAsfUpdateVideo2(s->writer, rows, bytes, time)) break;
        // A refused picture is lost: the save cannot end with a complete file.
        if (written < count) s->output->fail();
        return static_cast<int>(written);
    };
    // A 24-bit surface of the save's size is turned bottom-up into the reused rows.
    int w = 0, h = 0, bits = 0;
    if (SUCCEEDED(GetSurfaceInfo(surface, &w, &h, &bits)) && bits == 24 && w == s->width && h == s->height) {
        platform::ddraw::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        if (SUCCEEDED(surface->Lock(
                nullptr, &d, platform::ddraw::DDLOCK_READONLY | platform::ddraw::DDLOCK_WAIT, nullptr))) {
            const size_t row = dibRowBytes(w);
            s->rows.resize(bytes);  // the padding, never written, stays zero
            for (int y = 0; y < h; ++y)
                std::memcpy(&s->rows[row * static_cast<size_t>(h - 1 - y)],
                            static_cast<const BYTE*>(d.lpSurface) + static_cast<size_t>(y) * d.lPitch,
                            static_cast<size_t>(w) * 3);
            // The rows are already copied, so the surface is not held locked while the writer
            // works.
            surface->Unlock(nullptr);
            return send(s->rows.data());
        }
    }
    HGLOBAL dib = SurfaceToDib(surface);
    if (!dib) return 0;
    auto* p = static_cast<const BYTE*>(w32::GlobalLock(dib));
    int written = 0;
    platform::gdi::BITMAPINFOHEADER head{};
    if (p) std::memcpy(&head, p, sizeof head);
    // Only a 24-bit picture of the save's size can be read as the writer's rows.
    if (p && head.biBitCount == 24 && head.biWidth == s->width && head.biHeight == s->height)
        written = send(p + head.biSize);
    // The block is unlocked and freed only after send has finished reading from it.
    if (p) w32::GlobalUnlock(dib);
    w32::GlobalFree(dib);
    return written;
}

// Passes the sound on with its start time; the duration is not used. A zero result from the writer
// also marks the output as failed, so the loss is known at the end of the save.
int asfWriteAudio(void* state, const BYTE* data, unsigned long bytes, LONGLONG start, LONGLONG) {
    auto* s = static_cast<AsfSaveState*>(state);
    const AsfWriterBinding& b = asfWriterBinding();
    if (!s || !b.pSaveAsfUpdateAudio2) return 0;
    const int r = b.pSaveAsfUpdateAudio2(s->writer, data, static_cast<DWORD>(bytes), start);
    if (!r) s->output->fail();
    return r;
}

int asfEnd(void* state, int) {
    auto* s = static_cast<AsfSaveState*>(state);
    if (!s) return 0;
    const AsfWriterBinding& b = asfWriterBinding();
    // The writer's own result is returned, and the state is deleted whatever that result is.
    const int r = b.pSaveAsfEnd2 ? b.pSaveAsfEnd2(s->writer) : 0;
    delete s;
    return r;
}

}  // namespace

const SaveBackEnd kAsfSaveBackEnd{asfBegin, asfWriteVideo, asfWriteAudio, asfEnd};
// The null entry means a sound-only save takes no pictures. Sound and ending are shared with the
// video back end.
const SaveBackEnd kWmaSaveBackEnd{wmaBegin, nullptr, asfWriteAudio, asfEnd};

}  // namespace medialib
