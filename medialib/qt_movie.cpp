// The movie player's playback calls over a filter graph drawing into the port's window.
#include "medialib/qt_movie.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "medialib/graph_helpers.h"
#include "medialib/video_repaint.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/interfaces.h"
#include "platform/user/user.h"

namespace medialib::qt {

namespace dshow = platform::dshow;
namespace user = platform::user;

namespace {
constexpr TimeScale kScale = 600;
// Integer division makes this 16666. Both directions of conversion use the same value, so a tick
// count turned into 100-ns units and back comes out unchanged.
constexpr LONGLONG kUnitsPerTick = 10000000 / kScale;

// Returns null for a null source or an interface it lacks. A non-null result carries its own
// reference, which the caller has to release.
template <class T>
T* queryOf(dshow::IUnknown* from, const IID& iid) {
    void* p = nullptr;
    if (!from || FAILED(from->QueryInterface(iid, &p))) return nullptr;
    return static_cast<T*>(p);
}
}  // namespace

// A movie keeps a plain pointer to its port and does not own it, so the port has to outlive its
// use by the movie, or be taken off first with a null port.
struct PortRecord {
    HWND window;
};

// Each interface pointer holds a reference that DisposeMovie gives back. In a movie handed out by
// NewMovieFromFile, control, seeking and events are set, while video may be null.
struct MovieRecord {
    dshow::IGraphBuilder* graph = nullptr;
    dshow::IMediaControl* control = nullptr;
    dshow::IMediaSeeking* seeking = nullptr;
    dshow::IMediaEventEx* events = nullptr;
    dshow::IVideoWindow* video = nullptr;
    LONG width = 0, height = 0;
    bool hasSound = false;
    double frameTime = 0;   // seconds per picture
    LONGLONG duration = 0;  // 100-ns units
    LONGLONG segmentEnd = -1;
    bool running = false;
    // Set when the graph reports completion or by GoToEndOfMovie; cleared by starting or seeking.
    bool done = false;
    CGrafPtr port = nullptr;
    QtRect box{};
};

OSErr NewMovieFromFile(Movie* movie, const WCHAR* path) {
    *movie = nullptr;
    auto* m = new (std::nothrow) MovieRecord;
    if (!m) return invalidMovie;
    // RenderFile runs only if the graph was created. Either failure leaves the other members null,
    // which DisposeMovie accepts.
    if (FAILED(platform::com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr,
                                               platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IGraphBuilder,
                                               reinterpret_cast<void**>(&m->graph))) ||
        FAILED(m->graph->RenderFile(path, nullptr))) {
        DisposeMovie(m);
        return fnfErr;
    }
    m->control = queryOf<dshow::IMediaControl>(m->graph, dshow::IID_IMediaControl);
    m->seeking = queryOf<dshow::IMediaSeeking>(m->graph, dshow::IID_IMediaSeeking);
    m->events = queryOf<dshow::IMediaEventEx>(m->graph, dshow::IID_IMediaEventEx);
    m->video = queryOf<dshow::IVideoWindow>(m->graph, dshow::IID_IVideoWindow);
    // The video window is not required here, so a file with sound alone still opens.
    if (!m->control || !m->seeking || !m->events || FAILED(m->seeking->GetDuration(&m->duration))) {
        DisposeMovie(m);
        return invalidMovie;
    }
    if (auto* basic = queryOf<dshow::IBasicVideo>(m->graph, dshow::IID_IBasicVideo)) {
        // One bad dimension clears both, so the rest of the code can test the width alone to know
        // whether there is a picture.
        if (FAILED(basic->GetVideoSize(&m->width, &m->height)) || m->width < 1 || m->height < 1)
            m->width = m->height = 0;
        basic->get_AvgTimePerFrame(&m->frameTime);
        basic->Release();
    }
    // The renderer is looked up merely as a sign of sound; the reference from the search is
    // dropped at once.
    if (dshow::IBaseFilter* sound = FindFilterByClassId(m->graph, dshow::CLSID_DSoundRender)) {
        m->hasSound = true;
        sound->Release();
    }
    // The window stays hidden until placeVideo has both a port and a box for it.
    if (m->video) m->video->put_Visible(0);
    m->control->Pause();
    *movie = m;
    return noErr;
}

// Stops the graph before releasing anything, and lets go of the graph itself last. Null members
// are skipped, so this also cleans up a movie whose opening failed halfway.
void DisposeMovie(Movie m) {
    if (!m) return;
    if (m->control) m->control->Stop();
    for (dshow::IUnknown* u :
         {static_cast<dshow::IUnknown*>(m->video), static_cast<dshow::IUnknown*>(m->events),
          static_cast<dshow::IUnknown*>(m->seeking), static_cast<dshow::IUnknown*>(m->control),
          static_cast<dshow::IUnknown*>(m->graph)})
        if (u) u->Release();
    delete m;
}

CGrafPtr CreatePortAssociation(HWND window) {
    return window ? new (std::nothrow) PortRecord{window} : nullptr;
}
void DestroyPortAssociation(CGrafPtr port) {
    delete port;
}

TimeScale GetMovieTimeScale(Movie) {
    return kScale;
}
TimeValue GetMovieDuration(Movie m) {
    return m ? static_cast<TimeValue>(m->duration / kUnitsPerTick) : 0;
}

// Reports the picture's natural size at the origin, not the box given to SetMovieBox; a null movie
// or one without a picture gives an empty box.
void GetMovieBox(Movie m, QtRect* box) {
    *box = {0, 0, static_cast<int16_t>(m ? m->height : 0), static_cast<int16_t>(m ? m->width : 0)};
}

