// CGraphWindowPlayer: plays a file through a filter graph whose video renderer draws into a child
// window of class "PlayWnd"; the graph's completion notice (message 0x401) stops it.
#pragma once

#include "medialib/simple_player.h"
#include "platform/dshow/interfaces.h"

namespace medialib {

constexpr UINT kGraphNotifyMessage = 0x401;

class CGraphWindowPlayer : public CSimplePlayer {
  public:
    explicit CGraphWindowPlayer(const WCHAR* path);
    ~CGraphWindowPlayer() override;

    int Locate(int ms) override;
    int Stop() override;
    int Pause() override;
    int Play() override;
    int Snap(int a, int b) override;
    double GetSpeed() override { return m_dSpeed; }
    int SetSpeed(double speed) override;
    int GetLength() override { return m_nLength; }
    int GetPosition() override;
    int GetFrameCount() override { return m_nFrameCount; }
    int GetCurrentFrame() override;
    double GetFrameRate() override { return m_dFrameRate; }
    int GetVolume() override { return m_nVolume; }
    int GetState() override;
    int FitVideoToWindow(HWND window) override;
    int Open(HINSTANCE instance, HWND parent) override;
    int ResetPlayWnd(HWND parent) override;
    int ResizePlayWnd() override;
    int SetBound(int startMs, int endMs) override;
    int SetVolume(int volume, int balance) override;
    int SetStretchDisp(int stretch) override;
    int Refresh() override { return 1; }
    int Reserved(int) override { return 0; }

    // The graph's pending events; a completion stops the player.
    void HandleGraphEvent();
    // Draws the picture last shown into the player window's paint.
    void PaintVideo(HDC dc);
    // The filter graph (null before it is built); no reference is added.
    platform::dshow::IGraphBuilder* graph() const { return m_pGraph; }

  private:
    int buildGraph();
    void releaseGraph();
    // The Windows Media road: the file opened in the Windows Media player, which draws into the window.
    int openWindowsMedia(HWND parent);

    int32_t m_nHasVideo = -1;
    WCHAR m_szPath[260]{};
    WCHAR m_szPathCopy[260]{};
    int32_t m_bSeekableWmf = 0;
    int32_t m_bMpeg = 0;
    int32_t m_bWindowsMedia = 0;
    int32_t m_bWmRoad = 0;  // a seekable Windows Media file with fast Windows Media playback on
    platform::dshow::IGraphBuilder* m_pGraph = nullptr;
    platform::dshow::IMediaSeeking* m_pSeeking = nullptr;
    platform::dshow::IMediaControl* m_pControl = nullptr;
    platform::dshow::IMediaEventEx* m_pEvents = nullptr;
    platform::dshow::IVideoWindow* m_pVideoWindow = nullptr;
    platform::dshow::IBasicVideo* m_pBasicVideo = nullptr;
    platform::dshow::IUnknown* m_pMpegSplitterControl = nullptr;
    platform::dshow::IUnknown* m_pMpegDecoderControl = nullptr;
    platform::dshow::IUnknown* m_pSnapshot = nullptr;
};

}  // namespace medialib
