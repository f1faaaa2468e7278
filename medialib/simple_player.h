// CSimplePlayer: the exported base of the window players (fields and virtual slots in their fixed
// order), and the library's volume curve that the players and the sound output share.
#pragma once

#include "platform/win32/windef.h"

namespace medialib {

enum PlayerState : int { kPlayerNotOpened = 0, kPlayerPlaying = 1, kPlayerPaused = 2, kPlayerStopped = 3 };

class CSimplePlayer {
  public:
    explicit CSimplePlayer(const WCHAR* path);
    CSimplePlayer(const CSimplePlayer&) = default;
    CSimplePlayer& operator=(const CSimplePlayer&) = default;
    virtual ~CSimplePlayer();

    virtual int Locate(int ms) = 0;
    virtual int Stop() = 0;
    virtual int Pause() = 0;
    virtual int Play() = 0;
    virtual int Snap(int a, int b) = 0;
    virtual double GetSpeed() = 0;
    virtual int SetSpeed(double speed) = 0;
    virtual int GetLength() = 0;
    virtual int GetPosition() = 0;
    virtual int GetFrameCount() = 0;
    virtual int GetCurrentFrame() = 0;
    virtual double GetFrameRate() = 0;
    virtual int GetVolume() = 0;
    virtual int GetState() = 0;
    virtual int FitVideoToWindow(HWND window) = 0;
    virtual int Open(HINSTANCE instance, HWND parent) = 0;
    virtual int ResetPlayWnd(HWND parent) = 0;
    virtual int ResizePlayWnd() = 0;
    virtual int SetBound(int startMs, int endMs) = 0;
    virtual int SetVolume(int volume, int balance) = 0;
    virtual int SetStretchDisp(int stretch) = 0;
    virtual int Refresh() = 0;
    virtual int Reserved(int) = 0;

    HWND playerWindow() const { return m_hPlayWnd; }
    HWND parentWindow() const { return m_hParentWnd; }

  protected:
    int32_t m_nVideoHeight = 0;
    int32_t m_nVideoWidth = 0;
    int32_t m_nBalance = 50;
    int32_t m_nVolume = 100;
    int32_t m_nStretch = 0;
    int32_t m_nCurFrame = 0;
    int32_t m_nFrameCount = -1;
    int32_t m_nPosition = 0;
    int32_t m_nLength = -1;
    int32_t m_nBoundEnd = -1;
    int32_t m_nBoundStart = 0;
    double m_dFrameRate = 0.0;
    double m_dSpeed = 1.0;
    int32_t m_nState = kPlayerNotOpened;
    HWND m_hParentWnd = nullptr;
    HWND m_hPlayWnd = nullptr;
};

// Level 0-100 from a volume 0-100: 0, then v / 2 + 50 up to 10, then v / 5 + 80.
int VolumeLevel(int volume);
// Hundredths of a decibel for a level: (level - 100) x 100.
inline long LevelToCentibels(int level) {
    return (static_cast<long>(level) - 100) * 100;
}
inline long BalanceToPan(int balance) {
    return (static_cast<long>(balance) - 50) * 200;
}

// The picture size (w, h) fitted into a client area (cw, ch): the natural size when the area is larger
// in both directions and stretch is off, else scaled by the smaller ratio (ties: the width ratio when the
// area is larger, the height ratio when not).
void FitPictureSize(int w, int h, int cw, int ch, int stretch, int* outW, int* outH);

// The players' window classes ("PlayWnd", "MovPlayWnd"): registered once per process with the style
// the players share; 0 when registration fails.
int RegisterPlayerClass(const WCHAR* name, HINSTANCE instance, LRESULT (*proc)(HWND, UINT, WPARAM, LPARAM));
// A shown child window of the class over `rect` of `parent`.
HWND CreatePlayerWindow(const WCHAR* className, HINSTANCE instance, HWND parent, const RECT& rect);
// The player in the player table whose window is `window` (null when none).
CSimplePlayer* FindPlayerByWindow(HWND window);

}  // namespace medialib
