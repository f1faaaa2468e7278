// CGraphWindowPlayer: a filter graph playing into a "PlayWnd" child window.
#include "medialib/graph_window_player.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "medialib/dshow_video_source.h"
#include "medialib/factory_calls.h"
#include "medialib/graph_helpers.h"
#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "medialib/save/save_graph_inserts.h"
#include "medialib/velbrix_binding.h"
#include "medialib/video_repaint.h"
#include "medialib/wm_bindings.h"
#include "platform/com/runtime.h"
#include "platform/com/unknown.h"
#include "platform/dshow/guids.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace medialib {

namespace dshow = platform::dshow;
namespace user = platform::user;

namespace {

// Plays a media file inside a child window, either through a DirectShow filter graph or through
// the bound Windows Media player. The constructor classifies the file and fixes the road in
// m_bWmRoad; Open then creates the window and either opens that player or builds the graph, and
// the transport methods branch on the same flag. On the graph road, completion is posted to the
// window, whose procedure drains the events and stops playback. Times are kept in milliseconds,
// while the graph counts units of 100 ns, hence the factor 10000. Aspect and DV settings are
// shared through LibraryState.
constexpr CLSID CLSID_SnapshotFilter{
    0xD4C5E79B, 0x9258, 0x434F, {0xB7, 0x09, 0xB7, 0xB0, 0x0A, 0x14, 0x6B, 0x2B}};
constexpr IID IID_Snapshot{0x19D54F48, 0xD621, 0x4BDA, {0x89, 0xE8, 0xC1, 0xF1, 0x75, 0xB9, 0x29, 0x8A}};
constexpr CLSID CLSID_MpegSplitterFilter{
    0xD5F9370B, 0xE232, 0x464F, {0xBE, 0x29, 0xA8, 0x85, 0xB1, 0x24, 0x80, 0x93}};
constexpr IID IID_MpegSplitterControl{
    0x277F16F7, 0xDC32, 0x4CAD, {0xA2, 0xEC, 0x27, 0xBE, 0x56, 0x02, 0x56, 0x9E}};
constexpr CLSID CLSID_MpegDecoderFilter{
    0xF50B3F10, 0x19C4, 0x11CF, {0xAA, 0x9A, 0x02, 0x60, 0x8C, 0x9B, 0xAB, 0xA2}};
constexpr IID IID_MpegDecoderControl{
    0x251FEF87, 0x476D, 0x44A8, {0x90, 0x05, 0x69, 0x19, 0x7B, 0x25, 0xE5, 0xBB}};

// The snapshot filter's own method: the third after IUnknown's, with one out value.
struct ISnapshotControl : dshow::IUnknown {
    // Method1 and Method2 hold their places in the vtable so that Snap lands in the third slot
    // after IUnknown's. Removing or reordering them would make Snap call a different function.
    virtual HRESULT Method1() = 0;
    virtual HRESULT Method2() = 0;
    virtual HRESULT Snap(LONG* value) = 0;

