// CQTMoviePlayer: a movie in a "MovPlayWnd" child window, driven by a 25-ms timer.
#include "medialib/qt_movie_player.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "medialib/library_state.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace medialib {

namespace user = platform::user;
using namespace medialib::qt;

namespace {

// Opens a movie file through the QuickTime-style toolbox and plays it inside a child window. The
// constructor reads the tracks, box and length; Open then makes the window, timer and port, and
// FitVideoToWindow ties movie, port and box together, so it needs the port first. From there the
// window procedure carries the work: timer messages reach Tick, which gives the movie its time,
// and paint messages reach PaintMovie. Play, Pause, Stop and Tick share m_nState, by which Tick
// knows whether an ended movie still has to be stopped.
constexpr UINT_PTR kTimerId = 1;
// Shared by all players, since the window class needs registering only once; set only after
// success, so a failed registration is tried again by the next player.
bool classRegistered = false;

LRESULT MovPlayWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null for a window that belongs to no player of this class; its messages then get default
    // handling only.
    auto* player = dynamic_cast<CQTMoviePlayer*>(FindPlayerByWindow(hwnd));
    if (player && msg == user::WM_TIMER)
        player->Tick();
    else if (player && msg == user::WM_PAINT) {
        user::PAINTSTRUCT ps;
        HDC dc = user::BeginPaint(hwnd, &ps);
        // Drawing has to stay between BeginPaint and EndPaint, which also validate the window so
        // that WM_PAINT does not keep coming.
        player->PaintMovie(dc);
        user::EndPaint(hwnd, &ps);
    }
    return user::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

CQTMoviePlayer::CQTMoviePlayer(const WCHAR* path) : CSimplePlayer(path) {
    // On failure the track counts stay 0, and methods that test m_movie, Open among them through
    // FitVideoToWindow, answer failure.
    if (NewMovieFromFile(&m_movie, path) != noErr) return;
    m_nTrackCount = GetMovieTrackCount(m_movie);
    m_nSoundTracks = CountEnabledTracks(m_movie, SoundMediaType);
    m_nVideoTracks = CountEnabledTracks(m_movie, VideoMediaType);
    QtRect box{};
    GetMovieBox(m_movie, &box);
    m_nVideoWidth = box.right - box.left > 0 ? box.right - box.left : 0;
    m_nVideoHeight = box.bottom - box.top > 0 ? box.bottom - box.top : 0;
    // Movie time units become milliseconds: a duration of 1800 at a time scale of 600 gives 3000.
    m_nLength = static_cast<int32_t>(GetMovieDuration(m_movie) * 1000.0 / GetMovieTimeScale(m_movie));
    if (m_nTrackCount < 1) return;
    const int32_t samples = GetTimingSampleCount(m_movie);
    m_nFrameCount = samples > 1 ? samples : 1;
    // Integer division keeps whole frames per second: 2997 frames in 100000 ms give 29. A zero
    // length is skipped because it would divide by zero.
    if (m_nLength != 0) m_dFrameRate = static_cast<int32_t>(m_nFrameCount * 1000 / m_nLength);
    m_nBoundEnd = m_nBoundStart + m_nLength;
}

// Order matters: the timer goes first so that no new ticks are asked for, the movie leaves the
// port before the port is destroyed, and the window goes last because the port was made from it.
CQTMoviePlayer::~CQTMoviePlayer() {
    if (m_movie) {
        if (m_hPlayWnd) user::KillTimer(m_hPlayWnd, kTimerId);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        StopMovie(m_movie);
        SetMovieGWorld(m_movie, nullptr, nullptr);
        DestroyPortAssociation(m_port);
        m_port = nullptr;
        DisposeMovie(m_movie);
        m_movie = nullptr;
    }
    if (m_hPlayWnd) {
        user::ShowWindow(m_hPlayWnd, user::SW_HIDE);
        // Has the parent repaint the area the hidden window covered.
        if (m_hParentWnd) user::InvalidateRect(m_hParentWnd, nullptr, TRUE);
        user::DestroyWindow(m_hPlayWnd);
        m_hPlayWnd = nullptr;
    }
}

int CQTMoviePlayer::CreatePlayWindow(HINSTANCE instance, HWND parent) {
    RECT r{};
    // Without a picture track the rectangle stays empty, so a sound-only movie gets a window of no
    // size.
    if (m_nVideoTracks > 0) user::GetClientRect(parent, &r);
    if (!classRegistered) {
        if (!RegisterPlayerClass(u"MovPlayWnd", instance, MovPlayWndProc)) return 0;
        classRegistered = true;
    }
    m_hPlayWnd = CreatePlayerWindow(u"MovPlayWnd", instance, parent, r);
    return 1;
}

int CQTMoviePlayer::Open(HINSTANCE instance, HWND parent) {
    if (!instance || !parent) return 0;
    CreatePlayWindow(instance, parent);
    // CreatePlayWindow answers 1 even when the window could not be made, so the handle itself is
    // tested.
    if (!m_hPlayWnd) return 0;
    user::SetTimer(m_hPlayWnd, kTimerId, 25, nullptr);
    m_hParentWnd = parent;
    user::SetParent(m_hPlayWnd, parent);
    m_port = CreatePortAssociation(m_hPlayWnd);
    // Also stops a player whose movie never opened before the toolbox calls below.
    if (!FitVideoToWindow(m_hPlayWnd)) return 0;
    // Runs the movie for a moment with its sound off, then rewinds it, so Open leaves it stopped
    // at the beginning at full volume (256).
    SetMovieVolume(m_movie, 0);
    StartMovie(m_movie);
    StopMovie(m_movie);
    SetMovieVolume(m_movie, 256);
    GoToBeginningOfMovie(m_movie);
    return 1;
}

void CQTMoviePlayer::Tick() {
    if (!m_movie) return;
    MoviesTask(m_movie, 0);
    // The state test makes this happen once per ending; later ticks find kPlayerStopped and only
    // call MoviesTask.
    if (IsMovieDone(m_movie) && m_nState != kPlayerStopped) {
        StopMovie(m_movie);
        m_nState = kPlayerStopped;
        user::ShowWindow(m_hPlayWnd, user::SW_SHOW);
        Refresh();
    }
}

int CQTMoviePlayer::FitVideoToWindow(HWND window) {
    if (!m_movie) return 0;
    if (m_nVideoTracks > 0 && (m_nVideoWidth <= 0 || m_nVideoHeight <= 0)) return 0;
    // Sound only: the movie still gets a port but an empty box, so nothing is drawn.
    if (m_nTrackCount > 0 && m_nVideoTracks == 0) {
        if (!m_port) return 0;
        SetMovieGWorld(m_movie, m_port, nullptr);
        const QtRect empty{0, 0, 0, 0};
        SetMovieBox(m_movie, &empty);
        return 1;
    }
    RECT c{};
    user::GetClientRect(window, &c);
    int cw = c.right - c.left, ch = c.bottom - c.top;
    if (cw <= 0 || ch <= 0) cw = ch = 0;
    int w = 0, h = 0;
    FitPictureSize(m_nVideoWidth, m_nVideoHeight, cw, ch, m_nStretch, &w, &h);
    // Centres the fitted picture. In an 800x600 client area a fitted size of 800x450 gives left
    // 400 - 400 = 0 and top 300 - 225 = 75, so the box is top 75, left 0, bottom 525, right 800.
    const int left = (c.left + c.right) / 2 - w / 2, top = (c.top + c.bottom) / 2 - h / 2;
    const QtRect box{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + h),
                     static_cast<int16_t>(left + w)};
    if (!m_port) return 0;
    SetMovieGWorld(m_movie, m_port, nullptr);
    SetMovieBox(m_movie, &box);
    return 1;
}

