// The save API: record checks, the save context's clocks and requirement, pushes handed to the back end
// of the file type, silence for gaps, and the end that puts the finished file under its name.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "medialib/kinetra_probes.h"
#include "medialib/kinetra_save.h"
#include "medialib/library_state.h"
#include "medialib/ordinals.h"
#include "medialib/path_helpers.h"
#include "medialib/save/save_context.h"
#include "medialib/surface_helpers.h"

using namespace medialib;
using platform::dshow::WAVEFORMATEX;

namespace medialib {

namespace {

// Below this much free space (KiB) a failed end counts as a full disk.
constexpr int kDiskFullKB = 500;

// Save times count 100-ns units, so at 25 frames a second one picture lasts 400,000 of them.
constexpr LONGLONG kUnitsPerSecond = 10'000'000;
constexpr LONGLONG kUnitsPerMs = 10'000;
constexpr LONGLONG kGapSlack = 50'000;  // 5 ms beyond a block's length before a gap is filled
// At CD audio's 176,400 bytes a second such a block lasts 283,446 units, about 28 ms, and holds
// whole 4-byte sample frames.
constexpr DWORD kMpegSilenceBytes = 5000;

SaveContext* contextOf(void* handle) {
    return static_cast<SaveContext*>(handle);
}

// These saves outlive KtrSaveEnd: their context is kept until KtrSaveEnd2 has exported the
// intermediate movie.
bool isTwoPhaseMovie(const tagSAVEASSTRUCT& r) {
    return r.wFileType == 11 && r.wSubType == 1;
}

// Counts no further than limit + 1, so a result above the limit means "too long" without reading
// the rest of the string.
size_t pathLength(const WCHAR* s, size_t limit) {
    size_t n = 0;
    while (n <= limit && s[n]) ++n;
    return n;
}

// The derived fields must agree with the basic ones: 16-bit stereo at 44,100 Hz needs a block
// align of 4 and 176,400 bytes a second.
bool formatConsistent(const WAVEFORMATEX& f) {
    if (!f.nChannels || !f.nSamplesPerSec || !f.wBitsPerSample) return false;
    if (f.nBlockAlign != f.wBitsPerSample * f.nChannels / 8) return false;
    return f.nAvgBytesPerSec == static_cast<DWORD>(f.nBlockAlign) * f.nSamplesPerSec;
}

// Leaves wFormatTag and cbSize alone; CheckSaveRecord has set both before it calls this.
void setCdAudio(WAVEFORMATEX& f) {
    f.nChannels = 2;
    f.wBitsPerSample = 16;
    f.nSamplesPerSec = 44100;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
}

int hundredths(double rate) {
    return static_cast<int>((rate + 0.005) * 100);
}

// A frame must last at least one 100-ns unit, otherwise FrameDuration would truncate to 0 and the
// video clock would never advance.
bool frameRateUsable(double rate) {
    return std::isfinite(rate) && rate > 0 && kUnitsPerSecond / rate >= 1;
}

}  // namespace

// The order matters: the video length of the picture-less types is cleared first, so the tests
// after it judge the record by the length that will count. Changes are made in the caller's record
// and stay there even when a later test refuses it.
bool CheckSaveRecord(tagSAVEASSTRUCT* r) {
    const WORD type = r->wFileType;
    // Types that take no pictures: a video length would keep the requirement asking for them forever.
    if (type == 0 || type == 1 || type == 2 || type == 4) r->dwVideoLength = 0;
    // A frame rate that gives no frame duration cannot time the pictures (type 13's rate is forced).
    if (r->dwVideoLength && type != 13 && !frameRateUsable(r->dFrameRate)) return false;
    WAVEFORMATEX& f = r->wfxAudio;
    if (r->dwAudioLength == 0) {
        if (!std::isfinite(r->dFrameRate) || static_cast<long long>(r->dFrameRate + 0.5) < 0) return false;
        // A save without sound needs a picture size and a video length. This also refuses types 0,
        // 1, 2 and 4 without sound, as their video length is 0 by now.
        if (!r->wWidth || !r->wHeight || !r->dwVideoLength) return false;
    } else if (r->dwVideoLength == 0 && type != 4 && type != 13) {
        // Sound-only records other than types 4 and 13 end here, so the type rules below do not
        // apply to them and their format tag stays as given.
        return formatConsistent(f);
    }
    f.cbSize = 0;
    f.wFormatTag = platform::dshow::WAVE_FORMAT_PCM;
    const bool audio = r->dwAudioLength != 0;
    switch (type) {
        case 9: {
            const int h = hundredths(r->dFrameRate);
            if (h < 2397) return false;
            // Given sound must be 16-bit at 32,000 Hz or more. Without sound an unfit format is
            // replaced instead, because KtrSaveUpdateVideo will feed silence in this format.
            if (r->wSubType == 0) {
                const bool mpegAudio = f.wBitsPerSample == 16 && f.nSamplesPerSec >= 32000;
                if (audio && !mpegAudio) return false;
                if (!audio && !mpegAudio) setCdAudio(f);
            } else if (r->wSubType == 2) {
                // Two pictures pass: 352x240 at 29.97 or 352x288 at 25. Comparing hundredths
                // avoids an exact match of floating-point rates.
                if (!(r->wWidth == 352 && r->wHeight == 240 && h == 2997) &&
                    !(r->wWidth == 352 && r->wHeight == 288 && h == 2500))
                    return false;
            } else if (r->wSubType == 3) {
                if (!(r->wWidth == 720 && r->wHeight == 480 && h == 2997) &&
                    !(r->wWidth == 720 && r->wHeight == 576 && h == 2500))
                    return false;
            }
            return true;
        }
        case 10:
            // The silence that KtrSaveUpdateVideo feeds needs a valid format, so a missing one is
            // made CD audio.
            if (!audio) {
                setCdAudio(f);
                r->wSubType = 0;
            }
            return true;
        case 13:
            // Picture size and rate are fixed for this type, and the cleared video length makes
            // KtrSaveGetRequirement ask for sound alone. That is why sound is required below.
            r->dFrameRate = 25.0;
            r->wWidth = 352;
            r->wHeight = 288;
            r->dwVideoLength = 0;
            return audio && f.wBitsPerSample == 16 && f.nSamplesPerSec >= 32000;
        default:
            return true;
    }
}

}  // namespace medialib

