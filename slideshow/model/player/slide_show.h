// CSlideShow: the slide-show player on a window (its records, clip lookup, frame sizing and screen
// output), VIDEOCLIP, the handle wrapper CSlideShowEx and the C-style exports.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/win32/sync.h"
#include "platform/win32/windef.h"
#include "slideshow/effects/effect_desc.h"
#include "slideshow/model/export/export_options.h"
#include "slideshow/model/timeline.h"

class CStreamSource;

namespace slidora {
class EffectInstance;
}

namespace SLIDESHOW {

using platform::ddraw::IDirectDraw;
using platform::ddraw::IDirectDrawClipper;
using platform::ddraw::IDirectDrawSurface;

class CSlideShow;
class CClipGarbageBox;
class CVersionHelper;
class CSlidingThread;
class CClipThread;
class CSaveThread;
class CSimpleAudio;
class CSlideShowTestPeer;
struct OfflinePrepareOptions;
struct OfflinePreparedClip;

enum tag_SlideShowState : int32_t { SlideShowStopped = 0, SlideShowPaused = 1, SlideShowPlaying = 2 };

using SlideShowNotifyProc = DWORD (*)(const CSlideShow* player, int percent);
// A picture as a packed DIB in movable global memory (the engine frees it), or null.
using ReadFileProc = HGLOBAL (*)(const char16_t* path);

// The save parameters the next Save uses; the first DWORD is the record's size.
struct tag_SlideShowSaveParam {
    DWORD dwSize;
    BYTE data[60];
};
static_assert(sizeof(tag_SlideShowSaveParam) == 64);

// One clip of video track 0.
struct VIDEOCLIP {
    VIDEOCLIP();
    ~VIDEOCLIP();
    VIDEOCLIP(const VIDEOCLIP&) = delete;
    // Copies the data fields; each record keeps its own lock.
    VIDEOCLIP& operator=(const VIDEOCLIP& other);
    void Lock();
    void UnLock();

    void* pSource = nullptr;  // video: CStreamSource (owned); picture: IDirectDrawSurface (one reference)
    IDirectDrawSurface* pBeginFrame = nullptr;
    IDirectDrawSurface* pEndFrame = nullptr;
    bool bIsVideo = false;
    std::atomic<bool> bRelease{false};
    DWORD dwVolume = 0;
    DWORD dwFrameDuration = 0;
    CRITICAL_SECTION lock{};
    CSLWTLEffectClip* pPanCrop = nullptr;  // owned
};

struct AudioEntry {
    CSimpleAudio* pStream;
    CSLWTLAudioClip* pClip;
};

// What the clock measured while playing (for the host's statistics).
struct PlaybackStats {
    uint64_t framesComposed = 0;
    uint64_t framesDropped = 0;     // composition ended early: an exception or a filter without output
    uint64_t framesNotReady = 0;    // after the first frame: an active clip was not prepared yet
    int leastLookAhead = -1;        // after the first frame: fewest clips prepared ahead (-1: none seen)
    uint64_t hundredReports = 0;    // reports of 100 percent to the host
    std::vector<double> composeMs;  // time of each composed frame, ms
};

struct EffectSlot {
    slidora::EffectInstance* pInstance;
    CSLWTLEffectClip* pEffectClip;
    IDirectDrawSurface* pOutput;
};

class CSlideShow {
  public:
    CSlideShow(HWND window, CSLWTimeLine* timeLine, int maxWidth, int maxHeight, SlideShowNotifyProc notify,
               HWND notifyWindow, bool option);
    CSlideShow(HWND window, const char16_t* projectPath, int maxWidth, int maxHeight,
               SlideShowNotifyProc notify, HWND notifyWindow, bool option);
    virtual ~CSlideShow();
    CSlideShow(const CSlideShow&) = delete;
    CSlideShow& operator=(const CSlideShow&) = delete;

