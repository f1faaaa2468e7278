/*
 * Exports a slide show's line to a movie on a thread of its own, through a table of writer calls.
 * The constructor fills the save record and opens the writer; Run then keeps asking the writer
 * what it wants and answers with one composed frame or one mixed sound block. Position on the line
 * is the writer's own clock plus the base left by earlier parts, so both change together when a
 * new part starts. The clips picked for the last frame also supply the video sound. EndExport
 * closes the writer, releases the sources and reports 100 percent.
 */
#include "slideshow/model/export/save_thread.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "medialib/kinetra_probes.h"
#include "medialib/stream_source.h"
#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/user/user.h"
#include "platform/win32/paths.h"
#include "platform/win32/thread.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/audio_track.h"
#include "slideshow/model/player/player_threads.h"
#include "slideshow/model/player/slide_show.h"

namespace SLIDESHOW {

namespace {

constexpr long kMsdosMagic = 0x4d44;  // vfat and msdos report the same magic
constexpr UINT kMessageBoxOk = 0;
constexpr int kExportOpenMode = 10;  // sound decoded into the given format
constexpr int kMediaTypeWindowsMedia = 10;
constexpr int kQuickTimeMajorForMov = 6;

bool HasMovExtension(const char16_t* path) {
    const std::u16string_view p(path);
    if (p.size() < 4) return false;
    const std::u16string_view e = p.substr(p.size() - 4);
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    return e[0] == u'.' && up(e[1]) == u'M' && up(e[2]) == u'O' && up(e[3]) == u'V';
}

}  // namespace

// The early returns come before calls.start, so no writer is opened and Run has nothing to do.
// Members of options.volume left empty are filled with the system queries, so the later code calls
// them without a test.
CSaveThread::CSaveThread(CSlideShow* player, int saveType, int saveMode, const char16_t* path,
                         const tag_SlideShowSaveParam* param, const ExportOptions& opts)
    : CThread(true), pSlideShow(player), options(opts) {
    calls = options.calls ? *options.calls : KinetraSaveCalls();
    if (!options.volume.needsParts) options.volume.needsParts = SystemNeedsParts;
    if (!options.volume.freeBytes) options.volume.freeBytes = SystemFreeBytes;
    if (!player || !path) return;
    player->GetDurationOfLine();
    // Run divides by this length for its percentage, so an empty line must not get as far as
    // opening the writer.
    if (player->dwVideoLength == 0) return;
    const size_t length = platform::base::u16len(path, kMaxPathLength + 1);
    if (length > kMaxPathLength) return;
    std::copy(path, path + length, SaveAs.szFileName);
    if (!FillSaveRecord(saveType, saveMode, param, &SaveAs)) {
        platform::user::MessageBoxW(nullptr, u"not unknown format", u"prompt", kMessageBoxOk);
        return;
    }
    nWidth = SaveAs.wWidth;
    nHeight = SaveAs.wHeight;
    dwLineLength = player->dwVideoLength;
    // Sound and pictures get the same length. A shorter soundtrack is looped by FeedAudio, and
    // where nothing sounds it sends silence.
    SaveAs.dwVideoLength = SaveAs.dwAudioLength = dwLineLength;
    hSave = calls.start(&SaveAs);
}

// The thread is ended first, because Run works with the writer, clips and sources released below.
// The writer is still open here if Run did not reach EndExport.
CSaveThread::~CSaveThread() {
    EndThread();
    ReleaseSaveClips();
    ReleaseAudioEntries();
    if (hSave) calls.end(hSave, 0);
    hSave = nullptr;
}

// Picks the clips that cover time t, at most two, and leaves them in nFirstClip and nSecondClip,
// with -1 for none. The search starts at the previous first clip because the export moves forward
// in time; after a gap it starts at 0 again. ComposeSaveFrame and FeedAudio read the result, so
// this has to run before a frame is composed.
void CSaveThread::SelectClipsForSave(DWORD t) {
    CSlideShow& p = *pSlideShow;
    if (!preparer) {
        preparer = std::make_unique<CClipThread>();
        preparer->pSlideShow = &p;
        preparer->SetSaving(true);
        prepared.assign(static_cast<size_t>(std::max(p.nClipCount, 0)), false);
        blackFrames.assign(prepared.size(), nullptr);
        videos.assign(prepared.size(), SaveVideo{});
    }
    int found[2] = {-1, -1};
    int count = 0;
    for (int i = std::max(nFirstClip, 0); i < p.nClipCount && count < 2; ++i) {
        if (p.pGarbageBox && p.pGarbageBox->HasClip(i)) continue;
        CSLWTLVideoClip* clip = p.Clip(i);
        if (!clip) continue;
        // The box's shift moves the time past clips that were taken off the line: at t 5000 with a
        // shift of 3000, a clip from 8000 to 12000 is found. The end is exclusive, so where one
        // clip ends at 5000 and the next starts there, just the second covers 5000.
        const DWORD x = t + (p.pGarbageBox ? p.pGarbageBox->GetShiftUpTo(i) : 0);
        if (clip->GetdwStartTime() <= x && x < clip->GetdwEndTime()) found[count++] = i;
    }
    if (count > 0) {
        // Clips no longer shown are released before new ones are loaded, which keeps fewer
        // pictures and open videos in memory at once.
        for (int old : {nFirstClip, nSecondClip})
            if (old >= 0 && old != found[0] && old != found[1]) ReleaseSaveClip(old);
        PrepareSaveClip(found[0]);
        PrepareSaveClip(found[1]);
    }
    nFirstClip = found[0];
    nSecondClip = found[1];
}

// Gives the clip something to show: an open video source, a loaded picture or, if that fails, a
// black frame. The flag is set before the attempt, so a clip that fails is not tried again for
// each frame. An index of -1, the missing second clip, is ignored.
void CSaveThread::PrepareSaveClip(int i) {
    CSlideShow& p = *pSlideShow;
    if (i < 0 || i >= p.nClipCount || prepared[i]) return;
    prepared[i] = true;
    if (p.pClips[i].bIsVideo) {
        char16_t path[2 * (kMaxPathLength + 1)];
        p.GetClipPath(i, path, std::size(path));
        if (CSlideShow::IsFileExist(path) && OpenSaveVideoClip(i, path)) return;
    } else {
        // A picture that cannot be prepared stays on the line: the box is kept out of the preparation.
        CClipGarbageBox* box = p.pGarbageBox;
        p.pGarbageBox = nullptr;
        preparer->LoadPictureClip(i);
        p.pGarbageBox = box;
        if (p.pClips[i].pSource) return;
    }
    p.CreateBlackFrame(&blackFrames[i], true);
}

// Opens the video with its sound decoded into the export's own format, so MixAudioBlock can add
// the samples without converting them. On false nothing is kept, and the caller falls back to a
// black frame. Files ending in .mov need QuickTime 6 or later.
bool CSaveThread::OpenSaveVideoClip(int i, const char16_t* path) {
    CSlideShow& p = *pSlideShow;
    if (HasMovExtension(path)) {
        int major = 0, minor = 0;
        if (!KtrGetQuickTimeVersionNO(&major, &minor) || major < kQuickTimeMajorForMov) return false;
    }
    CStreamSource* source = KtrCreateObject(path);
    if (!source) return false;
    platform::dshow::WAVEFORMATEX format = SaveAs.wfxAudio;
    auto* video = dynamic_cast<CVideoSource*>(source);
    if (!video || !source->Open(kExportOpenMode, &format)) {
        delete source;
        return false;
    }
    // Clip times are milliseconds and Seek takes 100-nanosecond units: 1500 becomes 15000000.
    source->Seek(static_cast<LONGLONG>(p.Clip(i)->GetdwStartPos()) * 10000);
    source->SetState(0);
    source->SetVolume(static_cast<int>(p.pClips[i].dwVolume), 50);
    const double rate = video->dFrameRate;
    videos[i].source = source;
    // Whole milliseconds, cut down: 25 fps gives 40 and 29.97 gives 33. The range test keeps a
    // zero or tiny rate from overflowing the cast; such a video gets 0.
    videos[i].frameDuration =
        rate > 0.0 && 1000.0 / rate < 4294967295.0 ? static_cast<DWORD>(1000.0 / rate) : 0;
    return true;
}

// Returns a new surface of the output size, with the picture centred on the background colour; the
// caller releases it. Null when there is no source, picture or surface. The source is decoded
// forward only, so calls for one clip must come with rising times.
IDirectDrawSurface* CSaveThread::SaveVideoFrame(DWORD t, int i) {
    CSlideShow& p = *pSlideShow;
    auto* video = dynamic_cast<CVideoSource*>(videos[i].source);
    CSLWTLVideoClip* clip = p.Clip(i);
    if (!video || !clip) return nullptr;
    const LONGLONG inside = static_cast<LONGLONG>(t) + (p.pGarbageBox ? p.pGarbageBox->GetShiftUpTo(i) : 0) -
                            static_cast<LONGLONG>(clip->GetdwStartTime());
    // The position inside the video file: at t 7000, a clip that starts at 5000 and plays from
    // 1500 needs 3500. Signed 64-bit values keep the subtraction from wrapping.
    const LONGLONG target = static_cast<LONGLONG>(clip->GetdwStartPos()) + inside;
    auto sampleEnd = [&] {
        LONGLONG start = 0, end = 0, current = 0;
        video->GetVSampleTimes(&start, &end, &current);
        // For this media type the end is taken as at least one frame duration after the start, so
        // that a sample reporting a shorter span still covers its frame.
        if (video->nMediaType == kMediaTypeWindowsMedia)
            end = std::max(end, start + static_cast<LONGLONG>(videos[i].frameDuration) * 10000);
        return end;
    };
    // Decoded up to the frame covering the target; a source that stops keeps its last frame.
    for (LONGLONG end = sampleEnd(); end / 10000 <= target;) {
        video->SetActiveStream(0);
        if (video->UpdateFrame(0) != kUpdateReady) break;
        const LONGLONG next = sampleEnd();
        if (next <= end) break;  // a frame that does not move on would repeat forever
        end = next;
    }
    IDirectDrawSurface* picture = nullptr;
    video->GetCurSurface(&picture);
    if (!picture) return nullptr;
    picture->Release();  // the source keeps its surface
    SIZE d{};
    p.GetDrawSize(picture, &d, true);
    DWORD depth = 24;
    slidora::GetSurfaceBitDepth(picture, &depth);
    IDirectDrawSurface* out = nullptr;
    slidora::CreateOffscreenSurface(&out, static_cast<DWORD>(nWidth), static_cast<DWORD>(nHeight), depth);
    if (!out) return nullptr;
    slidora::FillSurfaceColor(out, 0, 0, 0, p.clBack);
    RECT place{(nWidth - d.cx) / 2, (nHeight - d.cy) / 2, (nWidth + d.cx) / 2, (nHeight + d.cy) / 2};
    out->Blt(&place, picture, nullptr, platform::ddraw::DDBLT_WAIT, nullptr);
    return out;
}

// Undoes PrepareSaveClip: pictures go back through the preparer that loaded them, video sources
// are deleted and black frames released. Clearing the flag lets a later selection prepare the clip
// again.
void CSaveThread::ReleaseSaveClip(int i) {
    CSlideShow& p = *pSlideShow;
    if (i < 0 || i >= static_cast<int>(prepared.size()) || !prepared[i]) return;
    if (!p.pClips[i].bIsVideo) preparer->ReleasePictureClip(i);
    delete videos[i].source;
    videos[i] = SaveVideo{};
    if (blackFrames[i]) blackFrames[i]->Release();
    blackFrames[i] = nullptr;
    prepared[i] = false;
}

void CSaveThread::ReleaseSaveClips() {
    // With an export that never selected a clip, prepared is empty and neither the player nor the
    // preparer is touched.
    for (int i = 0; i < static_cast<int>(prepared.size()); ++i) ReleaseSaveClip(i);
    nFirstClip = nSecondClip = -1;
}

// The caller gets a reference of its own and must release it, whether the surface is a fresh video
// frame, the shared black frame or the loaded picture. An index of -1 gives null.
IDirectDrawSurface* CSaveThread::SaveClipFrame(DWORD t, int i) {
    if (i < 0 || i >= static_cast<int>(prepared.size())) return nullptr;
    CSlideShow& p = *pSlideShow;
    if (videos[i].source) return SaveVideoFrame(t, i);
    IDirectDrawSurface* s = blackFrames[i];
    if (!s && !p.pClips[i].bIsVideo) s = static_cast<IDirectDrawSurface*>(p.pClips[i].pSource);
    if (s) s->AddRef();
    return s;
}

// Runs the picture through the effects in a fixed order: clip filters, pan/crop, transition, track
// filter, then the caption. Each step takes the result of the one before. own1 and own2 hold the
// references to release, while f1, f2 and frame just point at them or at an effect slot's output.
// The slots are 0 for the track filter, 1 and 2 for the clip filters, 3 for the transition, 4 and
// 5 for pan/crop.
IDirectDrawSurface* CSaveThread::ComposeSaveFrame(DWORD t) {
    CSlideShow& p = *pSlideShow;
    const int first = nFirstClip, second = nSecondClip;
    if (first < 0) return nullptr;
    IDirectDrawSurface* own1 = SaveClipFrame(t, first);
    IDirectDrawSurface* own2 = SaveClipFrame(t, second);
    IDirectDrawSurface* f1 = own1;
    IDirectDrawSurface* f2 = own2;
    CSLWTLHeader& header = p.pTimeLine->GetHeader();
    // An effect that left no output surface counts as not applied, and its input goes on to the
    // next step.
    auto output = [&](int slot, IDirectDrawSurface* fallback) {
        IDirectDrawSurface* out = p.aEffectSlots[slot].pOutput;
        return out ? out : fallback;
    };
    if (f1 && header.GetbFilterEnabled()) {
        if (p.HasClipFilter(t, first) && p.DoFilter(first, 1, f1, t, -1, true)) f1 = output(1, f1);
        if (second >= 0 && f2 && p.HasClipFilter(t, second) && p.DoFilter(second, 2, f2, t, -1, true))
            f2 = output(2, f2);
    }
    if (f1 && header.GetbPanCropEnabled()) {
        if (p.HasClipPanCrop(t, first) && p.DoPanCrop(first, 4, f1, t, -1, true)) f1 = output(4, f1);
        if (second >= 0 && f2 && p.HasClipPanCrop(t, second) && p.DoPanCrop(second, 5, f2, t, -1, true))
            f2 = output(5, f2);
    }
    auto panCropOf = [&](int clip) -> CSLWTLEffectClip* {
        if (clip < 0) return nullptr;
        if (p.pClips[clip].pPanCrop) return p.pClips[clip].pPanCrop;
        CSLWTLVideoClip* model = p.Clip(clip);
        return model ? model->GetpPanCrop() : nullptr;
    };
    IDirectDrawSurface* frame = f1;
    if (f1 && header.GetbTransitionEnabled()) {
        if (p.HasTrackTransition(t)) {
            IDirectDrawSurface* b = panCropOf(first) ? p.pClips[first].pBeginFrame : f2;
            p.DoTransition(f1, b ? b : f2, t, -1, true, true);
            frame = output(3, f1);
        } else if (p.HasClipTransition(t, first)) {
            // The outgoing picture holds the last frame of its pan/crop once that has ended, and
            // the incoming one holds its first frame until its pan/crop starts. With a pan/crop
            // ending at 4000, clip time 4500 uses pEndFrame.
            IDirectDrawSurface* a = f1;
            if (CSLWTLEffectClip* pc = panCropOf(first);
                pc && p.GetTimeOfClip(t, first) >= pc->GetdwEndTime() && p.pClips[first].pEndFrame)
                a = p.pClips[first].pEndFrame;
            IDirectDrawSurface* b = f2;
            if (CSLWTLEffectClip* pc = panCropOf(second);
                pc && p.GetTimeOfClip(t, second) <= pc->GetdwStartTime() && p.pClips[second].pBeginFrame)
                b = p.pClips[second].pBeginFrame;
            p.DoTransition(a, b, t, first, false, true);
            frame = output(3, f1);
        }
    }
    if (frame && header.GetbFilterEnabled()) {
        const int k = p.HasTrackFilter(t);
        if (k >= 0 && p.DoFilter(-1, 0, frame, t, k, true)) frame = output(0, frame);
    }
    // A pan/crop picture outside its pan/crop's time shows the pan/crop's first or last frame.
    const VIDEOCLIP& record = p.pClips[first];
    auto* picture =
        record.bIsVideo || blackFrames[first] ? nullptr : static_cast<IDirectDrawSurface*>(record.pSource);
    p.FilterFrame(t, first, picture, record.pBeginFrame, record.pEndFrame, frame);
    // The edition's caption, on a frame no effect replaced.
    if (frame && frame == f1 && p.pVersionHelper) p.pVersionHelper->DrawCaptionText(first, &frame, true);
    // The reference for the caller is taken before the two releases: frame may be own1 itself, and
    // a fresh video surface would otherwise be gone on return.
    if (frame) frame->AddRef();
    if (own1) own1->Release();
    if (own2) own2->Release();
    return frame;
}

// If the path itself cannot be queried, for instance because the file does not exist yet, its
// folder is asked: /mnt/usb/a.avi leads to /mnt/usb, and /a.avi to the root. When that fails too,
// the answer is no parts.
bool CSaveThread::SystemNeedsParts(const std::string& path) {
    struct statfs s {};
    std::string folder = path;
    if (::statfs(folder.c_str(), &s) != 0) {
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, std::max<size_t>(slash, 1));
        if (::statfs(folder.c_str(), &s) != 0) return false;
    }
    return s.f_type == kMsdosMagic;
}