extern "C" {

// Returns the handle for the other save calls, which KtrSaveEnd (and KtrSaveEnd2 for a two-phase
// movie) must release, or null. The caller's record comes back completed by CheckSaveRecord. The
// file name must have 1 to 256 characters.
void* KtrSaveStart(tagSAVEASSTRUCT* record) {
    if (!record || !record->szFileName[0] || pathLength(record->szFileName, 256) > 256) return nullptr;
    if (!CheckSaveRecord(record)) return nullptr;
    auto* ctx = new (std::nothrow) SaveContext;
    if (!ctx) return nullptr;
    // Copied after the check, so the context holds the completed values. Whatever Begin changes in
    // the caller's record later does not reach this copy.
    ctx->Params = *record;
    if (record->dwVideoLength)
        ctx->FrameDuration = static_cast<LONGLONG>(kUnitsPerSecond / record->dFrameRate);
    ctx->Ops = SaveBackEndFor(record->wFileType);
    ctx->Output = std::make_unique<SaveOutput>(record->szFileName);
    if (ctx->Ops && ctx->Output->targetAcceptable())
        ctx->BackEnd = ctx->Ops->Begin(record, ctx->Output.get());
    if (!ctx->BackEnd) {
        // With no back-end state KtrSaveEnd skips End, abandons an open output and deletes the
        // context, even for a two-phase movie.
        KtrSaveEnd(ctx, 0);
        return nullptr;
    }
    return ctx;
}

// Tells the caller which push to make next, keeping both tracks level by asking for the one whose
// clock is behind.
int KtrSaveGetRequirement(void* handle) {
    SaveContext* ctx = contextOf(handle);
    if (!ctx) return SAVE_DONE;
    // A failed write (a full disk) ends the save: the caller that follows the answers stops.
    if (ctx->Output && ctx->Output->failed()) return SAVE_DONE;
    // Widened before multiplying, since a 32-bit length in milliseconds times 10,000 would
    // overflow.
    const LONGLONG v = LONGLONG{ctx->Params.dwVideoLength} * kUnitsPerMs;
    const LONGLONG a = LONGLONG{ctx->Params.dwAudioLength} * kUnitsPerMs;
    const bool gif = ctx->Params.wFileType == 12;
    const bool audioDone = a == 0 || ctx->AudioTime >= a;
    if (v == 0) return ctx->AudioTime < a ? SAVE_WANTS_AUDIO : SAVE_DONE;
    // Type 12 is never asked for sound once it has a video length, so its save is done when the
    // pictures are.
    if (ctx->VideoTime >= v) return gif || audioDone ? SAVE_DONE : SAVE_WANTS_AUDIO;
    if (gif || audioDone) return SAVE_WANTS_VIDEO;
    // On equal clocks sound goes first, so a save with both tracks starts with an audio block.
    return ctx->VideoTime < ctx->AudioTime ? SAVE_WANTS_VIDEO : SAVE_WANTS_AUDIO;
}

// Answers 1 for any valid handle and surface, even if nothing was written; only the frames counted
// as written move the video clock.
int KtrSaveUpdateVideo(void* handle, platform::ddraw::IDirectDrawSurface* surface, unsigned long count) {
    SaveContext* ctx = contextOf(handle);
    if (!ctx || !surface) return 0;
    const LONGLONG before = ctx->VideoTime;
    const LONGLONG fd = ctx->FrameDuration;
    const auto write = ctx->Ops ? ctx->Ops->WriteVideo : nullptr;
    unsigned long written = 0;
    switch (ctx->Params.wFileType) {
        case 8:
            // One frame per call, each copy at its own time; every requested frame counts.
            for (unsigned long i = 0; i < count; ++i)
                if (write) write(ctx->BackEnd, surface, 1, before + static_cast<LONGLONG>(i) * fd, fd);
            written = count;
            break;
        case 9:
        case 10:
        case 11:
        case 12:
        case 14:
        case 15:
            if (write) {
                const int n = write(ctx->BackEnd, surface, count, before, fd);
                // Clamped to 0..count, so a failed write (-1) leaves the clock where it was and an
                // excessive answer cannot push it past the frames requested.
                written = n < 0                                   ? 0
                          : static_cast<unsigned long>(n) > count ? count
                                                                  : static_cast<unsigned long>(n);
            }
            break;
        default:
            break;
    }
    // MPEG and ASF always carry a sound track: without audio of the caller's the context feeds silence.
    const WORD type = ctx->Params.wFileType;
    if ((type == 9 || type == 10) && ctx->Params.dwAudioLength == 0) {
        std::vector<BYTE> silence(kMpegSilenceBytes, 0);
        // Catches up to the start of this push, not its end. With CD audio and a start of 400,000,
        // two blocks bring the audio clock to 566,892. A refused block would leave the clock
        // still, so the loop must stop there.
        while (ctx->AudioTime < before)
            if (!KtrSaveUpdateAudio(handle, silence.data(), kMpegSilenceBytes)) break;
    }
    ctx->VideoTime += static_cast<LONGLONG>(written) * fd;
    return 1;
}

// Answers 1 once the block has a usable duration, whatever the back end says, and the audio clock
// moves even for a type that writes no sound.
int KtrSaveUpdateAudio(void* handle, BYTE* data, unsigned long bytes) {
    SaveContext* ctx = contextOf(handle);
    if (!ctx || !data || bytes == 0) return 0;
    const DWORD rate = ctx->Params.wfxAudio.nAvgBytesPerSec;
    if (rate == 0) return 0;
    // 17,640 bytes at 176,400 bytes a second give 1,000,000 units (100 ms). A result of 0 is
    // refused next because it is a divisor below.
    const LONGLONG d = static_cast<LONGLONG>(bytes) * kUnitsPerSecond / rate;
    if (d <= 0) return 0;
    const WORD type = ctx->Params.wFileType;
    // A reference into the library-wide state, so resetting a negative value below changes it for
    // every save, not just this one.
    LONGLONG& last = libraryState().LastAudioSampleDuration;
    // With a block of 1,000,000 and a last duration of 3,000,000 the limit of 1,050,000 is passed,
    // and two silent blocks follow the real one. At 1,040,000 nothing is filled.
    const bool gapped = type != 15 && last > d + kGapSlack;
    if (type != 15 && last < 0) last = 0;
    const LONGLONG silentBlocks = gapped ? last / d - 1 : 0;
    const auto write = ctx->Ops ? ctx->Ops->WriteAudio : nullptr;
    if (write) {
        switch (type) {
            case 0:
            case 1:
            case 2:
            case 15:
                write(ctx->BackEnd, data, bytes, ctx->AudioTime, d);
                break;
            case 4:
            case 8:
            case 9:
            case 10:
            case 11:
            case 13:
            case 14: {
                write(ctx->BackEnd, data, bytes, ctx->AudioTime, d);
                if (silentBlocks > 0) {
                    // The gap after the block, each silent block at its own time.
                    std::vector<BYTE> silence(bytes, 0);
                    for (LONGLONG k = 1; k <= silentBlocks; ++k)
                        write(ctx->BackEnd, silence.data(), bytes, ctx->AudioTime + k * d, d);
                }
                break;
            }
            default:
                break;
        }
    }
    // Moves over the block and its silence in whole blocks: a last duration of 3,500,000 with
    // blocks of 1,000,000 advances 3,000,000.
    ctx->AudioTime += gapped ? (last / d) * d : d;
    return 1;
}

long KtrGetVideoSavedTime(void* handle) {
    SaveContext* ctx = contextOf(handle);
    return ctx ? static_cast<long>(ctx->VideoTime / kUnitsPerMs) : 0;
}

long KtrGetAudioSavedTime(void* handle) {
    SaveContext* ctx = contextOf(handle);
    return ctx ? static_cast<long>(ctx->AudioTime / kUnitsPerMs) : 0;
}

// Finishes the back end, then settles the output, then frees the context. The handle is dead
// afterwards unless a two-phase movie is left waiting for KtrSaveEnd2.
int KtrSaveEnd(void* handle, int flag) {
    SaveContext* ctx = contextOf(handle);
    if (!ctx) return 0;
    int result = 0;
    // Remembered before BackEnd is cleared, to tell a save that ran from one that failed to start.
    const bool begun = ctx->BackEnd != nullptr;
    if (ctx->BackEnd && ctx->Ops && ctx->Ops->End) result = ctx->Ops->End(ctx->BackEnd, flag);
    // Overrides a successful End, so the output is abandoned below instead of committed.
    if (ctx->Abandoned) result = 0;
    // KtrSaveEnd2 takes the null state as proof that the first phase has ended. A second
    // KtrSaveEnd on a waiting context also sees it and deletes the context.
    ctx->BackEnd = nullptr;
    // Before a failed output goes (and frees its space): was the volume full?
    if (ctx->DiskFullOut && result != 1)
        *ctx->DiskFullOut = (ctx->Output && ctx->Output->failed()) ||
                            GetFreeDiskSpaceKB(ctx->Params.szFileName) < kDiskFullKB;
    ctx->DiskFullOut = nullptr;
    if (ctx->Output && ctx->Output->isOpen()) {
        // The new file takes the target's name only when it is complete.
        if (result == 1 && !ctx->Output->commit()) result = 0;
        if (result != 1) ctx->Output->abandon();
    }
    // A two-phase movie's context (and its private folder) waits for KtrSaveEnd2.
    if (begun && isTwoPhaseMovie(ctx->Params) && !ctx->Abandoned) {
        ctx->IntermediateDone = result == 1;
        return result;
    }
    delete ctx;
    return result;
}

// Must follow KtrSaveEnd on the same handle. The progress callback is set even when the handle is
// refused; a refused context is not deleted, an accepted one is, whatever the export gives.
int KtrSaveEnd2(void* handle, int, SaveProgressProc progress, long user) {
    SetMovieExportProgress(progress);
    SaveContext* ctx = contextOf(handle);
    if (!ctx || ctx->BackEnd || !isTwoPhaseMovie(ctx->Params) || !ctx->Output) return 0;
    WCHAR name[260]{}, ext[260]{};
    int result = 0;
    const std::u16string& folder = ctx->Output->scratchFolder();
    if (ctx->IntermediateDone && SplitPath(ctx->Params.szFileName, nullptr, nullptr, name, ext) && name[0] &&
        !folder.empty() && ctx->Output->create()) {
        // The intermediate movie has the target's own name and extension inside the scratch
        // folder. The parts are joined as they are, so the folder must end with its separator.
        const std::u16string intermediate = folder + name + ext;
        // The exporter writes the part, which takes the target's name when the export succeeded.
        ctx->Output->handOver();
        result = MovExportMovie(intermediate.c_str(), ctx->Output->partPath().c_str(), user);
        if (result == 1 && !ctx->Output->commit()) result = 0;
        if (result != 1) ctx->Output->abandon();
    }
    // The intermediate movie and its folder go with the context.
    delete ctx;
    return result;
}

int KtrGetSaveFileSize(void* handle, unsigned long long* bytes) {
    SaveContext* ctx = contextOf(handle);
    if (!ctx || !bytes) return 0;
    *bytes = ctx->Output ? ctx->Output->bytesWritten() : 0;
    return 1;
}

// Must be called between KtrSaveStart and KtrSaveEnd, while the back end's state exists to take
// the record.
int KtrSaveMP3FileInfo(void* handle, Mp3TagInfo* info) {
    SaveContext* ctx = contextOf(handle);
    if (!ctx || !info || info->dwSize != sizeof(Mp3TagInfo)) return 0;
    const char* t = info->szTag;
    // Setting bit 0x20 lowers ASCII letters, so "TAG" and "tag" both match. A record without the
    // mark is answered with 1 and ignored.
    const bool tag = (t[0] | 0x20) == 't' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'g' && t[3] == 0;
    if (!tag) return 1;
    // Only the MP3 back end holds a tag record.
    if (ctx->Ops != &kMp3SaveBackEnd || !ctx->BackEnd) return 0;
    return Mp3StoreTagInfo(ctx->BackEnd, info);
}

}  // extern "C"