    // Plays from the start position (ms); a player not stopped is stopped first.
    bool Play(DWORD start);
    bool Pause(bool pause);
    bool Prev();
    bool Next();
    bool SeekTo(int percent);
    // Ends the workers, stops the active clips and releases the clips' media (the records stay).
    bool Stop();
    tag_SlideShowState GetState() const { return nState; }
    long GetCurrentPlayTime() const { return static_cast<long>(dwPlayTime.load()); }
    // Starts the movie export of the line into the path (save types and modes of the export's table);
    // false when the export cannot start (no video, unknown type, refused path, writer not started, or
    // every clip missing). Progress and the end (100) go to the callback.
    bool Save(const char16_t* path, int saveType, int saveMode, int quality, SlideShowNotifyProc notify);
    bool Save(const char16_t* path, int saveType, int saveMode, SlideShowNotifyProc notify);
    // The same through the given writer and volume answers.
    bool Save(const char16_t* path, int saveType, int saveMode, int quality, SlideShowNotifyProc notify,
              const ExportOptions& options);
    // What the current or last export did.
    ExportStats GetExportStats() const;
    // End of the last clip of video track 0 in ms x 3 x 2^20 / 16000, at most 0xFFFFFFFF.
    DWORD GetMovieSize(int saveType, int saveMode);
    void DrawEndFrame();
    // The clip's picture (adjusted, rotated, fitted and with its title art) as a packed DIB of the size;
    // the caller frees it. Null for a negative index or a picture that cannot be read. The size stays
    // the play size until the next Play or Save.
    HGLOBAL GetImgWithSize(int clip, SIZE size);
    // A copy of the statistics of the current or last playback.
    PlaybackStats GetPlaybackStats() const;

  private:
    friend class CClipGarbageBox;
    friend class CVersionHelper;
    friend class CClipThread;
    friend class CSlidingThread;
    friend class CSaveThread;
    friend class CSlideShowTestPeer;
    friend bool PrepareClipOffline(CSLWTimeLine* timeLine, int clip, const OfflinePrepareOptions& options,
                                   OfflinePreparedClip* out);

    void Initial();
    void Destroy();
    void PreProcessTimeLine();
    void FreeVideoLink(bool all);
    void FreeEffectObject();
    bool StopFromSlidingThread();
    static bool IsFileExist(const char16_t* path);
    // Ends and deletes a worker: Stop when it runs normally, then delete.
    template <class Worker>
    static void EndWorker(Worker*& worker);

    // Time model and clip lookup.
    CSLWTLVideoTrack* VideoTrack0();
    CSLWTLVideoClip* Clip(int index);
    DWORD GetDurationOfLine();
    DWORD TotalFromLengths();
    int GetVideos(DWORD t);
    int LocateVideos(DWORD t);
    bool InitVideoClip(int clip, DWORD t);
    void StopVideoClip(int clip);
    DWORD GetTimeOfClip(DWORD t, int clip);
    // The clip's file: the track's root path (with a backslash) when enabled, then the clip's file.
    void GetClipPath(int clip, char16_t* path, size_t capacity);
    bool HasClipTransition(DWORD t, int clip);
    bool HasClipPanCrop(DWORD t, int clip);
    bool HasClipFilter(DWORD t, int clip);
    bool HasTrackTransition(DWORD t);
    int HasTrackFilter(DWORD t);
    int HasTrackPanCrop(DWORD t);

    // Frame sizing.
    void GetDrawSize(IDirectDrawSurface* picture, SIZE* out, bool saving);
    // The draw size of a w x h picture.
    SIZE DrawSizeOf(LONG w, LONG h, bool saving);
    int GetFramePixelDepth(IDirectDrawSurface* a, IDirectDrawSurface* b);
    IDirectDrawSurface* AdjustFrameSize(int clip, SIZE target, SIZE draw, IDirectDrawSurface* picture,
                                        int depth);
    IDirectDrawSurface* AdjustFrameSizeEX(int clip, SIZE target, SIZE draw, IDirectDrawSurface* picture,
                                          int depth);
    void CreateBlackFrame(IDirectDrawSurface** out, bool saving);
    // The frame size effects render at: the movie's while saving (once the export has set it), else the
    // play area's.
    SIZE FrameTarget(bool saving) const;

    // The pan/crop's first and last frames of a clip (the VIDEOCLIP's scaled copy, else the clip's own
    // pan/crop) rendered from source at the frame target; the frames are new surfaces the caller owns
    // (a previous surface in either slot is released first). False when either render fails.
    bool PreProcessPanCrop(int clip, IDirectDrawSurface* source, IDirectDrawSurface*& first,
                           IDirectDrawSurface*& last, bool saving);
    COLORREF FillColourOf(int clip);
    // A new surface of the target size and depth in the fill colour with the picture placed (copied when
    // the place has its size, else resized into it); null when it cannot be made.
    IDirectDrawSurface* PlacePicture(COLORREF fill, SIZE target, const RECT* place,
                                     IDirectDrawSurface* picture, int depth);