// A failed query leaves 0 in bytes. Run stores that as qwFreeAtStart, and NeedsNewPart then does
// not split the movie.
bool CSaveThread::SystemFreeBytes(const std::string& folder, uint64_t* bytes) {
    struct statvfs s {};
    *bytes = 0;
    if (::statvfs(folder.c_str(), &s) != 0) return false;
    *bytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
    return true;
}

std::string CSaveThread::FolderOf(const std::u16string& path) const {
    const size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string::npos) return ".";
    return platform::win32::hostPathFromWindowsPath(std::u16string_view(path).substr(0, slash + 1));
}

// Puts the number before the extension: C:\out\movie.avi with part 1 becomes C:\out\movie_1.avi. A
// dot in a folder name does not count, so C:\my.films\movie becomes C:\my.films\movie_1.
std::u16string CSaveThread::PartPath(const std::u16string& base, int part) {
    const size_t slash = base.find_last_of(u"\\/");
    const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = base.find_last_of(u'.');
    if (dot == std::u16string::npos || dot < nameStart) dot = base.size();
    const std::string n = "_" + std::to_string(part);
    return base.substr(0, dot) + std::u16string(n.begin(), n.end()) + base.substr(dot);
}

// True means that the export should stop. The callback asks for that with a non-zero high word:
// 0x00010000 stops, 0x0000FFFF goes on. Without a callback the export cannot be stopped this way.
bool CSaveThread::NotifyProgress(int percent) {
    stats.lastPercent = percent;
    if (pSlideShow->hNotifyWnd)
        platform::user::PostMessageW(pSlideShow->hNotifyWnd, SlideShowProgressMessage, 1, percent);
    if (!pSlideShow->pSaveNotifyProc) return false;
    const DWORD answer = pSlideShow->pSaveNotifyProc(pSlideShow, percent);
    return (answer >> 16) == 0;
}

