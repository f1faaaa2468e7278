// CQTMoviePlayer: plays a movie in a child window of class "MovPlayWnd", driven by a 25-ms timer.
#pragma once

#include "medialib/qt_movie.h"
#include "medialib/simple_player.h"

namespace medialib {

class CQTMoviePlayer : public CSimplePlayer {
  public:
    explicit CQTMoviePlayer(const WCHAR* path);
    ~CQTMoviePlayer() override;

    int Locate(int ms) override;
    int Stop() override;
    int Pause() override;
    int Play() override;
    int Snap(int, int) override { return 0; }
    double GetSpeed() override { return m_dSpeed; }
    int SetSpeed(double speed) override;
    int GetLength() override { return m_nLength; }
    int GetPosition() override;
    int GetFrameCount() override { return m_nFrameCount; }
    int GetCurrentFrame() override;
    double GetFrameRate() override { return m_dFrameRate; }
    int GetVolume() override { return m_nVolume; }
    int GetState() override { return m_nState; }
    int FitVideoToWindow(HWND window) override;
    int Open(HINSTANCE instance, HWND parent) override;
    int ResetPlayWnd(HWND parent) override;
    int ResizePlayWnd() override;
    int SetBound(int startMs, int endMs) override;
    int SetVolume(int volume, int balance) override;
    int SetStretchDisp(int stretch) override;
    int Refresh() override;
    int Reserved(int) override { return 0; }
    virtual int CreatePlayWindow(HINSTANCE instance, HWND parent);

    // The 25-ms tick: lets the movie run and notices its end.
    void Tick();
    // Draws the movie's current picture into the window's paint.
    void PaintMovie(HDC dc);
    // The rate last given to the movie (16.16 fixed point; 0 before any).
    qt::Fixed lastRate() const { return m_lastRate; }

  private:
    int32_t m_nTrackCount = 0;
    int32_t m_nSoundTracks = 0;
    int32_t m_nVideoTracks = 0;
    qt::CGrafPtr m_port = nullptr;
    qt::Movie m_movie = nullptr;
    qt::Fixed m_lastRate = 0;
};

}  // namespace medialib
