// The MP4 engine's video source.
#include "medialib/mp4_video_source.h"

#include <cstring>
#include <new>
#include <vector>

#include "medialib/surface_helpers.h"

namespace medialib {

namespace ddraw = platform::ddraw;

// Shows a file's video by decoding frames with the MP4 engine into a DirectDraw surface. While
// nFirstOpen is 0, Open just records what is wanted; otherwise it creates the manager, decoder and
// surfaces. UpdateFrame then decodes into pSurface and advances llPosition, from which
// GetVSampleTimes derives its window, and GetFrame gives out a copy of the surface. Audio is
// described but not decoded here. The factory returns null when memory runs out.
CStreamSource* CreateMp4VideoSource(const WCHAR* path) {
    return new (std::nothrow) CMp4VideoSource(path);
}

CMp4VideoSource::CMp4VideoSource(const WCHAR* file) : CVideoSource(file) {
    if (file && *file) {
        dPlaySpeed = 1.0;
        nVolume = 100;
        nBalance = 50;
    }
}

CMp4VideoSource::~CMp4VideoSource() {
    releaseEngine();
}

// Serves both the destructor and a failed Open, so it copes with any part being absent. The file
// is closed before its decoder is released, and the manager goes last because releasing the
// decoder needs it. Fields are cleared as it goes, so a second call does nothing.
void CMp4VideoSource::releaseEngine() {
    const Mp4EngineBinding& e = mp4Engine();
    if (bFileOpen && hDecoder)
        if (auto close = e.get<Mp4CloseFn>(kDecCloseFile)) close(hDecoder);
    bFileOpen = 0;
    if (hDecoder && hManager)
        if (auto release = e.get<MediaFileMgrReleaseFn>(kMgrReleaseFDecoder)) release(hManager, hDecoder);
    hDecoder = nullptr;
    if (pSurface) pSurface->Release();
    pSurface = nullptr;
    if (pSecondSurface) pSecondSurface->Release();
    pSecondSurface = nullptr;
    if (hManager)
        if (auto destroy = e.get<MediaFileMgrDestroyFn>(kMgrDestroy)) destroy(hManager);
    hManager = nullptr;
}

int CMp4VideoSource::Open(int mode, void* arg) {
    if (!LoadMp4Engine()) return 0;
    if (nFirstOpen == 0) {
        // In this mode `arg` must point to a wave format. It is copied, so the caller's record
        // need not outlive the call, and GetASampleTimes later looks at the copy.
        if (mode & kOpenAudioData) {
            const auto* format = static_cast<const WAVEFORMATEX*>(arg);
            if (!format || format->nChannels < 1) return 0;
            wfxRequested = *format;
        }
        nOpenMode = mode;
        return 1;
    }
    const Mp4EngineBinding& e = mp4Engine();
    auto create = e.get<MediaFileMgrCreateFn>(kMgrCreate);
    auto type = e.get<MediaFileMgrTypeFn>(kMgrGetType);
    auto decoderOf = e.get<MediaFileMgrGetCoderFn>(kMgrGetFDecoder);
    auto open = e.get<Mp4PathFn>(kDecOpenFile);
    auto fparam = e.get<Mp4RecordFn>(kDecGetFParam);
    auto aparam = e.get<Mp4RecordFn>(kDecGetAParam);
    auto vparam = e.get<Mp4RecordFn>(kDecGetVParam);
    auto spaces = e.get<Mp4SpacesFn>(kDecGetSupportedColorSpace);
    auto setSpace = e.get<Mp4ValueFn>(kDecSetColorSpace);
    // The chain stops at the first missing function, so the manager is created only when all the
    // needed ones exist. From here on `ok` carries any failure to the single cleanup below.
    bool ok = create && type && decoderOf && open && fparam && aparam && vparam && spaces && setSpace &&
              e.get<void*>(kDecDecodeVF) && create(&hManager) == 0 && hManager;
    if (ok) hDecoder = decoderOf(hManager, type(hManager, szFile));
    ok = ok && hDecoder && open(hDecoder, szFile) == 0;
    // Set at once, so that releaseEngine closes the file if a later step fails.
    if (ok) bFileOpen = 1;
    fileParams = {};
    // A file needs a duration above 0 and at least one of audio and video.
    ok = ok && fparam(hDecoder, &fileParams) == 0 && fileParams.durationMs > 0 &&
         (fileParams.audioPresent || fileParams.videoPresent);
    if (ok && fileParams.audioPresent) {
        audioParams = {};
        ok = aparam(hDecoder, &audioParams) == 0;
        wfxAudio.wFormatTag = static_cast<WORD>(audioParams.formatTag);
        wfxAudio.nChannels = static_cast<WORD>(audioParams.channels);
        wfxAudio.nSamplesPerSec = static_cast<WORD>(audioParams.samplesPerSec);
        wfxAudio.wBitsPerSample = static_cast<WORD>(audioParams.bitsPerSample);
        // Bytes for one sample of all channels: 16 bits and 2 channels give 4, which at 44100 Hz
        // makes 176400 bytes per second.
        wfxAudio.nBlockAlign = static_cast<WORD>(wfxAudio.wBitsPerSample * wfxAudio.nChannels / 8);
        wfxAudio.nAvgBytesPerSec = wfxAudio.nBlockAlign * wfxAudio.nSamplesPerSec;
        wfxAudio.cbSize = 0;
    } else if (ok) {
        bHasAudio = 0;
    }
    if (ok && fileParams.videoPresent) {
        videoParams = {};
        ok = vparam(hDecoder, &videoParams) == 0;
        dwBitRate = videoParams.bitRate;
        nWidth = static_cast<int>(videoParams.width);
        nHeight = static_cast<int>(videoParams.height);
        // The upper limit also keeps the decode buffer countable in a DWORD: 16384 * 16384 * 6 is
        // 1,610,612,736 bytes.
        ok = ok && nWidth > 0 && nHeight > 0 && nWidth <= 16384 && nHeight <= 16384;
        // 40 ms gives 25 frames per second. Frames longer than a second, such as 2000 ms with 0.5,
        // are treated as 20. A frame time of 0 leaves the rate as it was.
        if (ok && videoParams.frameMs > 0) {
            dFrameRate = 1000.0 / videoParams.frameMs;
            if (dFrameRate < 1.0) dFrameRate = 20.0;
        }
        DWORD supported = 0;
        // The decoder must offer this colour space before it is selected; UpdateFrame copies its
        // output unconverted into the 24-bit surfaces made below.
        ok = ok && spaces(hDecoder, &supported) == 0 && (supported & 4) && setSpace(hDecoder, 4) == 0;
        if (ok) {
            pSurface = CreateSurface(nWidth, nHeight, 24, 1);
            pSecondSurface = CreateSurface(nWidth, nHeight, 24, 1);
            ok = pSurface && pSecondSurface;
        }
    }
    // Also covers the case where just one of the two surfaces could be made: releaseEngine frees
    // whichever exists.
    if (!ok) {
        releaseEngine();
        return 0;
    }
    // The engine counts in milliseconds, the source's times in finer units; UpdateFrame divides by
    // the same factor on the way back.
    llDuration = static_cast<LONGLONG>(fileParams.durationMs) * kTimeUnitsPerMs;
    llRangeEnd = llDuration;
    llRangeStart = llPosition = 0;
    SetActiveStream(0);
    nOpenMode = 2;
    nFirstOpen = 0;
    return 1;
}

int CMp4VideoSource::UpdateFrame(LONGLONG time) {
    // A time of 0 or below means the current position, so passing 0 does not ask for the start of
    // the file.
    const LONGLONG at = (time > 0 ? time : llPosition) / kTimeUnitsPerMs;
    if (at >= static_cast<LONGLONG>(videoParams.durationMs)) return kUpdateEnd;
    auto decode = mp4Engine().get<Mp4DecodeVFn>(kDecDecodeVF);
    if (!decode || !hDecoder || !pSurface) return kUpdateFailed;
    std::vector<BYTE> buffer;
    try {
        // Six bytes per pixel is twice what a 24-bit picture needs, which leaves room for rows
        // padded to the surface's pitch.
        buffer.resize(static_cast<size_t>(nWidth) * nHeight * 6);
    } catch (const std::bad_alloc&) {
        return kUpdateFailed;
    }
    DWORD first = 0, frameMs = 0;
    if (decode(hDecoder, static_cast<DWORD>(at), buffer.data(), static_cast<DWORD>(buffer.size()), &first,
               &frameMs) != 0)
        return kUpdateFailed;
    ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (FAILED(pSurface->Lock(nullptr, &d, ddraw::DDLOCK_WAIT, nullptr))) return kUpdateFailed;
    // The pitch may exceed the width's bytes, so whole pitches are copied. With 480 rows, surface
    // row 0 takes buffer row 479. The loop's size test keeps the reads inside the buffer.
    const size_t pitch = static_cast<size_t>(d.lPitch);
    const size_t rows = d.dwHeight;
    // The decoded picture is bottom-up, its rows a pitch apart.
    for (size_t r = 0; r < rows && rows * pitch <= buffer.size(); ++r)
        std::memcpy(static_cast<BYTE*>(d.lpSurface) + r * pitch, buffer.data() + (rows - 1 - r) * pitch,
                    pitch);
    pSurface->Unlock(nullptr);
    // Moves on from the stored position by the length the engine reported, not from `time`.
    llPosition += static_cast<LONGLONG>(frameMs) * kTimeUnitsPerMs;
    return kUpdateReady;
}

// Returns 0 and leaves the outputs untouched, since this class supplies no audio data.
int CMp4VideoSource::GetAudioData(BYTE**, DWORD*, DWORD*) {
    return 0;
}

int CMp4VideoSource::ReadAudio(LONGLONG, LONGLONG, BYTE**, DWORD*) {
    return 1;
}

namespace {

// Final check of both time queries: a negative start or an end before the start turns all three
// values into -1 and the result into 0.
int checkedWindow(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    if (*start < 0 || *end < *start) {
        *start = *end = *current = -1;
        return 0;
    }
    return 1;
}

}  // namespace

// The window is one frame long from the current position: 25 frames per second give 40 ms, or
// 400,000 units. A rate of 0.01 or less gives an empty window instead of a huge or undefined
// quotient.
int CMp4VideoSource::GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    if (!start || !end || !current) return 0;
    *start = llPosition;
    *end = llPosition + (dFrameRate > 0.01 ? static_cast<LONGLONG>(1000.0 / dFrameRate * 10000) : 0);
    *current = 0;
    return checkedWindow(start, end, current);
}