// Wraps the DIB in a 24-bit surface for the duration of one push. It stands outside the extern "C"
// block because two functions of one name cannot both have C linkage.
int KtrSaveUpdateVideo(void* handle, void* dib, unsigned long count) {
    if (!handle || !dib) return 0;
    platform::ddraw::IDirectDrawSurface* surface = DibToSurface(static_cast<HGLOBAL>(dib), 24);
    if (!surface) return 0;
    const int r = KtrSaveUpdateVideo(handle, surface, count);
    surface->Release();
    return r;
}

KTR_ORDINAL(49, KtrSaveMP3FileInfo);

namespace medialib {
// KtrSaveEnd fills the answer through the context before deleting it, and only when the save
// failed, so it is cleared here first.
int EndSaveReportingDisk(void* handle, int* diskFull) {
    SaveContext* ctx = contextOf(handle);
    if (diskFull) *diskFull = 0;
    if (!ctx) return 0;
    ctx->DiskFullOut = diskFull;
    const int ended = KtrSaveEnd(handle, 0);
    return ended;
}

// Ends the save as failed whatever the back end answers. A two-phase movie is freed here too, so
// KtrSaveEnd2 must not follow.
int AbandonSave(void* handle) {
    SaveContext* ctx = contextOf(handle);
    if (!ctx) return 0;
    ctx->Abandoned = true;
    KtrSaveEnd(handle, 0);
    return 1;
}
}  // namespace medialib