int CQTMoviePlayer::Locate(int ms) {
    if (!m_movie || ms < 0 || ms < m_nBoundStart || ms > m_nBoundEnd || ms > m_nLength) return 0;
    // Milliseconds to movie time units: 2500 ms at a scale of 600 is 1500.
    const TimeValue t = static_cast<TimeValue>(GetMovieTimeScale(m_movie) * static_cast<double>(ms) * 0.001);
    if (m_nState == kPlayerPlaying) {
        StopMovie(m_movie);
        SetMovieTimeValue(m_movie, t);
        // A jump to the end bound does not restart the movie; the state stays kPlayerPlaying, so
        // Tick can still take the ended movie to stopped.
        if (ms < m_nBoundEnd)
            StartMovie(m_movie);
        else
            GoToEndOfMovie(m_movie);
    } else {
        SetMovieTimeValue(m_movie, t);
    }
    return 1;
}

int CQTMoviePlayer::Stop() {
    if (!m_movie) return 0;
    StopMovie(m_movie);
    GoToBeginningOfMovie(m_movie);
    m_nState = kPlayerStopped;
    return 1;
}

int CQTMoviePlayer::Pause() {
    if (!m_movie) return 0;
    StopMovie(m_movie);
    m_nState = kPlayerPaused;
    return 1;
}