int CMp4VideoSource::GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    if (!start || !end || !current) return 0;
    // With a requested format the window is fixed at 0 to 1,000,000. Without one, `*start` is an
    // input that the caller must have set.
    if (wfxRequested.nAvgBytesPerSec > 0) {
        *start = 0;
        *end = 1'000'000;
    } else {
        *end = *start + 1'000'000;
    }
    *current = 0;
    return checkedWindow(start, end, current);
}

// Gives the caller a copy, which later updates of pSurface do not change and which the caller must
// release. A result of 1 does not promise a frame: with fewer than 24 bits, or when the copy
// fails, `*frame` is not written, so set it to null first and test it.
int CMp4VideoSource::GetFrame(LONGLONG time, IDirectDrawSurface** frame) {
    Seek(time);
    SetActiveStream(0);
    UpdateFrame(time);
    int w = 0, h = 0, bits = 0;
    if (!pSurface || FAILED(GetSurfaceInfo(pSurface, &w, &h, &bits)) || w <= 0 || h <= 0) return 0;
    if (bits < 24 || !frame) return 1;
    IDirectDrawSurface* copy = CreateSurface(w, h, bits, 1);
    // A surface whose conversion failed is released here, so the caller never receives a
    // half-filled one.
    if (copy && FAILED(CopySurfaceConvert(pSurface, copy))) {
        copy->Release();
        copy = nullptr;
    }
    if (copy) *frame = copy;
    return 1;
}

}  // namespace medialib