    // Frame composition.
    int PlayFrame(DWORD t);
    bool GetVideoFrame(int clip, DWORD vt, IDirectDrawSurface** out);
    bool DoTransition(IDirectDrawSurface* from, IDirectDrawSurface* to, DWORD vt, int clip, bool track,
                      bool saving);
    bool DoFilter(int clip, int slot, IDirectDrawSurface* source, DWORD vt, int k, bool saving);
    bool DoPanCrop(int clip, int slot, IDirectDrawSurface* source, DWORD vt, int k, bool saving);
    void FilterFrame(DWORD time, int clip, IDirectDrawSurface* source, IDirectDrawSurface* first,
                     IDirectDrawSurface* last, IDirectDrawSurface*& frame);
    // Loads the mask of the number for the mask transition (cached); false when it cannot be read.
    bool LoadAlphaMask(int number);
    // Video and audio time of a play position.
    void TimesOf(DWORD t, DWORD* vt, DWORD* at);
    // Keeps a reference to the frame last drawn.
    void SetLastFrame(IDirectDrawSurface* frame);
    void NoteLookAhead();

    // Audio clips.
    bool CheckSoundCardValidity();
    int GetAudios(DWORD at);
    int LocateAudios(DWORD at);
    int IsPlayingAudioClip(DWORD at, CSLWTLAudioClip* clip);
    bool InitAudioClip(int track, int clip, CSLWTLAudioClip* audio, DWORD at);
    void StopAudioClip(int entry);
    void FreeAudioLink(bool all);
    // Stops (pause) or runs every audio entry's stream, up to the first entry without one.
    void PauseAudios(bool pause);

    // Screen output.
    bool CreatePrimarySurface();
    void DestroyPrimarySurface();
    bool MakeScreenSurfaces();
    bool Restore();
    void DrawToScreen(IDirectDrawSurface* frame, bool caption);
    bool BltToOffScreen(IDirectDrawSurface* frame, RECT destination, bool caption);
    // Rows fromRow..toRow - 1 of the back buffer only.
    void copyToBackBuffer(IDirectDrawSurface* frame, RECT destination, LONG fromRow, LONG toRow);
    // The frame into the back buffer and the back buffer onto the primary, band by band.
    void showInBands(IDirectDrawSurface* frame, RECT destination);
    void DrawBlackScreen();
    void GetPlaySize();
    void GetScreenBitsPixel();

    CSlidingThread* pSlidingThread = nullptr;
    CClipGarbageBox* pGarbageBox = nullptr;
    CClipThread* pClipThread = nullptr;
    CSaveThread* pSaveThread = nullptr;
    CVersionHelper* pVersionHelper = nullptr;
    bool bTimeLineByCaller = false;
    CSLWTimeLine* pTimeLine = nullptr;
    COLORREF clBack = 0;
    // Shortened by the garbage box from the clock and the clip thread.
    std::atomic<DWORD> dwTotalLength{0};
    std::atomic<DWORD> dwVideoLength{0};
    DWORD dwAudioLength = 0;
    std::atomic<DWORD> dwPlayTime{0};
    int nAudioLoop = 0;
    int nVideoLoop = 0;
    IDirectDraw* pDirectDraw = nullptr;
    IDirectDrawSurface* pPrimary = nullptr;
    IDirectDrawSurface* pBackBuffer = nullptr;
    IDirectDrawSurface* pLastFrame = nullptr;
    IDirectDrawClipper* pClipper = nullptr;
    int nMaxHeight = 0;
    int nMaxWidth = 0;
    std::atomic<int> nLocateMode{0};
    bool bKtrInitialized = false;
    int nBitsPixel = 0;
    bool bSoundValid = false;
    HGLOBAL hAlphaMask = nullptr;
    int nClipCount = 0;
    std::atomic<int> nFirstClip{-1};
    std::atomic<int> nSecondClip{-1};
    VIDEOCLIP* pClips = nullptr;
    int nAudioEntries = 0;
    AudioEntry* pAudioEntries = nullptr;
    SlideShowNotifyProc pNotifyProc = nullptr;
    SlideShowNotifyProc pSaveNotifyProc = nullptr;
    EffectSlot aEffectSlots[6] = {};
    std::atomic<tag_SlideShowState> nState{SlideShowStopped};
    HWND hWnd = nullptr;
    HWND hNotifyWnd = nullptr;
    bool bOption = false;
    int nPlayWidth = 0;
    int nPlayHeight = 0;