// A full part alone is not enough: the volume must need parts, free space must have been known at
// the start and still reach kMinFreeForParts, and the writer must be waiting for a picture.
// Otherwise the present part simply grows. The default limit of 0xFF000000 bytes lies 16 MiB below
// 4 GiB, which leaves room for what is written between two checks.
bool CSaveThread::NeedsNewPart() {
    if (!hSave) return false;
    uint64_t freeNow = 0;
    if (!options.volume.freeBytes(FolderOf(SaveAs.szFileName), &freeNow) || freeNow < kMinFreeForParts)
        return false;
    unsigned long long size = 0;
    if (!calls.fileSize || !calls.fileSize(hSave, &size)) return false;
    return size >= options.partLimit && bNeedsParts && qwFreeAtStart != 0 &&
           calls.getRequirement(hSave) == SAVE_WANTS_VIDEO;
}

// Closes the full part and opens the next. On false hSave is null, so Run has to leave the loop
// without asking the writer anything more.
bool CSaveThread::StartNextPart() {
    // The times written so far, read after the last write of this part.
    dwVideoSaved = static_cast<DWORD>(calls.videoSavedTime(hSave)) + dwVideoBase;
    dwAudioSaved = static_cast<DWORD>(calls.audioSavedTime(hSave)) + dwAudioBase;
    calls.end(hSave, 0);
    hSave = nullptr;
    // Built from the first path, not the current one, or the names would pile up as movie_1_2.
    const std::u16string next = PartPath(basePath, nPartNumber);
    if (next.size() > kMaxPathLength) return false;
    std::fill(std::begin(SaveAs.szFileName), std::end(SaveAs.szFileName), u'\0');
    std::copy(next.begin(), next.end(), SaveAs.szFileName);
    ++nPartNumber;
    // The writer's clocks start again at 0: it is asked for what remains, so the parts add up to the movie.
    SaveAs.dwVideoLength = dwLineLength - std::min(dwVideoSaved, dwLineLength);
    // With a line of 600000 ms and 250000 saved, the new part is asked for 350000 and its base
    // becomes 250000, so a writer time of 1000 stands for 251000. The min matters because the last
    // frame or block may run past the end, and the unsigned difference would wrap.
    SaveAs.dwAudioLength = dwLineLength - std::min(dwAudioSaved, dwLineLength);
    hSave = calls.start(&SaveAs);
    dwVideoBase = dwVideoSaved;
    dwAudioBase = dwAudioSaved;
    if (hSave) ++stats.parts;
    return hSave != nullptr;
}