  protected:
    // Protected and not virtual: a virtual destructor would add vtable entries the COM object does
    // not have, and the object's lifetime is governed by Release, not delete.
    ~ISnapshotControl() = default;
};

// Shared by the players of the process, since a window class is registered once per module. It is
// set after a successful registration, so a failed one is tried again at the next Open.
bool classRegistered = false;

using platform::com::SafeRelease;

// Returns a new reference the caller must release, or null when the source is null or lacks the
// interface. T must be the type that iid names, or a base such as IUnknown, because the cast from
// void* checks nothing.
template <class T>
T* queryOf(dshow::IUnknown* from, const IID& iid) {
    void* p = nullptr;
    if (!from || FAILED(from->QueryInterface(iid, &p))) return nullptr;
    return static_cast<T*>(p);
}

// Copies at most 259 characters plus the terminator, which fits the 260-element path members. A
// null source gives an empty string and a longer path is cut.
void copyPath(WCHAR* to, const WCHAR* from) {
    size_t i = 0;
    for (; from && from[i] && i < 259; ++i) to[i] = from[i];
    to[i] = 0;
}

// FindPlayerByWindow yields the base class, so the dynamic_cast picks out this kind of player and
// also copes with null. Messages go on to DefWindowProcW after being handled here.
LRESULT PlayWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CSimplePlayer* player = FindPlayerByWindow(hwnd);
    if (msg == kGraphNotifyMessage) {
        if (auto* g = dynamic_cast<CGraphWindowPlayer*>(player)) g->HandleGraphEvent();
    } else if (msg == user::WM_PAINT && player) {
        user::PAINTSTRUCT ps;
        // BeginPaint and EndPaint validate the update region; without the pair Windows would keep
        // sending WM_PAINT.
        HDC dc = user::BeginPaint(hwnd, &ps);
        if (auto* g = dynamic_cast<CGraphWindowPlayer*>(player)) g->PaintVideo(dc);
        user::EndPaint(hwnd, &ps);
        // The renderer's window is a child of this one, so it is asked to repaint itself over what
        // was just drawn.
        user::EnumChildWindows(
            hwnd,
            [](HWND child, LPARAM) -> BOOL {
                user::InvalidateRect(child, nullptr, FALSE);
                return TRUE;
            },
            0);
    }
    return user::DefWindowProcW(hwnd, msg, wp, lp);
}

// The "Windows Media Source Filter" loads the file and every output pin of it is rendered.
bool renderWindowsMediaSource(dshow::IGraphBuilder* graph, const WCHAR* path) {
    dshow::IBaseFilter* source = nullptr;
    if (FAILED(platform::com::CoCreateInstance(dshow::CLSID_WMSourceFilter, nullptr,
                                               platform::com::CLSCTX_INPROC, dshow::IID_IBaseFilter,
                                               reinterpret_cast<void**>(&source))))
        return false;
    bool ok = SUCCEEDED(graph->AddFilter(source, u"Windows Media Source Filter"));
    auto* load = ok ? queryOf<dshow::IFileSourceFilter>(source, dshow::IID_IFileSourceFilter) : nullptr;
    ok = load && SUCCEEDED(load->Load(path, nullptr));
    if (load) load->Release();
    dshow::IEnumPins* pins = nullptr;
    if (ok && SUCCEEDED(source->EnumPins(&pins)) && pins) {
        // The output pins are collected and the enumerator released before rendering starts,
        // because connecting a filter can change its pins and put a running enumerator out of
        // step. Each pin kept here holds a reference that the loop below releases.
        std::vector<platform::com::IPin*> outputs;
        platform::com::IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            dshow::PIN_DIRECTION direction{};
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == dshow::PINDIR_OUTPUT)
                outputs.push_back(pin);
            else
                pin->Release();
        }
        pins->Release();
        for (platform::com::IPin* out : outputs) {
            // One failed pin makes the result false, but the remaining pins are still rendered and
            // released.
            if (FAILED(graph->Render(out))) ok = false;
            out->Release();
        }
    }
    // Drops the local reference; the graph holds its own from AddFilter.
    source->Release();
    return ok;
}

}  // namespace

CGraphWindowPlayer::CGraphWindowPlayer(const WCHAR* path) : CSimplePlayer(path) {
    copyPath(m_szPath, path);
    copyPath(m_szPathCopy, path);
    LibraryState& s = libraryState();
    // Windows Media files take the player road when they are seekable and fast playback is on, and
    // otherwise go through a graph. Other files use a graph too, after being checked for DV and
    // for MPEG types 1 and 2, which decides whether buildGraph looks for the MPEG filters' control
    // interfaces.
    if (IsWindowsMediaExtension(m_szPathCopy)) {
        m_bWindowsMedia = 1;
        m_bSeekableWmf = WmStreamIsSeekable(m_szPathCopy);
        if (m_bSeekableWmf && WmfFastFB()) {
            BindWmPlayer();
            m_bWmRoad = 1;
        } else {
            s.DvSourceFlag = 0;
        }
    } else {
        s.DvSourceFlag = IsDvFile(m_szPathCopy, nullptr);
        const int type = MpegTypeOf(m_szPathCopy);
        m_bMpeg = type == 1 || type == 2;
    }
}