    // Per player (two players do not disturb each other).
    DWORD dwLastPlayTime = 0;
    bool bTransitionFrame = false;
    bool bPrevTransitionFrame = false;
    int nAlphaMaskNumber = -1;
    bool bEndShown = false;
    WORD wSaveSubType = 0;        // sub-type code of the movie being written (set by the export)
    SIZE szMovie{0, 0};           // frame size of the movie being written (set by the export)
    bool bTitleBound = false;     // this player holds a binding of the title-art modules
    bool bSharesLibrary = false;  // this player counts among the users of a library players started
    slidora::AlphaArtistMask alphaMaskBlock{nullptr};  // what the mask transition's descriptor points at

    mutable std::mutex statsLock;
    PlaybackStats stats;
};

// The clips taken off the line because their file is missing.
class CClipGarbageBox {
  public:
    CClipGarbageBox(CSlideShow* owner, int clipCount);
    virtual ~CClipGarbageBox();
    CClipGarbageBox(const CClipGarbageBox&) = delete;
    CClipGarbageBox& operator=(const CClipGarbageBox&) = delete;

    // Removes the clip from the line (shortening the owner's lengths); false out of range.
    bool AddClip(int clip);
    bool HasClip(int clip) const;
    // Time removed by the entries up to the clip (0 for -1).
    DWORD GetShiftUpTo(int clip) const;
    // Time removed by the entries of clips starting before the time.
    DWORD GetShiftBefore(DWORD time) const;
    int GetCount() const {
        std::lock_guard guard(mutex);
        return nCount;
    }

  private:
    struct Entry {
        int nClip;
        DWORD dwLength;
    };
    int nCount = 0;
    int nCapacity = 0;
    Entry* pEntries = nullptr;
    CSlideShow* pOwner = nullptr;
    mutable std::mutex mutex;
};

// The edition object that draws caption text (per player).
class CVersionHelper {
  public:
    explicit CVersionHelper(CSlideShow* owner) : pOwner(owner) {}
    virtual ~CVersionHelper() = default;
    CVersionHelper(const CVersionHelper&) = delete;
    CVersionHelper& operator=(const CVersionHelper&) = delete;

    // The clip's caption text in its edition's style: the customer edition's first line in a band at the
    // bottom, the photo-album edition's lines stacked up from the bottom of the inner 80 %; other
    // editions draw nothing. The area is the play window's on the screen-sized back buffer, or the movie
    // frame when saving.
    void DrawCaptionText(int clip, IDirectDrawSurface** surface, bool saving);

  private:
    void DrawQuorinCaption(int clip, IDirectDrawSurface* surface, bool saving);
    void DrawLumPVCaption(int clip, IDirectDrawSurface** surface, bool saving);

    CSlideShow* pOwner;
};

class CSlideShowEx {
  public:
    CSlideShowEx();
    virtual ~CSlideShowEx();
    CSlideShowEx(const CSlideShowEx&) = delete;
    CSlideShowEx& operator=(const CSlideShowEx&) = delete;
    // Stores the callback here and as the library's.
    int SetReadFileProc(ReadFileProc proc);

    ReadFileProc pReadFileProc = nullptr;
    CSlideShow* pSlideShow = nullptr;
};

// The library's ReadFileProc and save parameters (guarded by one mutex).
ReadFileProc GetLibraryReadFileProc();
tag_SlideShowSaveParam GetLibrarySaveParam();

}  // namespace SLIDESHOW

extern "C" {
SLIDESHOW::CSlideShowEx* API_CSlideShow_Project(HWND window, const char16_t* path, int maxWidth,
                                                int maxHeight, SLIDESHOW::SlideShowNotifyProc notify,
                                                HWND notifyWindow, bool option);
SLIDESHOW::CSlideShowEx* API_CSlideShow_TimeLine(HWND window, SLIDESHOW::CSLWTimeLine* timeLine, int maxWidth,
                                                 int maxHeight, SLIDESHOW::SlideShowNotifyProc notify,
                                                 HWND notifyWindow, bool option);
SLIDESHOW::CSlideShow* API_GetCSlideShow(SLIDESHOW::CSlideShowEx* handle);
// Frees the player and the handle record.
void API_ReleaseCSlideShow(SLIDESHOW::CSlideShowEx* handle);
void API_SetReadFileProc(SLIDESHOW::CSlideShowEx* handle, SLIDESHOW::ReadFileProc proc);
int API_SetSlideShowSaveParam(SLIDESHOW::tag_SlideShowSaveParam param);
}