namespace {
// Both setters end here because port and box may arrive in either order; the picture shows only
// once there is a port and the box is not empty.
void placeVideo(Movie m) {
    if (!m->video) return;
    const bool shown = m->port && m->box.right > m->box.left && m->box.bottom > m->box.top;
    if (!shown) {
        m->video->put_Visible(0);
        return;
    }
    // The owner comes first, since the position that follows is meant in the owner's client area.
    m->video->put_Owner(reinterpret_cast<dshow::OAHWND>(m->port->window));
    m->video->SetWindowPosition(m->box.left, m->box.top, m->box.right - m->box.left,
                                m->box.bottom - m->box.top);
    m->video->put_Visible(1);
    user::InvalidateRect(m->port->window, nullptr, TRUE);
}
}  // namespace

void SetMovieBox(Movie m, const QtRect* box) {
    if (!m || !box) return;
    m->box = *box;
    placeVideo(m);
}

void SetMovieGWorld(Movie m, CGrafPtr port, void*) {
    if (!m) return;
    m->port = port;
    placeVideo(m);
}

int32_t GetMovieTrackCount(Movie m) {
    return m ? (m->width > 0 ? 1 : 0) + (m->hasSound ? 1 : 0) : 0;
}
int32_t CountEnabledTracks(Movie m, uint32_t type) {
    if (!m) return 0;
    if (type == VideoMediaType) return m->width > 0;
    if (type == SoundMediaType) return m->hasSound;
    return 0;
}
int32_t GetTimingSampleCount(Movie m) {
    if (!m || m->width <= 0 || m->frameTime <= 0) return 1;
    // For example, 20,000,000 units (2 s) at 0.04 s per picture give 50.
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(double(m->duration) / 1e7 / m->frameTime)));
}

void StartMovie(Movie m) {
    if (!m) return;
    m->done = false;
    m->running = true;
    m->control->Run();
}

void StopMovie(Movie m) {
    if (!m) return;
    m->running = false;
    // Pausing instead of stopping keeps the position and the current picture.
    m->control->Pause();
}

void SetMovieTimeValue(Movie m, TimeValue t) {
    if (!m) return;
    // Widened before multiplying: 200,000 ticks are already 3,333,200,000 units, too many for 32
    // bits.
    LONGLONG at = static_cast<LONGLONG>(t) * kUnitsPerTick;
    m->done = false;
    m->seeking->SetPositions(&at, dshow::AM_SEEKING_AbsolutePositioning, nullptr,
                             dshow::AM_SEEKING_NoPositioning);
}

void GoToBeginningOfMovie(Movie m) {
    SetMovieTimeValue(m, 0);
}
void GoToEndOfMovie(Movie m) {
    if (!m) return;
    SetMovieTimeValue(m, GetMovieDuration(m));
    // Has to follow the seek, which clears the flag.
    m->done = true;
}

void MoviesTask(Movie m, long) {
    if (!m || !m->events) return;
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    // The zero timeout empties the event queue without waiting, so the call suits a polling loop.
    // Parameters of every event fetched are freed, whatever its code.
    while (SUCCEEDED(m->events->GetEvent(&code, &a, &b, 0))) {
        m->events->FreeEventParams(code, a, b);
        if (code == dshow::EC_COMPLETE) m->done = true;
    }
}

bool IsMovieDone(Movie m) {
    return m && m->done;
}

TimeValue GetMovieTime(Movie m, void*) {
    if (!m) return 0;
    // A finished movie reports its full duration and does not ask the graph.
    if (m->done) return GetMovieDuration(m);
    LONGLONG now = 0;
    m->seeking->GetCurrentPosition(&now);
    return static_cast<TimeValue>(now / kUnitsPerTick);
}

void SetMovieRate(Movie m, Fixed rate) {
    // The rate is 16.16 fixed point, so 0x8000 plays at 0.5; zero and negative rates are ignored.
    if (m && rate > 0) m->seeking->SetRate(rate / 65536.0);
}

void SetMovieVolume(Movie m, int16_t volume) {
    if (!m) return;
    if (auto* audio = queryOf<dshow::IBasicAudio>(m->graph, dshow::IID_IBasicAudio)) {
        // Half volume, 128, becomes -602 and 256 becomes 0. Zero is handled apart because its
        // logarithm is not finite.
        const int v = std::clamp<int>(volume, 0, 256);
        // Linear gain to hundredths of a decibel.
        audio->put_Volume(v == 0 ? -10000 : static_cast<LONG>(std::lround(2000.0 * std::log10(v / 256.0))));
        audio->Release();
    }
}

void SetMovieActiveSegment(Movie m, TimeValue start, TimeValue duration) {
    if (!m) return;
    // Start 600 and duration 1200 make the stop position 1800 ticks, or 29,998,800 units.
    LONGLONG a = static_cast<LONGLONG>(start) * kUnitsPerTick,
             b = static_cast<LONGLONG>(start + duration) * kUnitsPerTick;
    m->segmentEnd = b;
    m->seeking->SetPositions(&a, dshow::AM_SEEKING_AbsolutePositioning, &b,
                             dshow::AM_SEEKING_AbsolutePositioning);
}

void DrawMovie(Movie m, HDC dc) {
    if (m) PaintCurrentImage(m->graph, dc);
}

void UpdateMovie(Movie m) {
    if (m && m->port) user::InvalidateRect(m->port->window, nullptr, FALSE);
}

}  // namespace medialib::qt