// The frame of the line at the writer's video time; without a picture, one in the line's background
// colour, so that the export always moves on.
void CSaveThread::RenderVideoFrame() {
    const DWORD t = static_cast<DWORD>(calls.videoSavedTime(hSave)) + dwVideoBase;
    const auto began = std::chrono::steady_clock::now();
    SelectClipsForSave(t);
    IDirectDrawSurface* frame = ComposeSaveFrame(t);
    stats.composeMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (!frame) {
        slidora::CreateOffscreenSurface(&frame, static_cast<DWORD>(nWidth), static_cast<DWORD>(nHeight), 24);
        if (!frame) return;
        slidora::FillSurfaceColor(frame, 0, 0, 0, pSlideShow->clBack);
    }
    calls.updateVideo(hSave, frame, 1);
    ++stats.frames;
    frame->Release();
}

// Adds 16-bit samples, scaled by volume in percent, and returns the length of the block in bytes.
// The longest input sets the length, and an input without data counts as blockBytes of silence.
// With no inputs the result is one silent block, so the sound clock still moves.
uint32_t CSaveThread::MixAudioBlock(const std::vector<MixInput>& inputs, uint32_t blockBytes,
                                    std::vector<BYTE>* out) {
    uint32_t longest = 0;
    for (const MixInput& in : inputs) longest = std::max(longest, in.data ? in.bytes : blockBytes);
    if (longest == 0) longest = blockBytes;
    out->assign(longest, 0);
    const size_t samples = longest / 2;
    for (size_t k = 0; k < samples; ++k) {
        int32_t sum = 0;
        for (const MixInput& in : inputs)
            if (in.data && k < in.bytes / 2) sum += static_cast<int16_t>(in.data[k] * in.volume / 100);
        // Loud inputs are held at the limit: 30000 + 10000 gives 32767, where a plain cast would
        // wrap to -25536.
        const auto v = static_cast<int16_t>(std::clamp<int32_t>(sum, -32768, 32767));
        (*out)[2 * k] = static_cast<BYTE>(v & 0xFF);
        (*out)[2 * k + 1] = static_cast<BYTE>((static_cast<uint16_t>(v) >> 8) & 0xFF);
    }
    return longest;
}