// Tears down in dependency order: the video window is hidden and its message drain cut, the graph
// is stopped, and event notification is switched off before the graph is released and the play
// window destroyed. Otherwise the graph could still post to a window that is gone.
CGraphWindowPlayer::~CGraphWindowPlayer() {
    if (m_bWmRoad) {
        WmPlayerClose();
        UnbindWmPlayer();
    }
    if (m_hPlayWnd) user::ShowWindow(m_hPlayWnd, user::SW_HIDE);
    if (m_pVideoWindow) {
        m_pVideoWindow->SetWindowPosition(0, 0, 0, 0);
        m_pVideoWindow->put_Visible(0);
        m_pVideoWindow->put_MessageDrain(0);
    }
    if (m_pControl) m_pControl->Stop();
    SafeRelease(m_pVideoWindow);
    SafeRelease(m_pSnapshot);
    if (m_pEvents) m_pEvents->SetNotifyWindow(0, 0, 0);
    releaseGraph();
    if (m_hPlayWnd) user::DestroyWindow(m_hPlayWnd);
    m_hPlayWnd = nullptr;
    SafeRelease(m_pMpegSplitterControl);
    SafeRelease(m_pMpegDecoderControl);
    libraryState().DvSourceFlag = 0;
}

void CGraphWindowPlayer::releaseGraph() {
    SafeRelease(m_pBasicVideo);
    SafeRelease(m_pSeeking);
    SafeRelease(m_pControl);
    SafeRelease(m_pEvents);
    SafeRelease(m_pGraph);
}

// Returns 1 or the chosen road's result, and 0 on failure. It replaces an earlier play window, so
// the handle may change between calls.
int CGraphWindowPlayer::Open(HINSTANCE instance, HWND parent) {
    if (!instance || !parent) return 0;
    RECT r{};
    // m_nHasVideo starts at -1, so a first open takes the parent's client size. Once a file is
    // known to have no picture (0), the window is created with an empty rectangle.
    if (m_nHasVideo != 0) user::GetClientRect(parent, &r);
    if (!classRegistered) {
        if (!RegisterPlayerClass(u"PlayWnd", instance, PlayWndProc)) return 0;
        classRegistered = true;
    }
    if (m_hPlayWnd) user::DestroyWindow(m_hPlayWnd);
    m_hPlayWnd = CreatePlayerWindow(u"PlayWnd", instance, parent, r);
    if (!m_hPlayWnd) return 0;
    m_hParentWnd = parent;
    user::SetParent(m_hPlayWnd, parent);
    return m_bWmRoad ? openWindowsMedia(parent) : buildGraph();
}

int CGraphWindowPlayer::openWindowsMedia(HWND parent) {
    // The player's property record: the length in milliseconds at byte 16, the frame rate at byte 32.
    constexpr size_t kLengthAt = 16, kRateAt = 32;
    WmPlayerOpen(m_szPathCopy);
    // Zero-filled so that fields the player leaves alone read as 0. The values are copied out with
    // memcpy because the record is handled as raw bytes.
    alignas(8) BYTE record[256] = {};
    WmPlayerGetProperties(record);
    int32_t length = 0;
    double rate = 0;
    std::memcpy(&length, record + kLengthAt, sizeof length);
    std::memcpy(&rate, record + kRateAt, sizeof rate);
    m_nLength = length;
    m_dFrameRate = rate;
    // Milliseconds times frames per second times 0.001: 10000 ms at 25 frames per second gives 250
    // frames.
    m_nFrameCount = static_cast<int32_t>(length * rate * 0.001);
    m_nCurFrame = 0;
    m_nPosition = 0;
    m_nBoundEnd = m_nBoundStart + length;
    m_nState = kPlayerStopped;
    return WmPlayerSetWindow(parent);
}

