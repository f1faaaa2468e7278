// The Mi conversions: the output takes the source's format, pictures go at the source's size and the
// frame rate is converted by repeat counts. KtrConvertAudio forwards here.
#include <algorithm>
#include <cstring>
#include <vector>

#include "medialib/convert/convert_common.h"
#include "medialib/convert/convert_rules.h"
#include "medialib/convert/pcm_blocks.h"
#include "medialib/library_state.h"
#include "medialib/media_type_detect.h"
#include "medialib/ordinals.h"
#include "medialib/path_helpers.h"
#include "medialib/source_factory.h"
#include "platform/win32/memory.h"

using namespace medialib;
namespace w = platform::win32;

namespace {

// pumpBoth counts steps in a row that gave the save nothing; MiSynthesizeMedia counts video
// requests in a row that found no picture.
constexpr long kMaxIdleSteps = 1000;

// Sets AvoidQtAudio back to 1 when it goes.
struct QtAudioBack {
    // As a destructor it covers the many returns of ripAudio, including the refusals made before a
    // source is opened.
    ~QtAudioBack() { libraryState().AvoidQtAudio = 1; }
};

// The whole path of a sound job: check, open, start the save, bind and seek the source, then copy
// blocks until the source stops giving them. Once KtrSaveStart has succeeded, each way out goes
// through EndConvertSave. A source that runs dry counts as a normal end, while a cancelled job
// gives kMiFalse.
HRESULT ripAudio(const WCHAR* source, const WCHAR* target, long start, long end, SaveProgressProc callback,
                 long user, const tagSAVEASSTRUCT* format, bool formatFromSource) {
    QtAudioBack back;
    if (!source || !*source || !target || !*target || (!format && !formatFromSource) || start < 0 || end < 0)
        return kMiFail;
    if (!IsAudioExtension(target)) return kMiInvalidArg;
    tagSAVEASSTRUCT job{};
    SetSaveTypeFromExtension(target, &job);
    ConvertStream stream(source);
    if (!stream) return kMiNotImpl;
    tagSTREAM_INFO info;
    stream.info(&info);
    const DWORD a = info.dwAudioLengthMs;
    if (a == 0) return kMiInvalidArg;
    tagSAVEASSTRUCT derived{};
    if (!format) {
        // No caller's format: the one the save derives from the source.
        derived.wFileType = job.wFileType;
        KtrGetSaveFormat(&derived, info, 1);
        derived.wQuality = 128;
        format = &derived;
    }
    job.wQuality = format->wQuality >= 1 && format->wQuality <= 399 ? format->wQuality : 128;
    job.dwVideoLength = 0;
    if (end == 0) end = static_cast<long>(a);
    // As a DWORD, an end before the start wraps to a huge number and, like an empty range, falls
    // back to the whole length: 5000 to 3000 gives 4,294,965,296. The job's length is therefore at
    // least 1 ms, which the progress division relies on.
    const DWORD range = static_cast<DWORD>(end - start);
    job.dwAudioLength = range != 0 && range <= a ? range : a;
    CopyPath(job.szFileName, target);
    job.wfxAudio = format->wfxAudio;
    job.wfxAudio.cbSize = 0;
    if (libraryState().QtAudioFlag == 0) {
        WCHAR ext[260]{};
        SplitPath(source, nullptr, nullptr, nullptr, ext);
        ProbeLeadingSilence(source, ext);
    }
    CStreamSource* src = stream.source();
    // Only a sound file's source reads as sound alone.
    if (!isAudioSource(src)) return kMiFalse;
    if (!src->Open(kOpenAudioData, &job.wfxAudio)) return kMiFalse;
    if (libraryState().QtAudioFlag && !src->Open(10, &job.wfxAudio)) return kMiFalse;
    void* save = KtrSaveStart(&job);
    if (!save) return kMiFalse;
    if (!KtrSetStreamBound(stream.handle(), static_cast<int>(start), static_cast<int>(end), 1))
        return EndConvertSave(save, false), kMiFalse;
    const long silenceMs = libraryState().LeadingSilenceMs;
    std::vector<BYTE> silence;
    // 8-bit PCM is unsigned and rests at 128; 16-bit rests at 0.
    const BYTE zero = job.wfxAudio.wBitsPerSample == 8 ? 128 : 0;
    LONGLONG position = start;
    if (silenceMs > 0) {
        // One second of silence, and at least one byte so that the buffer is not empty.
        silence.assign(std::max<DWORD>(job.wfxAudio.nAvgBytesPerSec, 1), zero);
        position = silenceMs;
    }
    if (!src->Seek(position * kTimeUnitsPerMs)) return EndConvertSave(save, false), kMiFalse;
    src->SetState(0);
    ProgressReport progress(callback, user);
    bool cancelled = false;
    for (;;) {
        // Read before this step's block is written, so the progress below lags by one block. It
        // also decides between silence and sound: with 2,500 ms of silence, times of 0, 1,000 and
        // 2,000 each bring another second of it, and 3,000 brings the source's sound.
        const long at = KtrGetAudioSavedTime(save);
        if (src->UpdateFrame(0) != kUpdateReady) break;
        if (silenceMs > at) {
            KtrSaveUpdateAudio(save, silence.data(), static_cast<unsigned long>(silence.size()));
        } else {
            BYTE* data = nullptr;
            DWORD length = 0, actual = 0;
            // No data ends the loop in the same way as a source that is not ready; neither counts
            // as a cancel.
            if (!src->GetAudioData(&data, &length, &actual) || actual == 0) break;
            KtrSaveUpdateAudio(save, data, actual);
        }
        if (!progress.report(at * 100.0 / job.dwAudioLength)) {
            cancelled = true;
            break;
        }
    }
    const int ended = EndConvertSave(save, !cancelled);
    return ended && !cancelled ? kMiOk : kMiFalse;
}

// Pushes the source's current surface with its repeat count; false without one.
bool pushRepeated(void* save, CVideoSource* v, FrameRepeater* repeat) {
    IDirectDrawSurface* s = nullptr;
    if (!v->GetCurSurface(&s) || !s) return false;
    // next() is taken once for each surface to keep its running remainder in step. A count of 0
    // drops the picture, yet the answer is still true because the source did deliver.
    const unsigned long n = repeat->next();
    if (n) KtrSaveUpdateVideo(save, s, n);
    s->Release();
    return true;
}

// The loop of MiConvertMedia (with progress) and MiConvertMedia2 (without): the save's requests
// answered from one source until both streams ended. False when cancelled.
// A source without sound is not asked for audio: its audio stream would never deliver.
bool pumpBoth(void* save, CVideoSource* v, const tagSAVEASSTRUCT& job, double sourceRate,
              ProgressReport* progress, bool strict, bool sound) {
    FrameRepeater repeat(sourceRate, job.dFrameRate);
    bool videoEnded = false, audioEnded = !sound || !v->bHasAudio;
    int active = 0;
    // A source that answers every step without giving anything ends the job.
    long idle = 0;
    while (!(videoEnded && audioEnded) && idle < kMaxIdleSteps) {
        ++idle;
        if (videoEnded)
            active = 1;
        else if (audioEnded)
            active = 0;
        else {
            // Asked only while both streams run; afterwards the one that is left is fed without
            // asking. An answer that is neither video nor audio keeps the previous choice.
            const int r = KtrSaveGetRequirement(save);
            if (r == SAVE_DONE) break;
            if (r == SAVE_WANTS_VIDEO)
                active = 0;
            else if (r == SAVE_WANTS_AUDIO)
                active = 1;
        }
        v->SetActiveStream(active);
        const int u = v->UpdateFrame(0);
        // Strict mode takes kUpdateEnd as an end here too; otherwise it is handled per stream
        // below. The flag to set is chosen by the stream the source reports, not by the one
        // requested.
        const bool ends = strict ? u != kUpdateReady : u != kUpdateReady && u != kUpdateEnd;
        if (ends) (v->GetActiveStream() ? audioEnded : videoEnded) = true;
        if (active == 1) {
            if (u == kUpdateEnd) audioEnded = true;
            if (u == kUpdateReady) {
                BYTE* data = nullptr;
                DWORD length = 0, actual = 0;
                // An empty block ends the audio in strict mode; otherwise the loop tries again, up
                // to the idle limit.
                if (v->GetAudioData(&data, &length, &actual) && actual) {
                    KtrSaveUpdateAudio(save, data, actual);
                    idle = 0;
                } else if (strict) {
                    audioEnded = true;
                }
            }
        } else {
            // The surface is pushed whatever UpdateFrame answered, so a picture that comes along
            // with kUpdateEnd is still written in that same step.
            const bool pushed = pushRepeated(save, v, &repeat);
            if (pushed) idle = 0;
            if (pushed && progress &&
                !progress->report(KtrGetVideoSavedTime(save) * 100.0 / std::max<DWORD>(job.dwVideoLength, 1),
                                  false))
                return false;
            if (u == kUpdateEnd) videoEnded = true;
        }
    }
    return true;
}

}  // namespace