// Rebuilds the list of audio clips sounding at this time. A clip that was already sounding hands
// its open source to the new entry and plays on without a break; a new one is opened at its start
// position. A clip whose file cannot be opened stays listed with a null source, which FeedAudio
// treats as silence, and is not tried again while it remains active.
void CSaveThread::UpdateAudioEntries(DWORD at) {
    CSLWTimeLine* line = pSlideShow->pTimeLine;
    std::vector<AudioEntry> next;
    for (int t = 0; t < static_cast<int>(line->GetAudioTrackCount()); ++t) {
        CSLWTLAudioTrack* track = line->GetAudioTracks(t);
        if (!track) continue;
        for (int c = 0; c < static_cast<int>(track->GetClipCount()); ++c) {
            CSLWTLAudioClip* clip = track->GetClips(c);
            if (clip && clip->GetdwStartTime() <= at && at < clip->GetdwEndTime())
                next.push_back({t, c, nullptr});
        }
    }
    for (AudioEntry& e : next) {
        auto old = std::find_if(audioEntries.begin(), audioEntries.end(),
                                [&](const AudioEntry& o) { return o.track == e.track && o.clip == e.clip; });
        if (old != audioEntries.end()) {
            e.source = old->source;
            old->source = nullptr;
            old->track = -1;  // taken over
            continue;
        }
        CSLWTLAudioTrack* track = line->GetAudioTracks(e.track);
        CSLWTLAudioClip* clip = track->GetClips(e.clip);
        std::u16string path;
        if (line->GetHeader().GetbClipRootPathEnabled()) {
            path = track->GetszRootPath();
            if (!path.empty() && path.back() != u'\\') path += u'\\';
        }
        path += clip->GetszAudioFile();
        CStreamSource* source = KtrCreateObject(path.c_str());
        if (!source) continue;
        platform::dshow::WAVEFORMATEX format = SaveAs.wfxAudio;
        if (!source->Open(kExportOpenMode, &format)) {
            delete source;
            continue;
        }
        source->Seek(static_cast<LONGLONG>(clip->GetdwStartPos()) * 10000);
        source->SetState(0);
        source->SetVolume(clip->GetwVolume(), 50);
        e.source = source;
    }
    // Sources taken over were set to null in the old list, so this deletes just those of clips
    // that have stopped.
    ReleaseAudioEntries();
    audioEntries = std::move(next);
}

