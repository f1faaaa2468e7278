// KtrConvertMedia: one clip of a video file, between optional lead-in and tail pictures, into a new
// video file; and the joined conversions of several files' ranges.
#include <cstring>
#include <memory>

#include "medialib/codec_sniff.h"
#include "medialib/convert/convert_common.h"
#include "medialib/convert/convert_pump.h"
#include "medialib/convert/convert_rules.h"
#include "medialib/dib_helpers.h"
#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/media_type_detect.h"
#include "medialib/mp4_engine_binding.h"
#include "medialib/ordinals.h"
#include "medialib/picture_ratio.h"
#include "medialib/platform_caps.h"
#include "medialib/save/mpeg_save.h"
#include "medialib/surface_helpers.h"
#include "medialib/trace.h"
#include "platform/win32/memory.h"

using namespace medialib;

namespace {

constexpr size_t kMaxTargetPath = 256;

// AvoidQtAudio is 0 for the call and 1 again on every return.
struct QtAudioScope {
    // Each export declares this first, so the destructor runs after the streams and surfaces are
    // gone and the flag stays 0 while they close. It leaves 1 whatever the flag held before.
    QtAudioScope() { libraryState().AvoidQtAudio = 0; }
    ~QtAudioScope() { libraryState().AvoidQtAudio = 1; }
};

struct SurfaceRef {
    IDirectDrawSurface* s = nullptr;
    ~SurfaceRef() { reset(); }
    void reset() {
        if (s) s->Release();
        s = nullptr;
    }
};

// The MP4 engine's rotation answer for a file; 0 when the engine or the file cannot be had.
int engineRotation(const WCHAR* path) {
    if (!LoadMp4Engine()) return 0;
    const Mp4EngineBinding& e = mp4Engine();
    auto create = e.get<MediaFileMgrCreateFn>(kMgrCreate);
    auto destroy = e.get<MediaFileMgrDestroyFn>(kMgrDestroy);
    auto type = e.get<MediaFileMgrTypeFn>(kMgrGetType);
    auto decoderOf = e.get<MediaFileMgrGetCoderFn>(kMgrGetFDecoder);
    auto release = e.get<MediaFileMgrReleaseFn>(kMgrReleaseFDecoder);
    auto open = e.get<Mp4PathFn>(kDecOpenFile);
    auto close = e.get<Mp4CloseFn>(kDecCloseFile);
    auto rotation = e.get<Mp4CloseFn>(kDecGetRotateFlag);
    if (!create || !destroy || !type || !decoderOf || !release || !open || !close || !rotation) return 0;
    Mp4Handle manager = nullptr;
    if (create(&manager) != 0 || !manager) return 0;
    int flag = 0;
    // Each cleanup call matches a step that worked: close after open gave 0, release once there is
    // a decoder, destroy once there is a manager. A failure on the way leaves `flag` at 0.
    if (Mp4Handle decoder = decoderOf(manager, type(manager, path))) {
        if (open(decoder, path) == 0) {
            flag = rotation(decoder);
            close(decoder);
        }
        release(manager, decoder);
    }
    destroy(manager);
    return flag;
}

// The black picture of a source whose video has no usable frame duration.
IDirectDrawSurface* blackPicture(int width, int height) {
    HGLOBAL dib = DibCreate(width, height, 0, 0);
    if (!dib) return nullptr;
    IDirectDrawSurface* s = DibToSurface(dib, 24);
    platform::win32::GlobalFree(dib);
    return s;
}

// The display aspect of the source, kept for the library.
void sourceAspect(int width, int height, int* x, int* y) {
    LibraryState& lib = libraryState();
    // Stored values of 1 or more win, and the width and height are then not looked at. Otherwise
    // the reduced picture size is stored, so 1280 by 720 is kept as 16:9, and a size that gives no
    // positive ratio becomes 4:3.
    if (lib.StreamAspectX < 1 || lib.StreamAspectY < 1) {
        int ax = width, ay = height;
        if (ReduceAspectRatio(&ax, &ay) && ax > 0 && ay > 0)
            lib.StreamAspectX = ax, lib.StreamAspectY = ay;
        else
            lib.StreamAspectX = 4, lib.StreamAspectY = 3;
    }
    *x = lib.StreamAspectX;
    *y = lib.StreamAspectY;
}

bool hasSound(const platform::dshow::WAVEFORMATEX& f) {
    return f.nChannels > 0 && f.nSamplesPerSec > 0;
}

// The pump takes the audio of such a source in the order it comes, without comparing sample times
// to the output. An avi is looked into only after its extension matched.
bool sequentialSource(const WCHAR* path) {
    return HasExtension(path, u"mov") || (HasExtension(path, u"avi") && IsRdcMjpgAvi(path));
}

// Opens the source for frames and audio (an mpg file for audio alone, with the black picture when its
// video has no frame duration). A ConvertResult.
int openSource(CVideoSource* v, const WCHAR* path, platform::dshow::WAVEFORMATEX* format, SurfaceRef* black) {
    // The second try is for mpg alone and opens the audio. A black picture is made only if the
    // library's last error is then the absent frame duration; with another last error the open
    // counts as good and `black` stays empty.
    if (v->Open(10, format)) return CONVERT_OK;
    if (!HasExtension(path, u"mpg") || !v->Open(kOpenAudioData, format)) return CONVERT_SOURCE_UNREADABLE;
    if (libraryState().LastError == KTR_ERROR_NO_FRAME_DURATION) {
        black->reset();
        black->s = blackPicture(v->nWidth, v->nHeight);
        if (!black->s) return CONVERT_NO_BLACK_PICTURE;
    }
    return CONVERT_OK;
}

// Ends the save (only a complete conversion leaves a file under the target's name) and gives the result.
int finish(void* save, PumpEnd end) {
    // The save is ended on each path here, so the caller must not touch it afterwards. When the
    // pump ended normally but the save did not close well, the disk flag alone chooses between the
    // disk-full and the cancelled result.
    if (end != PumpEnd::Normal) {
        EndConvertSave(save, false);
        return end == PumpEnd::Cancel ? CONVERT_CANCELLED : CONVERT_DISK_FULL;
    }
    int diskFull = 0;
    if (EndSaveReportingDisk(save, &diskFull)) return CONVERT_OK;
    return diskFull ? CONVERT_DISK_FULL : CONVERT_CANCELLED;
}

}  // namespace