extern "C" {

HRESULT MiRipAudio(const WCHAR* source, const WCHAR* target, long start, long end, SaveProgressProc callback,
                   long user, tagSAVEASSTRUCT* format) {
    return ripAudio(source, target, start, end, callback, user, format, false);
}

HRESULT MiRipVideo(const WCHAR* source, const WCHAR* target, long start, long end, SaveProgressProc callback,
                   long user) {
    if (!source || !target || !IsVideoExtension(source) || !IsVideoExtension(target)) return kMiInvalidArg;
    tagSAVEASSTRUCT job{};
    SetSaveTypeFromExtension(target, &job);
    ConvertStream stream(source);
    if (!stream) return kMiNotImpl;
    tagSTREAM_INFO info;
    stream.info(&info);
    KtrGetSaveFormat(&job, info, 1);
    CopyPath(job.szFileName, target);
    const DWORD vl = info.dwVideoLengthMs;
    if (end == 0) end = static_cast<long>(vl);
    // An end before the start wraps as a DWORD and gives the full length. Unlike in ripAudio, an
    // empty range stays 0, so the division for the progress uses at least 1.
    const DWORD range = static_cast<DWORD>(end - start);
    job.dwVideoLength = range <= vl ? range : vl;
    job.dwAudioLength = 0;
    // Taken before the MPEG rounding, so the repeater bridges the two rates: a source of 15 frames
    // a second written at 24 gives repeat counts of 1, 2, 1, 2, 2, eight frames for five.
    const double sourceRate = job.dFrameRate;
    if (job.wFileType == 9) {
        const int r = static_cast<int>(job.dFrameRate + 0.5);
        if (r <= 24)
            job.dFrameRate = 24.0;
        else if (r <= 25)
            job.dFrameRate = 25.0;
        else if (r <= 30)
            job.dFrameRate = 30.0;
    }
    void* save = KtrSaveStart(&job);
    if (!save) return kMiFalse;
    auto* v = isVideoSource(stream.source()) ? static_cast<CVideoSource*>(stream.source()) : nullptr;
    if (!v || !v->Open(10, nullptr)) return EndConvertSave(save, false), kMiFalse;
    KtrSetStreamBound(stream.handle(), static_cast<int>(start), static_cast<int>(end), 1);
    v->Seek(LONGLONG{start} * kTimeUnitsPerMs);
    v->SetState(0);
    FrameRepeater repeat(sourceRate, job.dFrameRate);
    ProgressReport progress(callback, user);
    bool cancelled = false;
    while (v->UpdateFrame(0) == kUpdateReady && v->llPosition < v->llRangeEnd) {
        pushRepeated(save, v, &repeat);
        if (!progress.report(KtrGetVideoSavedTime(save) * 100.0 / std::max<DWORD>(job.dwVideoLength, 1),
                             false)) {
            cancelled = true;
            break;
        }
    }
    const int ended = EndConvertSave(save, !cancelled);
    return ended && !cancelled ? kMiOk : kMiFalse;
}

// Three ways lead on from here: sound targets except type 2 go to ripAudio, a WMV target for a
// source without sound goes to MiRipVideo, and the rest runs through pumpBoth with progress and
// without strict mode.
HRESULT MiConvertMedia(const WCHAR* source, const WCHAR* target, long start, long end, long profile,
                       SaveProgressProc callback, long user) {
    if (!source || !target) return kMiInvalidArg;
    const bool video = IsVideoExtension(source) && IsVideoExtension(target);
    const bool audio = IsAudioExtension(source) && IsAudioExtension(target);
    if (!video && !audio) return kMiInvalidArg;
    tagSAVEASSTRUCT job{};
    KtrGetProfileCount(10);
    CopyPath(job.szFileName, target);
    SetSaveTypeFromExtension(target, &job);
    if (job.wFileType == 10 || job.wFileType == 2) {
        // Profiles count from 0, so the number of profiles is itself out of range; the index is
        // checked before it is narrowed to a WORD.
        if (profile < 0 || profile >= KtrGetProfileCount(job.wFileType)) return kMiFalse;
        job.wSubType = static_cast<WORD>(profile);
    }
    if (IsAudioExtension(target) && job.wFileType != 2)
        return ripAudio(source, target, start, end, callback, user, nullptr, true);
    ConvertStream stream(source);
    if (!stream) return kMiNotImpl;
    tagSTREAM_INFO info;
    stream.info(&info);
    if (info.dwAudioLengthMs == 0 && HasExtension(target, u"WMV")) {
        // Closed first because MiRipVideo opens the same file itself.
        stream.close();
        return MiRipVideo(source, target, start, end, callback, user);
    }
    KtrGetSaveFormat(&job, info, 1);
    if (end == 0) end = static_cast<long>(info.dwVideoLengthMs);
    // The range can shorten the lengths KtrGetSaveFormat filled in but not stretch them; an end
    // before the start wraps to a large number and normally leaves them alone. For 2000 to 5000
    // both become 3,000 ms if they were longer.
    const DWORD range = static_cast<DWORD>(end - start);
    if (range <= job.dwVideoLength) job.dwVideoLength = range;
    if (range <= job.dwAudioLength) job.dwAudioLength = range;
    const double sourceRate = info.dFrameRate;
    void* save = KtrSaveStart(&job);
    if (!save) return kMiFalse;
    auto* v = isVideoSource(stream.source()) ? static_cast<CVideoSource*>(stream.source()) : nullptr;
    if (!v || !v->Open(10, &job.wfxAudio)) return EndConvertSave(save, false), kMiFalse;
    KtrSetStreamBound(stream.handle(), static_cast<int>(start), static_cast<int>(end), 1);
    v->Seek(LONGLONG{start} * kTimeUnitsPerMs);
    v->SetState(0);
    ProgressReport progress(callback, user);
    const bool done = pumpBoth(save, v, job, sourceRate, &progress, false, info.dwAudioLengthMs > 0);
    const int ended = EndConvertSave(save, done);
    return ended && done ? kMiOk : kMiFalse;
}

HRESULT MiConvertMedia2(const WCHAR* source, const WCHAR* target, tagSAVEASSTRUCT* format) {
    if (!source || !target || !format) return kMiInvalidArg;
    const bool video = IsVideoExtension(source) && IsVideoExtension(target);
    const bool audio = IsAudioExtension(source) && IsAudioExtension(target);
    if (!video && !audio) return kMiInvalidArg;
    tagSAVEASSTRUCT job = *format;
    CopyPath(job.szFileName, target);
    SetSaveTypeFromExtension(target, &job);
    ConvertStream stream(source);
    if (!stream) return kMiNotImpl;
    tagSTREAM_INFO info;
    stream.info(&info);
    KtrGetSaveFormat(&job, info, 1);
    // There is no range here: both streams get the video's length, and the audio length goes to 0
    // for a source without sound.
    job.dwVideoLength = job.dwAudioLength = info.dwVideoLengthMs;
    const bool sound = info.dwAudioLengthMs > 0;
    if (!sound) job.dwAudioLength = 0;
    const double sourceRate = info.dFrameRate;
    void* save = KtrSaveStart(&job);
    // A save that did not start or close is reported.
    if (!save) return kMiFalse;
    auto* v = isVideoSource(stream.source()) ? static_cast<CVideoSource*>(stream.source()) : nullptr;
    if (!v || !v->Open(10, &job.wfxAudio)) return EndConvertSave(save, false), kMiFalse;
    v->SetState(0);
    // The answer can be ignored: false comes from a progress report, and none is passed.
    pumpBoth(save, v, job, sourceRate, nullptr, true, sound);
    return EndConvertSave(save, true) ? kMiOk : kMiFalse;
}

HRESULT MiSynthesizeMedia(const WCHAR* audioFile, const WCHAR* videoFile, const WCHAR* target,
                          tagSAVEASSTRUCT* format) {
    if ((!audioFile && !videoFile) || !target) return kMiInvalidArg;
    // With one file missing the job is an ordinary conversion of the other, and the caller's
    // format is not used.
    if (!audioFile) return MiConvertMedia(videoFile, target, 0, 0, 3, nullptr, 0);
    if (!videoFile) return ripAudio(audioFile, target, 0, 0, nullptr, 0, nullptr, true);
    tagSAVEASSTRUCT job{};
    SetSaveTypeFromExtension(target, &job);
    ConvertStream sa(audioFile), sv(videoFile);
    if (!sa || !sv) return kMiNotImpl;
    tagSTREAM_INFO ia, iv;
    sa.info(&ia);
    sv.info(&iv);
    job.dwVideoLength = job.dwAudioLength = iv.dwVideoLengthMs;
    job.dFrameRate = iv.dFrameRate;
    job.wWidth = iv.wWidth;
    job.wHeight = iv.wHeight;
    CopyPath(job.szFileName, target);
    job.wQuality = 100;
    WAVEFORMATEX fa{}, fv{};
    std::memcpy(&fa, ia.wfxAudio, sizeof fa);
    std::memcpy(&fv, iv.wfxAudio, sizeof fv);
    WAVEFORMATEX& f = job.wfxAudio;
    f = fv;
    f.wFormatTag = platform::dshow::WAVE_FORMAT_PCM;
    f.cbSize = 0;
    // The mix takes the larger value of each pair, so mono 22,050 Hz with stereo 48,000 Hz gives
    // stereo 48,000 Hz; zeros left when neither file has sound are replaced below.
    f.nChannels = std::max(fa.nChannels, fv.nChannels);
    f.nSamplesPerSec = std::max(fa.nSamplesPerSec, fv.nSamplesPerSec);
    f.wBitsPerSample = std::max(fa.wBitsPerSample, fv.wBitsPerSample);
    if (f.nChannels == 0) f.nChannels = 2;
    if (f.wBitsPerSample != 8) f.wBitsPerSample = 16;
    if (f.nSamplesPerSec == 0) f.nSamplesPerSec = 44100;
    if (job.wFileType == 9) {
        f.wBitsPerSample = 16;
        // Raised to the next of 32,000, 44,100 and 48,000: 22,050 becomes 32,000, and rates above
        // 48,000 stay.
        if (f.nSamplesPerSec <= 32000)
            f.nSamplesPerSec = 32000;
        else if (f.nSamplesPerSec <= 44100)
            f.nSamplesPerSec = 44100;
        else if (f.nSamplesPerSec <= 48000)
            f.nSamplesPerSec = 48000;
    } else if (job.wFileType == 11) {
        f.wBitsPerSample = 8;
        // Lowered instead: 44,100 becomes 22,050, 16,000 becomes 11,025, and anything below 11,025
        // becomes 8,000.
        f.nSamplesPerSec = f.nSamplesPerSec >= 22050 ? 22050 : f.nSamplesPerSec >= 11025 ? 11025 : 8000;
    }
    // Derived after the type's limits are applied, or the block size and byte rate would describe
    // the old format.
    f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    if (format) {
        job.wSubType = format->wSubType;
        std::memcpy(job.szVideoCompressor, format->szVideoCompressor, sizeof job.szVideoCompressor);
    }
    void* save = KtrSaveStart(&job);
    if (!save) return kMiFalse;
    auto* v = isVideoSource(sv.source()) ? static_cast<CVideoSource*>(sv.source()) : nullptr;
    if (v) {
        v->Open(kOpenVideoFrames, nullptr);
        v->Seek(0);
    }
    FrameRepeater repeat(iv.dFrameRate, job.dFrameRate);
    HGLOBAL sound = nullptr;
    size_t readAt = 0;
    const BYTE zero = f.wBitsPerSample == 8 ? 128 : 0;
    auto prepare = [&] {
        const int len = static_cast<int>(std::min<DWORD>(job.dwAudioLength, 10001));
        HGLOBAL blocks[2] = {KtrGetStreamAudio(sa.handle(), 0, len), KtrGetStreamAudio(sv.handle(), 0, len)};
        for (int i = 0; i < 2; ++i) {
            WAVEFORMATEX from{};
            std::memcpy(&from, (i ? iv : ia).wfxAudio, sizeof from);
            if (!blocks[i]) continue;
            // A converted block replaces its original, which is freed; when the conversion gives
            // nothing the original stays.
            if (HGLOBAL c = ConvertPcm(blocks[i], from, f)) {
                w::GlobalFree(blocks[i]);
                blocks[i] = c;
            }
        }
        // A mix is a block of its own, so both inputs are freed. Without one, the audio file's
        // block is preferred over the video's and the spare is freed, so a single block is left to
        // own.
        sound = MixPcm(blocks[0], blocks[1], f.wBitsPerSample);
        if (sound) {
            w::GlobalFree(blocks[0]);
            w::GlobalFree(blocks[1]);
        } else {
            sound = blocks[0] ? blocks[0] : blocks[1];
            if (blocks[0] && blocks[1]) w::GlobalFree(blocks[1]);
        }
        if (!sound) {
            // With no sound from either file a short block of silence stands in; if this fails
            // too, sound stays null and the loop gives up.
            sound = w::GlobalAlloc(w::GHND, 5000);
            if (sound) std::memset(w::GlobalLock(sound), zero, 5000), w::GlobalUnlock(sound);
        }
        readAt = 0;
    };
    bool ok = true;
    long idle = 0;
    for (;;) {
        const int r = KtrSaveGetRequirement(save);
        if (r == SAVE_DONE) break;
        if (r == SAVE_WANTS_VIDEO) {
            // Leaves ok set, so what has been written is still closed as a finished save.
            if (!v) break;
            v->UpdateFrame(0);
            // A video file that gives no picture ends the job instead of asking for ever.
            if (pushRepeated(save, v, &repeat))
                idle = 0;
            else if (++idle >= kMaxIdleSteps)
                break;
        } else if (r == SAVE_WANTS_AUDIO) {
            if (!sound) prepare();
            if (!sound) {
                ok = false;
                break;
            }
            const size_t size = w::GlobalSize(sound);
            // readAt does not pass size because a used-up block is freed right away, so the
            // subtraction cannot wrap. A block of 12,000 bytes goes out as 5,000, 5,000 and 2,000.
            const size_t n = std::min<size_t>(5000, size - readAt);
            auto* p = static_cast<BYTE*>(w::GlobalLock(sound));
            if (n) KtrSaveUpdateAudio(save, p + readAt, static_cast<unsigned long>(n));
            w::GlobalUnlock(sound);
            readAt += n;
            if (readAt >= size) {
                w::GlobalFree(sound);
                sound = nullptr;
            }
        }
    }
    if (sound) w::GlobalFree(sound);
    return EndConvertSave(save, ok) ? kMiOk : kMiFalse;
}

int KtrConvertAudio(tagCONVERT_SOURCE* source, tagSAVEASSTRUCT* target, SaveProgressProc callback,
                    long user) {
    // Cleared before ripAudio, whose QtAudioBack sets it again; the refusal below does not get
    // that far and sets it itself.
    libraryState().AvoidQtAudio = 0;
    if (!source || !target || !source->szFileName[0] || !target->szFileName[0] || source->lStartTime < 0 ||
        source->lEndTime < 0) {
        libraryState().AvoidQtAudio = 1;
        return kMiInvalidArg;
    }
    return static_cast<int>(ripAudio(source->szFileName, target->szFileName, source->lStartTime,
                                     source->lEndTime, callback, user, target, false));
}
}

KTR_ORDINAL(28, MiConvertMedia);
KTR_ORDINAL(53, KtrConvertAudio);