// Needed when the soundtrack starts over: a clip active at both the end and the start of the loop
// is taken over by UpdateAudioEntries and would otherwise go on from its old position.
void CSaveThread::RewindAudioEntries() {
    for (AudioEntry& e : audioEntries) {
        if (!e.source) continue;
        CSLWTLAudioClip* clip = pSlideShow->pTimeLine->GetAudioTracks(e.track)->GetClips(e.clip);
        e.source->Seek(static_cast<LONGLONG>(clip->GetdwStartPos()) * 10000);
        e.source->SetState(0);
    }
}

void CSaveThread::ReleaseAudioEntries() {
    for (AudioEntry& e : audioEntries) delete e.source;
    audioEntries.clear();
}

// One block of the line's sound: the audio clips active at the writer's audio time, mixed.
void CSaveThread::FeedAudio() {
    const DWORD t = static_cast<DWORD>(calls.audioSavedTime(hSave)) + dwAudioBase;
    const auto& wfx = SaveAs.wfxAudio;
    // A tenth of a second: 17640 bytes for 16-bit stereo at 44100 Hz.
    const uint32_t block = wfx.nAvgBytesPerSec / 10;
    // The remainder repeats the soundtrack: with a length of 30000, time 65000 plays what lies at
    // 5000.
    if (pSlideShow->dwAudioLength > 0) UpdateAudioEntries(t % pSlideShow->dwAudioLength);
    std::vector<MixInput> inputs;
    for (AudioEntry& e : audioEntries) {
        MixInput in;
        BYTE* data = nullptr;
        DWORD length = 0, actual = 0;
        if (e.source && e.source->UpdateFrame(0) == kUpdateReady &&
            e.source->GetAudioData(&data, &length, &actual) && data) {
            in.data = reinterpret_cast<const int16_t*>(data);
            in.bytes = actual;
            in.volume = e.source->nVolume;
        }
        inputs.push_back(in);
    }
    // The sound of the video clips shown at the last frame.
    for (int clip : {nFirstClip, nSecondClip}) {
        if (clip < 0 || clip >= static_cast<int>(videos.size())) continue;
        auto* video = dynamic_cast<CVideoSource*>(videos[clip].source);
        if (!video || !video->bHasAudio) continue;
        // Stream 1 is the sound and stream 0 the picture. SaveVideoFrame uses the same source, so
        // both select their stream before UpdateFrame.
        video->SetActiveStream(1);
        BYTE* data = nullptr;
        DWORD length = 0, actual = 0;
        if (video->UpdateFrame(0) == kUpdateReady && video->GetAudioData(&data, &length, &actual) && data)
            inputs.push_back({reinterpret_cast<const int16_t*>(data), actual, video->nVolume});
    }
    std::vector<BYTE> buffer;
    uint32_t n = MixAudioBlock(inputs, block, &buffer);
    // The bytes left until the end of the line: 50 ms at 176400 bytes per second are 8820. The
    // block is cut to that and then to whole sample frames.
    const int64_t remaining =
        (static_cast<int64_t>(dwLineLength) - t) * static_cast<int64_t>(wfx.nAvgBytesPerSec) / 1000;
    if (remaining < n) n = static_cast<uint32_t>(std::max<int64_t>(remaining, 0));
    if (wfx.nBlockAlign) n -= n % wfx.nBlockAlign;
    // An empty block would leave the writer's sound clock where it is, and Run would be asked for
    // the same sound again; one sample frame moves it on.
    if (n == 0) n = std::min<uint32_t>(wfx.nBlockAlign, static_cast<uint32_t>(buffer.size()));
    calls.updateAudio(hSave, buffer.data(), n);
    ++stats.blocks;
}

