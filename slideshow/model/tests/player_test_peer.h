// The test peer of CSlideShow: its private operations and fields, a timeline builder and a fake media
// source that counts what the player asks of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "medialib/stream_source.h"
#include "slideshow/model/player/slide_show.h"

namespace SLIDESHOW {

// Lets tests drive a CSlideShow from inside: each call goes straight to a private method or field
// of the player, so what a test sets is live state and what it reads is not a copy of its own. The
// usual path is to set a play time, ask getVideos() for the clips at a time, then read first(),
// second() and the lengths. A FakeSource put into a clip's record notes the seeks, states and
// volume that follow. MakeTimeLine() supplies the line, which has to outlive the player.
class CSlideShowTestPeer {
  public:
    explicit CSlideShowTestPeer(CSlideShow& player) : p(player) {}
    // Only a reference: the player must outlive the peer.
    CSlideShow& p;

    DWORD duration() { return p.GetDurationOfLine(); }
    int getVideos(DWORD t) { return p.GetVideos(t); }
    int locateVideos(DWORD t) { return p.LocateVideos(t); }
    void stopVideoClip(int clip) { p.StopVideoClip(clip); }
    bool initVideoClip(int clip, DWORD t) { return p.InitVideoClip(clip, t); }
    // Set apart from the time handed to getVideos(), because the two differ on a repeated line:
    // play time 12500 on a 9000 line goes with video time 3500.
    void setPlayTime(DWORD t) { p.dwPlayTime = t; }
    void setLocateMode(int mode) { p.nLocateMode = mode; }
    void setState(tag_SlideShowState state) { p.nState = state; }
    int first() const { return p.nFirstClip; }
    int second() const { return p.nSecondClip; }
    DWORD videoLength() const { return p.dwVideoLength; }
    DWORD totalLength() const { return p.dwTotalLength; }
    int clipCount() const { return p.nClipCount; }
    // A reference into the player's own array with no range check, so i must be at least 0 and
    // below clipCount().
    VIDEOCLIP& record(int i) { return p.pClips[i]; }
    CClipGarbageBox* box() { return p.pGarbageBox; }
    DWORD timeOfClip(DWORD t, int clip) { return p.GetTimeOfClip(t, clip); }
    bool hasClipTransition(DWORD t, int c) { return p.HasClipTransition(t, c); }
    bool hasClipFilter(DWORD t, int c) { return p.HasClipFilter(t, c); }
    bool hasClipPanCrop(DWORD t, int c) { return p.HasClipPanCrop(t, c); }
    bool hasTrackTransition(DWORD t) { return p.HasTrackTransition(t); }
    int hasTrackFilter(DWORD t) { return p.HasTrackFilter(t); }

    void setPlaySize(int w, int h) { p.nPlayWidth = w, p.nPlayHeight = h; }
    void setBitsPixel(int bits) { p.nBitsPixel = bits; }
    void setSaveSubType(WORD code) { p.wSaveSubType = code; }
    void setMovieSize(int w, int h) { p.szMovie = SIZE{w, h}; }
    bool preProcessPanCrop(int clip, IDirectDrawSurface* source, IDirectDrawSurface*& first,
                           IDirectDrawSurface*& last, bool saving) {
        return p.PreProcessPanCrop(clip, source, first, last, saving);
    }
    void setClipThread(CClipThread* thread) { p.pClipThread = thread; }
    void setSlidingThread(CSlidingThread* thread) { p.pSlidingThread = thread; }
    void setReadyForPlay(int w, int h, int bits) { p.nPlayWidth = w, p.nPlayHeight = h, p.nBitsPixel = bits; }
    void setBack(COLORREF colour) { p.clBack = colour; }
    // out starts as 0 x 0, so that is what a test sees if GetDrawSize() writes nothing.
    SIZE drawSize(IDirectDrawSurface* picture, bool saving) {
        SIZE out{};
        p.GetDrawSize(picture, &out, saving);
        return out;
    }
    IDirectDrawSurface* adjust(int clip, SIZE target, SIZE draw, IDirectDrawSurface* picture, int depth) {
        return p.AdjustFrameSize(clip, target, draw, picture, depth);
    }
    IDirectDrawSurface* adjustEx(int clip, SIZE target, SIZE draw, IDirectDrawSurface* picture, int depth) {
        return p.AdjustFrameSizeEX(clip, target, draw, picture, depth);
    }
    int framePixelDepth(IDirectDrawSurface* a, IDirectDrawSurface* b) { return p.GetFramePixelDepth(a, b); }