int CGraphWindowPlayer::buildGraph() {
    LibraryState& s = libraryState();
    // Releases the graph and its main interfaces and yields 0, so a failing step can leave in one
    // statement.
    auto fail = [this] {
        releaseGraph();
        return 0;
    };
    if (FAILED(platform::com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr,
                                               platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IGraphBuilder,
                                               reinterpret_cast<void**>(&m_pGraph))))
        return fail();
    const int code = DetectMediaType(m_szPathCopy);
    if (m_bWindowsMedia && !m_bSeekableWmf && !UnseekableWmfAllowed()) return fail();
    // The maker's preferred decoders (none of them installed here: the graph then stays as it is).
    if (!m_bWindowsMedia) InsertMakerDecoders(m_pGraph, m_szPathCopy);
    // The snapshot filter must be in the graph before rendering, because the graph tries filters
    // it already contains when it connects pins. If it cannot be created, playback goes on and
    // Snap returns 0.
    if (IsVideoExtension(m_szPathCopy)) {
        dshow::IBaseFilter* snap = nullptr;
        if (SUCCEEDED(platform::com::CoCreateInstance(
                CLSID_SnapshotFilter, nullptr, platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IBaseFilter,
                reinterpret_cast<void**>(&snap)))) {
            m_pGraph->AddFilter(snap, u"Lumora Snapshot Filter");
            m_pSnapshot = queryOf<dshow::IUnknown>(snap, IID_Snapshot);
            snap->Release();
        }
    } else {
        m_nHasVideo = 0;
    }
    // A Windows Media file renders through the graph when seekable, else through the Windows Media
    // source filter; when that fails it is rendered as any other file.
    bool rendered = false;
    if (m_bWindowsMedia)
        rendered = m_bSeekableWmf ? m_pGraph->RenderFile(m_szPath, nullptr) >= 0
                                  : renderWindowsMediaSource(m_pGraph, m_szPath);
    const HRESULT hr = rendered ? S_OK : m_pGraph->RenderFile(m_szPath, nullptr);
    // Codes 8 and 10 concern sound, so they are recorded and building continues with what was
    // rendered. They are tested before FAILED because 0x80040256 and 0x8004025C are failure values
    // that would otherwise end here. Code 9, an unplayable picture, gives up; 0x00040257 needs its
    // own test because it counts as a success HRESULT.
    if (hr == static_cast<HRESULT>(0x80040256)) {
        setLastError(8);
    } else if (hr == static_cast<HRESULT>(0x8004025C) || hr == 0x00040258) {
        setLastError(10);
    } else if (hr == 0x00040257 || hr == static_cast<HRESULT>(0x8004025D)) {
        setLastError(9);
        return fail();
    } else if (FAILED(hr)) {
        return fail();
    }
    m_pBasicVideo = queryOf<dshow::IBasicVideo>(m_pGraph, dshow::IID_IBasicVideo);
    if (!m_pBasicVideo) return fail();
    LONG w = 0, h = 0;
    // Whether there is a picture is settled by the rendered graph, not by the extension: a size
    // above zero in both directions sets m_nHasVideo to 1.
    if (SUCCEEDED(m_pBasicVideo->GetVideoSize(&w, &h)) && w > 0 && h > 0) {
        double perFrame = 0;
        // The renderer reports seconds per frame, so 0.04 gives 25 frames per second. A missing or
        // zero value falls back to 50.
        m_dFrameRate =
            SUCCEEDED(m_pBasicVideo->get_AvgTimePerFrame(&perFrame)) && perFrame > 0 ? 1.0 / perFrame : 50.0;
        // An MPEG-2 picture at least as high as it is wide is given a 4:3 shape from its width:
        // 480 by 576 becomes 480 by 360.
        if (code == kMediaMpeg && h >= w) {
            WCHAR video[kNameChars] = {}, audio[kNameChars] = {};
            GetMediaFormatNames(m_szPathCopy, video, audio, nullptr, nullptr, nullptr, 0, nullptr);
            const std::u16string name(video);
            if (name == u"MPEG-2" || name == u"MPEG 2" || name == u"MPEG2") h = w * 3 / 4;
        }
        m_nVideoWidth = w;
        m_nVideoHeight = h;
        m_nHasVideo = 1;
    } else {
        m_nFrameCount = 0;
        m_nHasVideo = 0;
    }
    // In aspect mode 1, a stream aspect not yet known is read from the Windows Media file or from
    // the graph's DV decoder. This has to come before FitVideoToWindow below, which reads the
    // shared values.
    if (m_nHasVideo == 1 && s.PlayAspectMode == 1 && (s.StreamAspectX < 1 || s.StreamAspectY < 1) &&
        m_bWindowsMedia) {
        LONG x = 0, y = 0;
        if (WmfFileAspectRatio(m_szPathCopy, &x, &y)) s.StreamAspectX = x, s.StreamAspectY = y;
    } else if (m_nHasVideo == 1 && s.PlayAspectMode == 1 && (s.StreamAspectX < 1 || s.StreamAspectY < 1) &&
               s.DvSourceFlag) {
        static constexpr CLSID kDvDecoder{
            0xB1B77C00, 0xC3E4, 0x11CF, {0xAF, 0x79, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
        if (dshow::IBaseFilter* dv = FindFilterByClassId(m_pGraph, kDvDecoder)) {
            GetPictureAspect(dv, &s.StreamAspectX, &s.StreamAspectY);
            dv->Release();
        }
    }
    m_pEvents = queryOf<dshow::IMediaEventEx>(m_pGraph, dshow::IID_IMediaEventEx);
    m_pControl = queryOf<dshow::IMediaControl>(m_pGraph, dshow::IID_IMediaControl);
    m_pSeeking = queryOf<dshow::IMediaSeeking>(m_pGraph, dshow::IID_IMediaSeeking);
    if (!m_pEvents || !m_pControl || !m_pSeeking) return fail();
    LONGLONG zero = 0;
    // Rewinds to the start; NoPositioning leaves the stop position as it is.
    m_pSeeking->SetPositions(&zero, dshow::AM_SEEKING_AbsolutePositioning, nullptr,
                             dshow::AM_SEEKING_NoPositioning);
    m_pVideoWindow = queryOf<dshow::IVideoWindow>(m_pGraph, dshow::IID_IVideoWindow);
    if (!m_pVideoWindow) return fail();
    // The result is ignored on purpose of sound files: without a picture it returns 0, yet the
    // file can still be played.
    FitVideoToWindow(m_hPlayWnd);
    // Flags of zero keep event notification on. The graph then posts kGraphNotifyMessage to the
    // play window, where PlayWndProc passes it to HandleGraphEvent.
    m_pEvents->SetNotifyFlags(0);
    m_pEvents->SetNotifyWindow(reinterpret_cast<dshow::OAHWND>(m_hPlayWnd), kGraphNotifyMessage, 1);
    if (m_bMpeg) {
        if (dshow::IBaseFilter* f = FindFilterByClassId(m_pGraph, CLSID_MpegSplitterFilter)) {
            m_pMpegSplitterControl = queryOf<dshow::IUnknown>(f, IID_MpegSplitterControl);
            f->Release();
        }
        if (dshow::IBaseFilter* f = FindFilterByClassId(m_pGraph, CLSID_MpegDecoderFilter)) {
            m_pMpegDecoderControl = queryOf<dshow::IUnknown>(f, IID_MpegDecoderControl);
            f->Release();
        }
    }
    LONGLONG duration = 0;
    // A file without a usable duration is refused, since the bounds, seeking and frame count are
    // derived from it. After the division a length under 1 ms, such as 9999 units, becomes 0 and
    // is refused as well.
    if (FAILED(m_pSeeking->GetDuration(&duration)) || duration < 1) return fail();
    m_nLength = static_cast<int32_t>(duration / 10000);
    if (m_nLength < 1) return fail();
    if (m_nHasVideo == 1) m_nFrameCount = static_cast<int32_t>(m_nLength * m_dFrameRate * 0.001);
    m_nBoundEnd = m_nBoundStart + m_nLength;
    m_nState = kPlayerStopped;
    return 1;
}

void CGraphWindowPlayer::PaintVideo(HDC dc) {
    if (m_bWmRoad) {
        KtrWMFPaintEx(dc);
        return;
    }
    PaintCurrentImage(m_pGraph, dc);
}

void CGraphWindowPlayer::HandleGraphEvent() {
    if (!m_pEvents) return;
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    // One message may stand for several queued events, so the queue is read with a zero timeout
    // until GetEvent fails. The parameters of each event must be freed or they leak; the code
    // itself stays valid for the test below.
    while (SUCCEEDED(m_pEvents->GetEvent(&code, &a, &b, 0))) {
        m_pEvents->FreeEventParams(code, a, b);
        if (code == dshow::EC_COMPLETE) {
            Stop();
            m_nState = kPlayerStopped;
        }
    }
}

// Places the renderer's window centred inside the given window and returns 1. Without a picture it
// hides the play window, parks the renderer at zero size and returns 0. The player road has
// nothing to place here and returns 1.
int CGraphWindowPlayer::FitVideoToWindow(HWND window) {
    if (m_bWmRoad) return 1;
    if (!window) return 0;
    if (!m_pVideoWindow) m_pVideoWindow = queryOf<dshow::IVideoWindow>(m_pGraph, dshow::IID_IVideoWindow);
    if (!m_pVideoWindow) return 0;
    const LONG style =
        static_cast<LONG>(user::WS_CHILD | user::WS_VISIBLE | user::WS_CLIPSIBLINGS | user::WS_CLIPCHILDREN);
    if (m_nVideoWidth >= 1 && m_nVideoHeight >= 1) {
        const LibraryState& s = libraryState();
        int w = m_nVideoWidth;
        // Modes 1 and 3 correct the width and keep the height: a 720 by 576 picture with aspect
        // 16:9 counts as 1024 wide, from 16 / 9 * 576 + 0.5 cut to an integer.
        if ((s.PlayAspectMode == 1 || s.PlayAspectMode == 3) && s.StreamAspectX >= 1 && s.StreamAspectY >= 1)
            w = static_cast<int>(double(s.StreamAspectX) / s.StreamAspectY * m_nVideoHeight + 0.5);
        RECT c{};
        user::GetClientRect(window, &c);
        const int cw = c.right - c.left, ch = c.bottom - c.top;
        int fw = 0, fh = 0;
        FitPictureSize(w, m_nVideoHeight, cw, ch, m_nStretch, &fw, &fh);
        // Half the spare room goes on each side: a picture 800 wide in a client area of 1000
        // starts at x = 100. A picture larger than the area starts at 0.
        const int x = std::max(0, (cw - fw) / 2), y = std::max(0, (ch - fh) / 2);
        // The owner is set first, because a child-style window needs its parent and the position
        // is counted in that parent's client area.
        m_pVideoWindow->put_Owner(reinterpret_cast<dshow::OAHWND>(window));
        m_pVideoWindow->put_WindowStyle(style);
        m_pVideoWindow->SetWindowPosition(x, y, fw, fh);
        m_pVideoWindow->put_Visible(1);
        m_pVideoWindow->put_AutoShow(1);
        // Mouse and keyboard messages of the video window go to the parent of the given window, so
        // the host can react to clicks on the picture.
        m_pVideoWindow->put_MessageDrain(reinterpret_cast<dshow::OAHWND>(user::GetParent(window)));
        user::InvalidateRect(window, nullptr, TRUE);
        return 1;
    }
    if (m_hPlayWnd) user::ShowWindow(m_hPlayWnd, user::SW_HIDE);
    m_pVideoWindow->put_Owner(reinterpret_cast<dshow::OAHWND>(m_hPlayWnd));
    m_pVideoWindow->put_WindowStyle(style);
    m_pVideoWindow->SetWindowPosition(0, 0, 0, 0);
    m_pVideoWindow->put_Visible(0);
    m_pVideoWindow->put_MessageDrain(0);
    return 0;
}

// On the graph road a target outside the bounds or past the length is refused with 0 and nothing
// moves.
int CGraphWindowPlayer::Locate(int ms) {
    if (m_bWmRoad) return WmPlayerSeek(ms);
    if (!m_pGraph || !m_pControl || !m_pSeeking) return 0;
    if (ms < 0 || ms < m_nBoundStart || ms > m_nBoundEnd || ms > m_nLength) return 0;
    // A stopped graph is paused first so that the renderer can show the frame at the new position.
    // m_nState stays stopped.
    if (m_nState == kPlayerStopped) m_pControl->Pause();
    LONGLONG t = static_cast<LONGLONG>(ms) * 10000;
    const HRESULT hr = m_pSeeking->SetPositions(&t, dshow::AM_SEEKING_AbsolutePositioning, nullptr,
                                                dshow::AM_SEEKING_NoPositioning);
    LONGLONG now = 0;
    // The position is read back from the graph rather than taken from ms, so m_nPosition holds
    // what the graph reports.
    if (SUCCEEDED(m_pSeeking->GetCurrentPosition(&now))) m_nPosition = static_cast<int32_t>(now / 10000);
    return SUCCEEDED(hr);
}

int CGraphWindowPlayer::Stop() {
    if (m_bWmRoad) {
        // The player road has no separate stop here: it pauses and goes back to 0.
        WmPlayerPause();
        WmPlayerSeek(0);
        return 1;
    }
    if (!m_pControl) return 0;
    m_pControl->Stop();
    m_nPosition = m_nBoundStart;
    m_nState = kPlayerStopped;
    return 1;
}

int CGraphWindowPlayer::Pause() {
    if (m_bWmRoad) return WmPlayerPause();
    if (!m_pControl) return 0;
    // Called for its side effect: it stores the current position in m_nPosition before the graph
    // pauses.
    GetPosition();
    const HRESULT hr = m_pControl->Pause();
    m_nState = kPlayerPaused;
    return SUCCEEDED(hr);
}

int CGraphWindowPlayer::Play() {
    if (m_bWmRoad) return WmPlayerRun(1.0, -1);
    if (!m_pGraph || !m_pControl || !m_pSeeking) return 0;
    const HRESULT hr = m_pControl->Run();
    m_nState = kPlayerPlaying;
    return SUCCEEDED(hr);
}

// Both arguments are ignored. The cast below holds because m_pSnapshot was obtained with
// IID_Snapshot.
int CGraphWindowPlayer::Snap(int, int) {
    if (!m_pSnapshot) return 0;
    LONG value = 0;
    static_cast<ISnapshotControl*>(m_pSnapshot)->Snap(&value);
    return static_cast<int>(value);
}

int CGraphWindowPlayer::SetSpeed(double speed) {
    if (m_bWmRoad) {
        speed = std::clamp(speed, -10.0, 10.0);
        // Speeds from 0 to just under 1 become normal speed, so 0.5 plays at 1.0, while negative
        // ones such as -2 pass through.
        if (speed >= -0.000001 && speed < 0.999999) speed = 1.0;
        WmPlayerPause();
        return WmPlayerRun(speed, -1);
    }
    if (!m_pSeeking) return 0;
    if (speed < 0 || speed > 5.0) return 0;
    // A change below 0.01 counts as already set and does not reach the graph.
    if (std::abs(speed - m_dSpeed) < 0.01) return 1;
    if (m_pSeeking->SetRate(speed) != S_OK) return 0;
    m_dSpeed = speed;
    return 1;
}

// On the player road a failed query returns the last known position; on the graph road it returns
// -1.
int CGraphWindowPlayer::GetPosition() {
    if (m_bWmRoad) {
        LONG at = 0;
        if (WmPlayerGetCurrentPosition(&at)) m_nPosition = at;
        return m_nPosition;
    }
    LONGLONG now = 0;
    if (!m_pSeeking || FAILED(m_pSeeking->GetCurrentPosition(&now))) return -1;
    m_nPosition = static_cast<int32_t>(now / 10000);
    return m_nPosition;
}

int CGraphWindowPlayer::GetCurrentFrame() {
    LONGLONG now = 0;
    if (!m_pSeeking || FAILED(m_pSeeking->GetCurrentPosition(&now))) return -1;
    // Units of 100 ns times frames per second times 0.0000001: 20000000 units (2 s) at 25 gives
    // frame 50.
    m_nCurFrame = static_cast<int32_t>(double(now) * m_dFrameRate * 0.0000001);
    return m_nCurFrame;
}

int CGraphWindowPlayer::GetState() {
    if (m_bWmRoad) {
        int state = 0;
        WmPlayerGetStreamState(&state);
        if (state == kWmPlayerRunning)
            m_nState = kPlayerPlaying;
        else if (state == kWmPlayerPaused)
            m_nState = m_nPosition < m_nLength ? kPlayerPaused : kPlayerStopped;
        else
            m_nState = kPlayerStopped;
        return m_nState;
    }
    if (!m_pGraph || !m_pControl || !m_pSeeking) return -1;
    return m_nState;
}

int CGraphWindowPlayer::ResizePlayWnd() {
    RECT c{};
    user::GetClientRect(m_hParentWnd, &c);
    // The play window is resized before the picture is fitted, because FitVideoToWindow measures
    // its client area.
    user::SetWindowPos(m_hPlayWnd, nullptr, 0, 0, c.right - c.left, c.bottom - c.top, user::SWP_NOZORDER);
    if (m_bWmRoad)
        WmPlayerSetWindow(m_hPlayWnd);
    else
        FitVideoToWindow(m_hPlayWnd);
    return 1;
}

int CGraphWindowPlayer::ResetPlayWnd(HWND parent) {
    if (!m_hPlayWnd) return 0;
    m_hParentWnd = parent;
    user::SetParent(m_hPlayWnd, parent);
    if (m_bWmRoad)
        WmPlayerSetWindow(parent);
    else
        FitVideoToWindow(m_hPlayWnd);
    return 1;
}

int CGraphWindowPlayer::SetBound(int startMs, int endMs) {
    if (m_bWmRoad) return WmPlayerSetRange(startMs, endMs);
    if (!m_pSeeking) return 0;
    // A negative start becomes 0, an end before the start is raised to it, and the end is then
    // limited to the length. With a length of 10000 ms, -500 to 12000 becomes 0 to 10000. The
    // stored bounds, which Locate checks, change after the graph accepts the range.
    LONGLONG start = static_cast<LONGLONG>(std::max(startMs, 0)) * 10000;
    LONGLONG stop = std::max(static_cast<LONGLONG>(endMs) * 10000, start);
    stop = std::min(stop, static_cast<LONGLONG>(m_nLength) * 10000);
    if (FAILED(m_pSeeking->SetPositions(&start, dshow::AM_SEEKING_AbsolutePositioning, &stop,
                                        dshow::AM_SEEKING_AbsolutePositioning)))
        return 0;
    m_nBoundStart = static_cast<int32_t>(start / 10000);
    m_nBoundEnd = static_cast<int32_t>(stop / 10000);
    return 1;
}

int CGraphWindowPlayer::SetVolume(int volume, int balance) {
    if (m_bWmRoad) return WmPlayerSetVolume(volume, balance);
    auto* audio = queryOf<dshow::IBasicAudio>(m_pGraph, dshow::IID_IBasicAudio);
    if (!audio) return 0;
    int ok = 0;
    // The volume is stored as soon as it is accepted, so a failing balance returns 0 with the new
    // volume already in force.
    if (SUCCEEDED(audio->put_Volume(LevelToCentibels(VolumeLevel(volume))))) {
        m_nVolume = volume;
        if (SUCCEEDED(audio->put_Balance(BalanceToPan(balance)))) {
            m_nBalance = balance;
            ok = 1;
        }
    }
    audio->Release();
    return ok;
}

int CGraphWindowPlayer::SetStretchDisp(int stretch) {
    if (m_bWmRoad) return WmPlayerSetWindow(m_hParentWnd);
    // Stored first, since FitVideoToWindow passes m_nStretch on to FitPictureSize.
    m_nStretch = stretch;
    return FitVideoToWindow(m_hPlayWnd);
}

}  // namespace medialib