extern "C" {

int KtrConvertMedia(tagCONVERT_SOURCE* source, tagSAVEASSTRUCT* target, SaveProgressProc callback,
                    long user) {
    QtAudioScope qt;
    LibraryState& lib = libraryState();
    if (!lib.DirectDrawObject) return CONVERT_NOT_INITIALIZED;
    if (!source || !target || !target->szFileName[0]) return CONVERT_BAD_ARGUMENTS;
    if (BoundedLength(target->szFileName, kMaxTargetPath) > kMaxTargetPath) return CONVERT_SAVE_REFUSED;
    if (!source->hHeadPicture && !source->hTailPicture && !source->szFileName[0])
        return CONVERT_BAD_ARGUMENTS;
    // A length without its picture is dropped, so it adds nothing to the total below and the pump
    // does not run through a lead-in or tail it has no picture for.
    if (!source->hHeadPicture) source->lHeadLength = 0;
    if (!source->hTailPicture) source->lTailLength = 0;
    if (!source->szFileName[0]) source->lStartTime = source->lEndTime = 0;
    CompleteConvertTarget(target);
    if (target->wFileType == 11) {
        int major = 0, minor = 0;
        if (!KtrGetQuickTimeVersionNO(&major, &minor) || major < 4) return CONVERT_NO_QUICKTIME;
    }
    const bool rotationMarker = target->dwParam1 == 991;
    if (rotationMarker && target->dwParam2 != 0 && target->dwParam2 != 90 && target->dwParam2 != 270)
        return CONVERT_BAD_ARGUMENTS;
    if (!IsVideoExtension(source->szFileName) || !IsVideoExtension(target->szFileName))
        return CONVERT_BAD_ARGUMENTS;
    tagSAVEASSTRUCT job = *target;
    if (job.dFrameRate < 0.99) job.dFrameRate = 25.0;
    TraceMessage("Convert 1");

    ConvertStream stream(source->szFileName);
    // Telling a DivX or XviD source apart needs the splitter's format names, which no graph here gives.
    if (!stream) return CONVERT_NO_SOURCE;
    tagSTREAM_INFO info;
    // `info` zeroes the record before reading, so fields that were not filled are 0, and a zero
    // width, height or video length ends in the empty-source return below.
    stream.info(&info);
    auto* v = isVideoSource(stream.source()) ? static_cast<CVideoSource*>(stream.source()) : nullptr;
    const bool matched = IsMatchedConvert(job);
    platform::dshow::WAVEFORMATEX sourceAudio{};
    std::memcpy(&sourceAudio, info.wfxAudio, sizeof sourceAudio);
    if (matched) {
        job.dFrameRate = MatchedFrameRate(info.dFrameRate, job.dFrameRate, job.wFileType, target->dFrameRate);
        const int engines = CheckEncoders(job.wFileType, job.szAudioCompressor, job.szVideoCompressor);
        if (engines == -11) return CONVERT_NO_AUDIO_ENCODER;
        if (engines == -12) return CONVERT_NO_VIDEO_ENCODER;
    } else if (job.wFileType == 15 && job.wfxAudio.nSamplesPerSec > sourceAudio.nSamplesPerSec &&
               sourceAudio.nSamplesPerSec > 0) {
        // A target rate above the source's is replaced by a step taken from the source's, and the
        // dependent fields are worked out again. At 16 bits and 2 channels a block is 16 / 8 * 2 =
        // 4 bytes, and a step of 22050 gives 88200 bytes a second. A source rate of 0 skips this,
        // since there is nothing to compare with.
        job.wfxAudio.nSamplesPerSec = RateLadder(sourceAudio.nSamplesPerSec);
        job.wfxAudio.nBlockAlign =
            static_cast<WORD>(job.wfxAudio.wBitsPerSample / 8 * job.wfxAudio.nChannels);
        job.wfxAudio.nAvgBytesPerSec = job.wfxAudio.nBlockAlign * job.wfxAudio.nSamplesPerSec;
    }
    TraceMessage("Convert 2");
    if (!v || info.wWidth == 0 || info.wHeight == 0 || info.dwVideoLengthMs == 0) return CONVERT_EMPTY_SOURCE;
    const int sw = info.wWidth, sh = info.wHeight;
    // Both sides must reach the source's size before either is changed: a 1280 by 720 target for a
    // 640 by 480 source becomes 640 by 480, but 1280 by 360 stays. The caller's structure is
    // written, because ConvertOutputSize is given that one and not `job`.
    if ((lib.SaveModeValue == 12 || lib.SaveModeValue == 13 || lib.SaveModeValue == 14) &&
        target->wWidth >= sw && target->wHeight >= sh) {
        target->wWidth = static_cast<WORD>(sw);
        target->wHeight = static_cast<WORD>(sh);
    }
    // Type 15 asks the MP4 engine. Type 9 takes 1 for a marked turn of 90 or 270 and otherwise
    // looks for a tag in the source, a marked turn of 0 included. For other types the library's
    // flag keeps its earlier value.
    if (job.wFileType == 15)
        lib.RotateOutputFlag = engineRotation(source->szFileName);
    else if (job.wFileType == 9)
        lib.RotateOutputFlag = rotationMarker && job.dwParam2 != 0 ? 1 : HasRotateTag(source->szFileName);
    TraceMessage("Convert 3");
    unsigned long mpegType = 0;
    KtrGetMPEGType(source->szFileName, &mpegType);
    int w = 0, h = 0;
    if (!ConvertOutputSize(target, sw, sh, mpegType == 2, &w, &h)) return CONVERT_CANCELLED;
    if (job.wFileType != 14) job.wWidth = static_cast<WORD>(w), job.wHeight = static_cast<WORD>(h);
    TraceMessage("Convert 4");
    int ax = 4, ay = 3;
    sourceAspect(sw, sh, &ax, &ay);
    int jw = job.wWidth, jh = job.wHeight;
    const PictureRect rect = ConvertPictureRect(&jw, &jh, ax, ay, matched);
    job.wWidth = static_cast<WORD>(jw), job.wHeight = static_cast<WORD>(jh);
    const bool mono = job.wfxAudio.nChannels == 1;
    // The source is opened in stereo even for a mono target, and the pump folds it to one channel
    // later. At 44100 Hz and 16 bits this turns 88200 bytes a second and a block of 2 into 176400
    // and 4.
    if (mono) {
        job.wfxAudio.nChannels = 2;
        job.wfxAudio.nAvgBytesPerSec *= 2;
        job.wfxAudio.nBlockAlign = static_cast<WORD>(job.wfxAudio.nBlockAlign * 2);
    }
    if (source->lEndTime == 0) source->lEndTime = static_cast<LONG>(info.dwVideoLengthMs);
    // A head of 2000 ms, a clip from 5000 to 15000 and a tail of 1000 give 2000 + 15000 - 5000 +
    // 1000 = 13000 ms. The sum is made in 64 bits, so large LONG values do not overflow before the
    // test below.
    const LONGLONG total =
        LONGLONG{source->lHeadLength} + source->lEndTime - source->lStartTime + source->lTailLength;
    if (total <= 0) return CONVERT_CANCELLED;
    job.dwVideoLength = job.dwAudioLength = static_cast<DWORD>(total);
    SurfaceRef black;
    if (const int opened = openSource(v, source->szFileName, &job.wfxAudio, &black)) return opened;
    // A source without sound gives a target without sound (the types that must carry sound get
    // silence from the save); its audio stream would never deliver and the pump would wait on it.
    const bool sourceSound = hasSound(sourceAudio) && v->bHasAudio;
    if (!sourceSound) job.dwAudioLength = 0;
    TraceMessage("C_Init done!");
    KtrSetStreamBound(stream.handle(), source->lStartTime, source->lEndTime, 1);
    TraceMessage("C_Set B done!");
    const bool unseekable =
        (HasExtension(source->szFileName, u"asf") || HasExtension(source->szFileName, u"wmv")) &&
        !KtrWMFSeekable(source->szFileName);
    TraceMessage("C_WMF done!");
    // A source that cannot be sought is started 4 seconds early, but not before 0, and the pump
    // reads forward to the start. A start of 10000 ms seeks to 6000, one of 3000 to 0.
    const LONGLONG seekMs =
        unseekable ? std::max<LONGLONG>(0, source->lStartTime - 4000) : source->lStartTime;
    v->Seek(seekMs * kTimeUnitsPerMs);
    if (!unseekable) TraceMessage("C_ST done!");
    v->SetState(0);
    TraceMessage("C_PA done!");
    // Undoes the doubling before the save and the pump see the format: the source was opened for
    // stereo, while the save is set up for mono. The pump's 100 ms amounts and its silence are
    // counted in this format too.
    if (mono) {
        job.wfxAudio.nChannels = 1;
        job.wfxAudio.nAvgBytesPerSec /= 2;
        job.wfxAudio.nBlockAlign = static_cast<WORD>(job.wfxAudio.nBlockAlign / 2);
    }
    void* save = KtrSaveStart(&job);
    if (!save) {
        TraceMessage("Please check up your engines!!!");
        return CONVERT_SAVE_REFUSED;
    }
    TraceMessage("C_SaveS done!");
    const LONGLONG fd = static_cast<LONGLONG>(kTimeUnitsPerSecond / job.dFrameRate);
    std::unique_ptr<Mp4AudioAccumulator> accumulator;
    if (job.wFileType == 15) accumulator = std::make_unique<Mp4AudioAccumulator>(save, &KtrSaveUpdateAudio);
    if (!matched) {
        uint64_t free = 0;
        if (!HasFreeDiskSpace(target->szFileName, &free)) {
            EndConvertSave(save, false);
            return CONVERT_DISK_FULL;
        }
    }
    // The job only borrows its pointers. The surface, the accumulator and the stream are locals of
    // this function, and RunPump finishes before they go.
    PumpJob pump;
    pump.save = save;
    pump.source = v;
    pump.target = target->szFileName;
    pump.head = source->hHeadPicture;
    pump.tail = source->hTailPicture;
    pump.headMs = source->lHeadLength;
    pump.tailMs = source->lTailLength;
    pump.startMs = source->lStartTime;
    pump.endMs = source->lEndTime;
    pump.totalMs = total;
    pump.width = job.wWidth;
    pump.height = job.wHeight;
    pump.rect = rect;
    pump.frameDuration = fd;
    pump.audio = job.wfxAudio;
    pump.monoFold = mono;
    pump.sourceSound = sourceSound;
    pump.unseekableWm = unseekable;
    pump.sequential = sequentialSource(source->szFileName);
    pump.black = black.s;
    pump.accumulator = accumulator.get();
    pump.callback = callback;
    pump.user = user;
    const PumpEnd end = RunPump(pump);
    TraceMessage("Convert 5");
    // What is left for the engine is padded to a whole block and written.
    if (accumulator && end == PumpEnd::Normal) accumulator->flush(job.wfxAudio.wBitsPerSample == 8 ? 128 : 0);
    // Must follow the flush, because the accumulator still writes to the save that is ended here.
    // After a cancel or a full disk nothing is flushed, since the file is abandoned anyway.
    const int result = finish(save, end);
    TraceMessage("Save End");
    stream.close();
    TraceMessage("Release all");
    return result;
}

int KtrConvertMediaEX(tagCONVERT_ITEM* list, tagSAVEASSTRUCT* target, SaveProgressProc callback, long user) {
    QtAudioScope qt;
    if (!target || !target->szFileName[0] || !list) return CONVERT_BAD_ARGUMENTS;
    if (BoundedLength(target->szFileName, kMaxTargetPath) > kMaxTargetPath) return CONVERT_SAVE_REFUSED;
    if (!IsVideoExtension(target->szFileName)) return CONVERT_BAD_ARGUMENTS;
    // All names are checked before a stream is opened or the save begins, so a wrong one late in
    // the list costs little and leaves no file.
    for (tagCONVERT_ITEM* i = list; i; i = i->pNext)
        if (!IsVideoExtension(i->szFileName)) return CONVERT_BAD_ARGUMENTS;
    tagSAVEASSTRUCT job = *target;
    // A rate of 0 or less has no frame duration: the usual 25.
    if (!(job.dFrameRate > 0)) job.dFrameRate = 25.0;
    LONGLONG total = 0;
    int lastW = 0, lastH = 0;
    for (tagCONVERT_ITEM* i = list; i; i = i->pNext) {
        ConvertStream stream(i->szFileName);
        if (!stream) return CONVERT_NO_SOURCE;
        tagSTREAM_INFO info;
        stream.info(&info);
        lastW = info.wWidth, lastH = info.wHeight;
        const LONGLONG d = LONGLONG{info.dwVideoLengthMs} * kTimeUnitsPerMs;
        // The corrected ranges are written back into the caller's list, and the second pass below
        // reads them from there. Without this the total would be counted from other ranges than
        // those converted.
        for (tagCONVERT_SEGMENT* s = i->pSegments; s; s = s->pNext) {
            SegmentRange r{s->llStart, s->llEnd};
            total += NormalizeVideoSegment(&r, d);
            s->llStart = r.start, s->llEnd = r.end;
        }
    }
    if (total <= 0) return CONVERT_CANCELLED;
    if (job.wWidth < 1 || job.wHeight < 1)
        job.wWidth = static_cast<WORD>(lastW), job.wHeight = static_cast<WORD>(lastH);
    job.dwVideoLength = job.dwAudioLength = static_cast<DWORD>(total);
    const bool mono = job.wfxAudio.nChannels == 1;
    platform::dshow::WAVEFORMATEX openFormat = job.wfxAudio;
    if (mono) {
        openFormat.nChannels = 2;
        openFormat.nAvgBytesPerSec *= 2;
        openFormat.nBlockAlign = static_cast<WORD>(openFormat.nBlockAlign * 2);
    }
    // One save takes all segments, so a return from here on must go through EndConvertSave or
    // finish; the loops therefore set `failure` and break.
    void* save = KtrSaveStart(&job);
    if (!save) return CONVERT_SAVE_REFUSED;
    const LONGLONG fd = static_cast<LONGLONG>(kTimeUnitsPerSecond / job.dFrameRate);
    int lastPercent = -1;
    SurfaceRef black;
    PumpEnd end = PumpEnd::Normal;
    int failure = CONVERT_OK;
    for (tagCONVERT_ITEM* i = list; i && end == PumpEnd::Normal && !failure; i = i->pNext) {
        const bool sequential = sequentialSource(i->szFileName);
        for (tagCONVERT_SEGMENT* s = i->pSegments; s && end == PumpEnd::Normal && !failure; s = s->pNext) {
            // Each segment opens its file anew, so two segments of the same file share no stream
            // handle. The stream closes at the end of the turn, which is after its pump has
            // finished.
            ConvertStream stream(i->szFileName);
            tagSTREAM_INFO info;
            auto* v = stream && stream.info(&info) && isVideoSource(stream.source())
                          ? static_cast<CVideoSource*>(stream.source())
                          : nullptr;
            if (!v) {
                failure = CONVERT_NO_SOURCE;
                break;
            }
            int ax = 4, ay = 3;
            sourceAspect(info.wWidth, info.wHeight, &ax, &ay);
            const PictureRect rect = JoinPictureRect(job.wWidth, job.wHeight, ax, ay);
            // A black picture belongs to one segment. Left in place, it would replace the pictures
            // of a following source that opens normally.
            black.reset();
            platform::dshow::WAVEFORMATEX f = openFormat;
            if (v->Open(10, &f)) {
            } else if (!HasExtension(i->szFileName, u"mpg") || !v->Open(kOpenAudioData, &f)) {
                failure = CONVERT_SOURCE_UNREADABLE;
                break;
            } else if (libraryState().LastError == KTR_ERROR_NO_FRAME_DURATION) {
                black.s = blackPicture(v->nWidth, v->nHeight);
                if (!black.s) {
                    failure = CONVERT_NO_BLACK_PICTURE;
                    break;
                }
            }
            KtrSetStreamBound(stream.handle(), static_cast<int>(s->llStart / kTimeUnitsPerMs),
                              static_cast<int>(s->llEnd / kTimeUnitsPerMs), 1);
            v->Seek(s->llStart);
            v->SetState(0);
            LONGLONG a = 0, b = 0, c = 0;
            v->GetVSampleTimes(&a, &b, &c);
            PumpJob pump;
            pump.save = save;
            pump.source = v;
            pump.target = target->szFileName;
            pump.startMs = s->llStart / kTimeUnitsPerMs;
            pump.endMs = s->llEnd / kTimeUnitsPerMs;
            pump.totalMs = total;
            pump.width = job.wWidth;
            pump.height = job.wHeight;
            pump.rect = rect;
            pump.frameDuration = fd;
            pump.audio = job.wfxAudio;
            pump.monoFold = mono;
            platform::dshow::WAVEFORMATEX sound{};
            std::memcpy(&sound, info.wfxAudio, sizeof sound);
            pump.sourceSound = hasSound(sound) && v->bHasAudio;
            pump.sequential = sequential;
            pump.black = black.s;
            pump.callback = callback;
            pump.user = user;
            // In joined mode the pump measures from the save's present times instead of from 0. If
            // the save holds 8000 ms of video when a segment begins, a saved time of 8500 is 500
            // ms into it. Video and audio have their own marks because they need not have advanced
            // equally.
            pump.joined = true;
            pump.videoStart = KtrGetVideoSavedTime(save);
            pump.audioStart = KtrGetAudioSavedTime(save);
            pump.segment = s->llEnd - s->llStart;
            // Shared by all segments, so the percentage goes on rising and is not reported again
            // from 0 for each one.
            pump.lastPercent = &lastPercent;
            end = RunPump(pump);
        }
    }
    if (failure) {
        EndConvertSave(save, false);
        return failure;
    }
    return finish(save, end);
}

int KtrConvertAudioEX(tagCONVERT_ITEM* list, tagSAVEASSTRUCT* target, void* textRecord,
                      SaveProgressProc callback, long user) {
    QtAudioScope qt;
    if (!target || !target->szFileName[0] || !list) return CONVERT_BAD_ARGUMENTS;
    if (BoundedLength(target->szFileName, kMaxTargetPath) > kMaxTargetPath) return CONVERT_SAVE_REFUSED;
    if (!IsAudioExtension(target->szFileName)) return CONVERT_BAD_ARGUMENTS;
    for (tagCONVERT_ITEM* i = list; i; i = i->pNext)
        if (!IsAudioExtension(i->szFileName)) return CONVERT_BAD_ARGUMENTS;
    tagSAVEASSTRUCT job = *target;
    if (job.wQuality == 0 || job.wQuality > 399) job.wQuality = 128;
    LONGLONG total = 0;
    for (tagCONVERT_ITEM* i = list; i; i = i->pNext) {
        ConvertStream stream(i->szFileName);
        tagSTREAM_INFO info;
        // An unreadable file adds nothing to the total and is passed over again in the second
        // pass, unlike in the video join, where a file that cannot be opened ends the call.
        if (!stream || !stream.info(&info)) continue;
        const LONGLONG d = LONGLONG{info.dwAudioLengthMs} * kTimeUnitsPerMs;
        for (tagCONVERT_SEGMENT* s = i->pSegments; s; s = s->pNext) {
            SegmentRange r{s->llStart, s->llEnd};
            int64_t ms = 0;
            // Only the end is corrected in the list. A refused segment keeps its values and is not
            // counted, so the second pass must test the range again.
            if (NormalizeAudioSegment(&r, d, &ms)) s->llEnd = r.end, total += ms;
        }
    }
    if (total <= 0) return CONVERT_CANCELLED;
    job.dwAudioLength = static_cast<DWORD>(total);
    // The text record goes in at different points: for type 2 before the save starts, with no
    // handle, and for type 1 right after, because that call needs the handle.
    if (job.wFileType == 2 && textRecord) KtrSaveWMAFileInfo(static_cast<tagASF_TEXTINFO*>(textRecord));
    void* save = KtrSaveStart(&job);
    if (!save) return CONVERT_SAVE_REFUSED;
    if (job.wFileType == 1 && textRecord) KtrSaveMP3FileInfo(save, static_cast<Mp3TagInfo*>(textRecord));
    ProgressReport progress(callback, user);
    bool cancelled = false;
    for (tagCONVERT_ITEM* i = list; i && !cancelled; i = i->pNext) {
        for (tagCONVERT_SEGMENT* s = i->pSegments; s && !cancelled; s = s->pNext) {
            ConvertStream stream(i->szFileName);
            tagSTREAM_INFO info;
            if (!stream || !stream.info(&info)) continue;
            CStreamSource* src = stream.source();
            if (!isAudioSource(src)) continue;
            const LONGLONG d = LONGLONG{info.dwAudioLengthMs} * kTimeUnitsPerMs;
            // Leaves out ranges that still lie outside the file after the first pass, or that run
            // backwards. The limits are inclusive: a segment ending exactly at the file's length
            // passes.
            if (s->llStart < 0 || s->llEnd < 0 || s->llStart > d || s->llEnd > d || s->llEnd < s->llStart)
                continue;
            platform::dshow::WAVEFORMATEX f = job.wfxAudio;
            if (!src->Open(kOpenAudioData, &f)) continue;
            if (!KtrSetStreamBound(stream.handle(), static_cast<int>(s->llStart / kTimeUnitsPerMs),
                                   static_cast<int>(s->llEnd / kTimeUnitsPerMs), 1))
                continue;
            src->Seek(s->llStart);
            src->SetState(0);
            for (;;) {
                BYTE* data = nullptr;
                DWORD length = 0, actual = 0;
                // Apart from a cancel, this is the only way out of the loop: no further sample is
                // ready, no data is given, or its length is 0.
                if (src->UpdateFrame(0) != kUpdateReady || !src->GetAudioData(&data, &length, &actual) ||
                    !actual)
                    break;
                KtrSaveUpdateAudio(save, data, actual);
                // Measured on the time saved so far, not on the source position: 5000 ms of a
                // 20000 ms total is 25. A null callback never cancels.
                if (!progress.report(KtrGetAudioSavedTime(save) * 100.0 / total)) {
                    cancelled = true;
                    break;
                }
            }
        }
    }
    EndConvertSave(save, !cancelled);
    return cancelled ? CONVERT_CANCELLED : CONVERT_OK;
}
}

KTR_ORDINAL(42, KtrConvertMedia);
KTR_ORDINAL(55, KtrConvertMediaEX);
KTR_ORDINAL(56, KtrConvertAudioEX);
