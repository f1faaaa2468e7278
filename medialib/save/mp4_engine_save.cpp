// The MP4 save back end of type 15, through the maker's MP4 engine: each picture converted to planar
// YUV 4:2:0 and each PCM block handed to the engine's file encoder, which writes the file.
#include <cstring>
#include <new>
#include <vector>

#include "medialib/library_state.h"
#include "medialib/mp4_engine_binding.h"
#include "medialib/platform_caps.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_output.h"
#include "medialib/surface_helpers.h"

namespace medialib {

namespace ddraw = platform::ddraw;

namespace {

// Feeds pictures and PCM to the file encoder of the loaded MP4 engine. engineBegin checks the
// engine's entry points, then creates the manager, the encoder and the file and sets the stream
// parameters. engineWriteVideo turns a picture if asked, copies it to packed BGR rows and converts
// it to planar YUV, while engineWriteAudio passes PCM on unchanged. engineEnd takes everything
// down in reverse order. The two handles belong to one save, but the turn is kept in library-wide
// variables that the latest begin decides.
struct Mp4EngineSaveState {
    Mp4Handle manager = nullptr;
    Mp4Handle encoder = nullptr;
};

// Library-wide, set by every Begin of this type.
int gMp4RotateOn = 0;
// Passed to RotateSurface for each picture, and read only while gMp4RotateOn is set.
int gMp4RotateAngle = 0;

// The entry points every save needs (the two flags are optional).
constexpr Mp4Entry kNeeded[] = {
    kMgrCreate,        kMgrDestroy,    kMgrGetType,   kMgrGetFEncoder, kMgrReleaseFEncoder,
    kEncSetFParam,     kEncCreateFile, kEncSetAParam, kEncSetVParam,   kEncGetSupportedColorSpace,
    kEncSetColorSpace, kEncEncodeVF,   kEncEncodeAF,  kEncCloseFile};

void* engineBegin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    if (!LoadMp4Engine()) return nullptr;
    const Mp4EngineBinding& e = mp4Engine();
    // Checking the needed entries here lets every later call use them without a test; the two
    // optional flags are tested where they are used.
    for (Mp4Entry n : kNeeded)
        if (!e.entries[n]) return nullptr;
    tagSAVEASSTRUCT r;
    // From here on the local record r is used, so the caller's record stays unchanged.
    if (!RecordForPart(*record, output, &r)) return nullptr;
    auto* state = new (std::nothrow) Mp4EngineSaveState;
    if (!state) {
        ReleaseMp4Engine();
        return nullptr;
    }
    // dwParam2 counts as an angle only when dwParam1 is 991.
    const bool rotate = r.dwParam1 == 991 && r.dwParam2 != 0;
    // The file length is the longer of the two streams: 5000 for video and 5200 for audio gives
    // 5200.
    Mp4FileParams file{5, r.dwVideoLength > r.dwAudioLength ? r.dwVideoLength : r.dwAudioLength, 1, 1};
    Mp4VideoParams video{};
    video.kind = 3;
    // The sides are declared as they are after the turn: for 90 degrees, 640 by 480 becomes 480
    // wide and 640 high.
    video.height = rotate ? r.wWidth : r.wHeight;
    video.width = rotate ? r.wHeight : r.wWidth;
    // The range check keeps the divisions below from dividing by zero or overflowing 32 bits. At
    // 25 pictures a second frameMs is 40 and frameUs 40000; at 29.97 they are 33 and 33366. A rate
    // outside the range gives 0 for both.
    const bool timed = r.dFrameRate >= 0.001 && r.dFrameRate <= 1e6;
    video.frameMs = timed ? static_cast<uint32_t>(1000.0 / r.dFrameRate) : 0;
    // A quality of 1000 becomes 1,024,000.
    video.bitRate = static_cast<uint32_t>(r.wQuality) * 1024;
    video.frameUs = timed ? static_cast<uint32_t>(1'000'000.0 / r.dFrameRate) : 0;
    Mp4AudioParams audio{};
    audio.kind = 5;
    // Only the sample rate comes from the record. engineWriteAudio converts nothing, so the pushed
    // PCM has to be 16-bit stereo already.
    audio.channels = 2;
    audio.samplesPerSec = r.wfxAudio.nSamplesPerSec;
    audio.bitsPerSample = 16;
    audio.blockBytes = 8136;
    audio.blockSamples = 4068;
    gMp4RotateOn = rotate ? 1 : 0;
    gMp4RotateAngle = rotate ? static_cast<int>(r.dwParam2) : 0;
    bool created = false;
    // Success with a null handle also counts as failure.
    bool ok = e.get<MediaFileMgrCreateFn>(kMgrCreate)(&state->manager) == 0 && state->manager;
    if (ok) {
        const int type = e.get<MediaFileMgrTypeFn>(kMgrGetType)(state->manager, r.szFileName);
        state->encoder = e.get<MediaFileMgrGetCoderFn>(kMgrGetFEncoder)(state->manager, type);
        ok = state->encoder != nullptr;
    }
    ok = ok && e.get<Mp4ConstRecordFn>(kEncSetFParam)(state->encoder, &file) == 0;
    ok = ok && e.get<Mp4PathFn>(kEncCreateFile)(state->encoder, r.szFileName) == 0;
    // Remembers that the file exists, so that a later failure closes it and an earlier one does
    // not try to.
    created = ok;
    ok = ok && e.get<Mp4ConstRecordFn>(kEncSetAParam)(state->encoder, &audio) == 0;
    ok = ok && e.get<Mp4ConstRecordFn>(kEncSetVParam)(state->encoder, &video) == 0;
    if (ok) {
        // The answer is a bit mask: 4 is chosen when its bit is set, otherwise 1. Starting from 0
        // means an unfilled answer leads to 1.
        DWORD spaces = 0;
        e.get<Mp4SpacesFn>(kEncGetSupportedColorSpace)(state->encoder, &spaces);
        ok = e.get<Mp4ValueFn>(kEncSetColorSpace)(state->encoder, (spaces & 4) ? 4 : 1) == 0;
    }
    if (!ok) {
        // The encoder is released through its manager, so the manager goes last.
        if (created) e.get<Mp4CloseFn>(kEncCloseFile)(state->encoder);
        if (state->encoder) e.get<MediaFileMgrReleaseFn>(kMgrReleaseFEncoder)(state->manager, state->encoder);
        if (state->manager) e.get<MediaFileMgrDestroyFn>(kMgrDestroy)(state->manager);
        delete state;
        return nullptr;
    }
    if (auto maker = e.get<Mp4ValueFn>(kEncSetLumoraFlag)) maker(state->encoder, 1);
    if (rotate || libraryState().RotateOutputFlag)
        if (auto turn = e.get<Mp4ValueFn>(kEncSetRotateFlag)) turn(state->encoder, 1);
    return state;
}

// The picture as packed bottom-up BGR rows; a picture of other than 24 bits is black.
bool bottomUpRows(ddraw::IDirectDrawSurface* surface, int width, int height, int bits,
                  std::vector<BYTE>* out) {
    const size_t row = static_cast<size_t>(width) * 3;
    try {
        // The buffer starts black, so a failed lock or an unsuitable picture still gives a usable
        // frame. Only a lack of memory returns false.
        out->assign(row * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (FAILED(surface->Lock(nullptr, &d, ddraw::DDLOCK_WAIT, nullptr))) return true;
    // Each copy reads a full packed row, so a pitch shorter than that is not read at all.
    if (bits == 24 && d.lpSurface && static_cast<size_t>(d.lPitch) >= row)
        for (int y = 0; y < height; ++y)
            std::memcpy(out->data() + static_cast<size_t>(height - 1 - y) * row,
                        static_cast<const BYTE*>(d.lpSurface) + static_cast<size_t>(y) * d.lPitch, row);
    surface->Unlock(nullptr);
    return true;
}

// Answers -1 for a missing handle or surface, 0 when no picture was encoded and 1 when one was.
// The count and the times are ignored; each call encodes at most one picture.
int engineWriteVideo(void* handle, ddraw::IDirectDrawSurface* surface, unsigned long, LONGLONG, LONGLONG) {
    auto* state = static_cast<Mp4EngineSaveState*>(handle);
    if (!state || !surface) return -1;
    ddraw::IDirectDrawSurface* turned = nullptr;
    ddraw::IDirectDrawSurface* work = surface;
    if (gMp4RotateOn) {
        // An angle that turns nothing gives no picture: it is skipped.
        turned = RotateSurface(surface, gMp4RotateAngle);
        if (!turned) return 0;
        work = turned;
    }
    int w = 0, h = 0, bits = 0;
    ddraw::IDirectDrawSurface* wide = nullptr;
    // The size is read after the turn, so the buffers below fit the turned picture.
    if (FAILED(GetSurfaceInfo(work, &w, &h, &bits)) || w <= 0 || h <= 0) {
        if (turned) turned->Release();
        return 0;
    }
    // If the 24-bit copy cannot be made, bits stays 32 and bottomUpRows yields a black picture.
    if (bits == 32 && (wide = CloneSurfaceAs(work, 24))) {
        work = wide;
        bits = 24;
    }
    std::vector<BYTE> rgb;
    const bool have = bottomUpRows(work, w, h, bits, &rgb);
    // The rows are already copied into rgb, so both temporary surfaces can go; the caller's
    // surface is not released.
    if (wide) wide->Release();
    if (turned) turned->Release();
    if (!have) return 0;
    // Rounds the width up to a multiple of 16: 100 becomes 112 and 640 stays 640.
    const int padded = (w + 15) & ~15;
    const size_t luma = static_cast<size_t>(padded) * h;
    std::vector<BYTE> yuv;
    try {
        // Luma plus two quarter-size chroma planes: 640 by 480 takes 307200 + 2 * 76800 = 460800
        // bytes.
        yuv.assign(luma + luma / 2, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    RgbToYuv420(yuv.data(), yuv.data() + luma, yuv.data() + luma + luma / 4, rgb.data(), w, h, padded);
    DWORD output = 0;
    const auto encode = mp4Engine().get<Mp4EncodeFn>(kEncEncodeVF);
    return encode(state->encoder, yuv.data(), static_cast<DWORD>(luma), &output) == 0 ? 1 : 0;
}

int engineWriteAudio(void* handle, const BYTE* data, unsigned long bytes, LONGLONG, LONGLONG) {
    auto* state = static_cast<Mp4EngineSaveState*>(handle);
    if (!state || !data) return 0;
    DWORD output = 0;
    const auto encode = mp4Engine().get<Mp4EncodeFn>(kEncEncodeAF);
    return encode(state->encoder, data, static_cast<DWORD>(bytes), &output) == 0 ? 1 : 0;
}

// The engine is released last because the functions called before it belong to it.
int engineEnd(void* handle, int) {
    auto* state = static_cast<Mp4EngineSaveState*>(handle);
    if (!state) return 0;
    const Mp4EngineBinding& e = mp4Engine();
    e.get<Mp4CloseFn>(kEncCloseFile)(state->encoder);
    e.get<MediaFileMgrReleaseFn>(kMgrReleaseFEncoder)(state->manager, state->encoder);
    e.get<MediaFileMgrDestroyFn>(kMgrDestroy)(state->manager);
    delete state;
    ReleaseMp4Engine();
    return 1;
}

}  // namespace

const SaveBackEnd kMp4EngineSaveBackEnd{engineBegin, engineWriteVideo, engineWriteAudio, engineEnd};

}  // namespace medialib