int CQTMoviePlayer::Play() {
    if (!m_movie) return 0;
    MoviesTask(m_movie, 0);
    StartMovie(m_movie);
    m_nState = kPlayerPlaying;
    return 1;
}

int CQTMoviePlayer::GetPosition() {
    if (!m_movie) return -1;
    // The inverse of the conversion in Locate: 1500 units at a scale of 600 are 2500 ms.
    m_nPosition = static_cast<int32_t>(GetMovieTime(m_movie, nullptr) * 1000.0 / GetMovieTimeScale(m_movie));
    return m_nPosition;
}

int CQTMoviePlayer::GetCurrentFrame() {
    if (m_dFrameRate <= 0) return 0;
    m_nCurFrame = static_cast<int32_t>(GetPosition() * m_dFrameRate * 0.001);
    return m_nCurFrame;
}

int CQTMoviePlayer::SetSpeed(double speed) {
    // Written as a negated range so that NaN is refused too.
    if (!(speed >= 0 && speed <= 5.0)) return 0;
    if (std::abs(speed - m_dSpeed) < 0.01) return 1;
    // 16.16 fixed point: 0.5 becomes 32768, while from 1.0 up only the whole part counts, so 2.5
    // becomes 2 << 16 = 131072.
    const Fixed rate = speed >= 1.0 ? static_cast<Fixed>(static_cast<int32_t>(speed) << 16)
                                    : static_cast<Fixed>(speed * 65536);
    m_lastRate = rate;
    SetMovieRate(m_movie, rate);
    m_dSpeed = speed;
    return 1;
}

int CQTMoviePlayer::SetBound(int startMs, int endMs) {
    if (!m_movie || startMs < 0 || startMs > m_nLength || endMs < 0 || endMs > m_nLength || startMs >= endMs)
        return 0;
    const double s = GetMovieTimeScale(m_movie);
    const TimeValue a = static_cast<TimeValue>(startMs * s * 0.001),
                    b = static_cast<TimeValue>(endMs * s * 0.001);
    // The toolbox takes a start and a duration, not an end. The rewind that follows then goes to
    // the start of this segment.
    SetMovieActiveSegment(m_movie, a, b - a);
    GoToBeginningOfMovie(m_movie);
    return 1;
}

int CQTMoviePlayer::SetVolume(int volume, int) {
    m_nVolume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    // Scales 0-100 to the toolbox's 0-256: 50 gives 128.
    SetMovieVolume(m_movie, static_cast<int16_t>(m_nVolume * 256 / 100));
    return 1;
}

int CQTMoviePlayer::ResizePlayWnd() {
    RECT c{};
    user::GetClientRect(m_hParentWnd, &c);
    user::SetWindowPos(m_hPlayWnd, nullptr, 0, 0, c.right - c.left, c.bottom - c.top, user::SWP_NOZORDER);
    // The child was just given the parent's client size at 0,0, so the parent's client area serves
    // for the fit.
    return FitVideoToWindow(m_hParentWnd);
}

int CQTMoviePlayer::ResetPlayWnd(HWND parent) {
    if (!m_hPlayWnd) return 0;
    m_hParentWnd = parent;
    user::SetParent(m_hPlayWnd, parent);
    ResizePlayWnd();
    return 1;
}

int CQTMoviePlayer::SetStretchDisp(int stretch) {
    m_nStretch = stretch;
    return FitVideoToWindow(m_hPlayWnd);
}

void CQTMoviePlayer::PaintMovie(HDC dc) {
    DrawMovie(m_movie, dc);
}

int CQTMoviePlayer::Refresh() {
    UpdateMovie(m_movie);
    return 1;
}

}  // namespace medialib