void CSaveThread::Run() {
    if (!hSave) return;
    pSlideShow->nState = SlideShowPlaying;
    platform::com::CoInitialize(nullptr);
    SetPriority(platform::win32::THREAD_PRIORITY_BELOW_NORMAL);
    basePath = SaveAs.szFileName;
    options.volume.freeBytes(FolderOf(basePath), &qwFreeAtStart);
    bNeedsParts =
        options.volume.needsParts(platform::win32::hostPathFromWindowsPath(std::u16string_view(basePath)));
    stats.parts = 1;
    bool finished = false;
    // Counts the finished passes of the soundtrack. With a length of 30000, the first block at or
    // after 30000 raises it to 1 and rewinds the sources before FeedAudio reads them.
    int audioLoop = 0;
    for (;;) {
        const bool videoDone = dwVideoSaved >= dwLineLength;
        const bool audioDone = dwAudioSaved >= dwLineLength;
        if (finished || (videoDone && audioDone)) break;
        // Checked before the writer is asked for its next need, so the switch to a new part falls
        // between two writes. That pass writes nothing itself.
        if (NeedsNewPart()) {
            if (!StartNextPart()) break;
        } else {
            dwVideoSaved = static_cast<DWORD>(calls.videoSavedTime(hSave)) + dwVideoBase;
            dwAudioSaved = static_cast<DWORD>(calls.audioSavedTime(hSave)) + dwAudioBase;
            switch (calls.getRequirement(hSave)) {
                case SAVE_DONE:
                    finished = true;
                    break;
                case SAVE_WANTS_VIDEO:
                    RenderVideoFrame();
                    break;
                case SAVE_WANTS_AUDIO:
                    // At the loop's end already: the next block is the first of the next loop.
                    if (pSlideShow->dwAudioLength > 0 &&
                        dwAudioSaved >= static_cast<DWORD>(audioLoop + 1) * pSlideShow->dwAudioLength) {
                        ++audioLoop;
                        RewindAudioEntries();
                    }
                    FeedAudio();
                    break;
                default:
                    break;
            }
        }
        if (IsStopRequested() || (GetState() & kStateStopFlag)) break;
        const int64_t t =
            finished ? dwLineLength : static_cast<int64_t>(calls.videoSavedTime(hSave)) + dwVideoBase;
        const int percent = static_cast<int>(std::min<int64_t>(t * 100 / dwLineLength, 100));
        // 100 is held back here and sent by EndExport, after the file is closed.
        if (percent < 100 && NotifyProgress(percent)) break;
        std::this_thread::yield();
    }
    EndExport();
}

// Reached from Run however its loop ends, also after a stop or a failed part. The 100 percent
// therefore tells that the writer is closed, not that the movie is complete, and its answer is
// ignored. The state changes to stopped after that call, so the callback still sees the show as
// playing.
void CSaveThread::EndExport() {
    nPartNumber = 1;
    bNeedsParts = false;
    qwFreeAtStart = 0;
    dwVideoBase = dwAudioBase = dwVideoSaved = dwAudioSaved = 0;
    if (hSave) calls.end(hSave, 0);
    hSave = nullptr;
    ReleaseSaveClips();
    ReleaseAudioEntries();
    // A new, empty box forgets the clips set aside during the export.
    delete pSlideShow->pGarbageBox;
    pSlideShow->pGarbageBox = new (std::nothrow) CClipGarbageBox(pSlideShow, pSlideShow->nClipCount);
    platform::com::CoUninitialize();
    NotifyProgress(100);
    pSlideShow->nState = SlideShowStopped;
}

}  // namespace SLIDESHOW