    void getPlaySize() { p.GetPlaySize(); }
    void getScreenBitsPixel() { p.GetScreenBitsPixel(); }
    int bitsPixel() const { return p.nBitsPixel; }
    int playWidth() const { return p.nPlayWidth; }
    int playHeight() const { return p.nPlayHeight; }
    void drawToScreen(IDirectDrawSurface* frame, bool caption) { p.DrawToScreen(frame, caption); }
    IDirectDrawSurface* backBuffer() const { return p.pBackBuffer; }
    IDirectDrawSurface* primary() const { return p.pPrimary; }
    bool ktrInitialized() const { return p.bKtrInitialized; }
    // As when DirectDraw could not be had: no object and no screen surfaces.
    void dropDirectDraw() {
        // The surfaces go first, while pDirectDraw is still set; swapped, DestroyPrimarySurface()
        // would run with a null object.
        p.DestroyPrimarySurface();
        p.pDirectDraw = nullptr;
    }
    int playFrame(DWORD t) { return p.PlayFrame(t); }
    IDirectDrawSurface* videoFrame(int clip, DWORD vt) {
        // Starts null so that a call that stores no frame can be told from one that does.
        IDirectDrawSurface* out = nullptr;
        p.GetVideoFrame(clip, vt, &out);
        return out;
    }
    EffectSlot& slot(int i) { return p.aEffectSlots[i]; }
    CSaveThread* saveThread() const { return p.pSaveThread; }
    IDirectDrawSurface* lastFrame() const { return p.pLastFrame; }
    CSlidingThread* clock() const { return p.pSlidingThread; }
    void setSoundValid(bool valid) { p.bSoundValid = valid; }
    bool soundValid() const { return p.bSoundValid; }
    int getAudios(DWORD at) { return p.GetAudios(at); }
    int locateAudios(DWORD at) { return p.LocateAudios(at); }
    int audioEntries() const { return p.nAudioEntries; }
    AudioEntry& audioEntry(int i) { return p.pAudioEntries[i]; }
    void pauseAudios(bool pause) { p.PauseAudios(pause); }
    HGLOBAL alphaMask() const { return p.hAlphaMask; }
    int alphaMaskNumber() const { return p.nAlphaMaskNumber; }
    void drawCaption(int clip, IDirectDrawSurface* surface, bool saving) {
        // DrawCaptionText() gets the address of the local parameter, so if it swaps the surface
        // pointer the caller of drawCaption() does not see it.
        p.pVersionHelper->DrawCaptionText(clip, &surface, saving);
    }
};

}  // namespace SLIDESHOW

namespace player_test {

// Counts the positioning calls of the player.
class FakeSource : public CStreamSource {
  public:
    explicit FakeSource(const WCHAR* file) : CStreamSource(file) {}
    // Answers 1 without touching the file, so the name given to the constructor need not exist.
    int Open(int, void*) override { return 1; }
    int Close() override { return 1; }
    int InitProperty() override { return 1; }
    // Keeps each position in call order, in 100-ns units: a clip start shows up as two entries, 0
    // and then the media position.
    int Seek(LONGLONG position) override {
        seeks.push_back(position);
        return 1;
    }
    int UpdateFrame(LONGLONG) override { return 1; }
    int SetState(int stopped) override {
        states.push_back(stopped);
        return 1;
    }
    int SetVolume(int volume, int balance) override {
        lastVolume = volume, lastBalance = balance;
        return 1;
    }
    // Returns 0 and leaves the output arguments unwritten, as do the other audio and sample time
    // calls below.
    int GetAudioData(BYTE**, DWORD*, DWORD*) override { return 0; }
    int ReadAudio(LONGLONG, LONGLONG, BYTE**, DWORD*) override { return 0; }
    int GetVSampleTimes(LONGLONG*, LONGLONG*, LONGLONG*) override { return 0; }
    int GetASampleTimes(LONGLONG*, LONGLONG*, LONGLONG*) override { return 0; }
    int SetPlaySpeed(double) override { return 1; }
    // Stays 1.0 whatever SetPlaySpeed() was given.
    double GetPlaySpeed() override { return 1.0; }

    std::vector<LONGLONG> seeks;
    std::vector<int> states;
    // Only the latest SetVolume() call is kept; -1 means there was none yet.
    int lastVolume = -1;
    int lastBalance = -1;
};

// Times are in milliseconds, and the clip covers start up to but not including end.
struct ClipSpec {
    DWORD start;
    DWORD end;
    std::u16string file;  // empty: a blank frame
    // Counted from the clip's start, not the line's: 4000 to 5000 on a clip that starts at 4000
    // covers 8000 to 9000 of the line.
    DWORD transitionStart = 0;
    DWORD transitionEnd = 0;  // 0: no transition
    // Offset into the media: with 1000, a clip starting at 0 is at media time 5500 when the line
    // is at 4500.
    DWORD startPos = 0;
};

// A timeline of one video track holding the clips (the caller owns it).
SLIDESHOW::CSLWTimeLine* MakeTimeLine(const std::vector<ClipSpec>& clips);

}  // namespace player_test
