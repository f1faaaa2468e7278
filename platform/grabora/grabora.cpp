// The library's entry points over the session: start, devices, formats and audio, preview, recording.
#include "platform/grabora/grabora.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/ntstatus.h"
#include "platform/base/trace.h"
#include "platform/base/utf16.h"
#include "platform/grabora/device_pages.h"
#include "platform/grabora/picture.h"
#include "platform/grabora/session.h"
#include "platform/grabora/video_window.h"
#include "platform/ks/ks_types.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace platform::grabora {

using namespace platform::win32;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Drives one shared Session: entry points change it under the session mutex, and startStream
// launches a thread that reads pictures from the camera. For each picture past the start delay,
// streamLoop stores it, feeds the recorder and the motion detector, and asks for a repaint, all
// under frameMutex. Events go into a queue under eventMutex, and GraboraGetEvent takes them out.
// Locks nest in the order session, frame, event. streamLoop does not take the session mutex
// itself, which lets stopStream join it while an entry point holds that mutex.
constexpr char16_t kAudioInputName[] = u"Silence";

void pushEvent(Session& s, int code) {
    HWND target;
    {
        std::lock_guard<std::mutex> l(s.eventMutex);
        if (s.events.size() >= 64) s.events.pop_front();  // an idle window must not grow the queue
        s.events.push_back(code);
        // The window is copied under the lock and the message posted after it, so the queue is
        // free again by the time the window reacts.
        target = s.notifyWindow;
    }
    if (target) postEventMessage(target);
}

// Runs on the streaming thread until the camera stops.
void streamLoop(Session* s) {
    Frame frame;
    bool first = true;
    // The read waits on a local frame without frameMutex, so other threads can use the latest
    // picture meanwhile.
    while (s->streaming && s->camera->read(&frame)) {
        std::lock_guard<std::mutex> l(s->frameMutex);
        // Skipped pictures are not shown, recorded or checked for motion, and the started event
        // waits for the first one kept.
        if (s->skip > 0) {
            --s->skip;
            continue;
        }
        // Swapping hands the previous picture's buffer to the next read instead of allocating a
        // new one.
        std::swap(s->latest, frame);
        ++s->shown;
        if (s->recorder && !s->recorder->write(s->latest)) {
            s->recorder.reset();  // a full disk ends the clip; GraboraStopCapture reports it
            pushEvent(*s, GRABORA_EVENT_CAPTURE_STOPPED);
        }
        if (s->motionOn && s->motionArmed) {
            const MotionDetector::Change c = s->motion.step(s->latest);
            if (c == MotionDetector::Change::Motion) pushEvent(*s, GRABORA_EVENT_MOTION);
            if (c == MotionDetector::Change::Quiet) pushEvent(*s, GRABORA_EVENT_QUIET);
        }
        if (first) pushEvent(*s, GRABORA_EVENT_PREVIEW_STARTED);
        first = false;
        // The flag allows one outstanding repaint request, so a slow window is not flooded with
        // messages at the camera's rate.
        if (s->renderer && s->videoWindow && !s->repaintPending.exchange(true))
            requestRepaint(s->videoWindow);
    }
    base::trace("grabora: the stream ended after %lu pictures", static_cast<unsigned long>(s->shown));
}

// The order matters: the flag keeps the loop from starting another read, stop ends a read already
// waiting, and join then returns. Callers must not hold frameMutex, which the loop may need to
// finish. A loop that ended by itself is still joinable and is joined here too.
void stopStream(Session& s) {
    if (!s.thread.joinable()) return;
    s.streaming = false;
    s.camera->stop();
    s.thread.join();
}

bool startStream(Session& s, int64_t delay) {
    stopStream(s);
    if (!s.camera || !s.camera->start(s.size, s.fps)) {
        base::trace("grabora: the camera did not start at %dx%d", s.size.width, s.size.height);
        return false;
    }
    base::trace("grabora: the camera started at %dx%d", s.size.width, s.size.height);
    {
        std::lock_guard<std::mutex> l(s.frameMutex);
        s.latest = {};
        s.latestShown = false;
        // The delay is in units of 100 ns and becomes a count of pictures: 5000000 is half a
        // second, so at 30 pictures a second 15 are skipped. Zero or a negative delay skips none,
        // and the count is capped at 100000.
        s.skip = delay > 0 ? static_cast<long>(std::min<double>(double(delay) * s.fps / 1e7, 100000.0)) : 0;
        s.motion.reset();
    }
    // Must be set before the thread exists, or the loop could see false and end at once.
    s.streaming = true;
    s.thread = std::thread(streamLoop, &s);
    return true;
}

bool stopRecording(Session& s) {
    std::unique_ptr<Recorder> r;
    {
        std::lock_guard<std::mutex> l(s.frameMutex);
        // Moving the recorder out under the lock means the streaming thread finds none from then
        // on, and finish can run without holding up the pictures.
        r = std::move(s.recorder);
    }
    return r && r->finish();
}

void closeCamera(Session& s) {
    stopRecording(s);
    // The thread has to be joined before the camera is destroyed, since streamLoop reads from it
    // without a lock.
    stopStream(s);
    s.camera.reset();
    s.cameraReference = 0;
    s.sizes.clear();
    std::lock_guard<std::mutex> l(s.frameMutex);
    s.latest = {};
}

// Lists the devices on first use. The pointer leads into s.video, so it holds only until that list
// is rebuilt or cleared.
const DeviceEntry* videoEntry(Session& s, DWORD reference) {
    if (!s.listed) {
        s.video = listVideoDevices();
        s.audio = listAudioDevices();
        s.listed = true;
    }
    // The subtraction is unsigned: 0x102 gives index 2, while a reference below the base wraps to
    // a huge value and is refused by the next line.
    const DWORD i = reference - kVideoReferenceBase;
    return reference >= kVideoReferenceBase && i < s.video.size() ? &s.video[i] : nullptr;
}

bool openReference(Session& s, DWORD reference) {
    if (s.camera && s.cameraReference == reference) return true;
    // Looked up before anything is closed, so an unknown reference leaves the current camera
    // running.
    const DeviceEntry* e = videoEntry(s, reference);
    if (!e) return false;
    closeCamera(s);
    s.camera = e->kind == GRABORA_KIND_KS ? openKsCamera(e->node) : openV4l2Camera(e->node);
    if (!s.camera) return false;
    s.cameraReference = reference;
    s.sizes = s.camera->sizes();
    if (s.sizes.empty()) {
        s.camera.reset();
        return false;
    }
    // Keeps the chosen size if the new camera offers it. Otherwise it takes the last one, the
    // largest, as cameras list their sizes smallest first.
    if (std::find(s.sizes.begin(), s.sizes.end(), s.size) == s.sizes.end()) s.size = s.sizes.back();
    return true;
}

}  // namespace

Session& session() {
    static Session* s = new Session;  // lives past static destruction: the streaming thread may still run
    return *s;
}
std::recursive_mutex& sessionMutex() {
    // Recursive, so a nested call on the thread that already holds it goes through instead of
    // deadlocking.
    static std::recursive_mutex m;
    return m;
}

// Bypasses the device list and puts the given camera under the reference, so opening that
// reference later finds it already open. A null camera leaves no sizes.
void installCameraForTesting(std::unique_ptr<Camera> camera, DWORD reference) {
    Lock l(sessionMutex());
    Session& s = session();
    closeCamera(s);
    s.camera = std::move(camera);
    s.cameraReference = reference;
    s.sizes = s.camera ? s.camera->sizes() : std::vector<FrameSize>{};
    if (!s.sizes.empty()) s.size = s.sizes.back();
}

int GraboraInitialize() {
    Lock l(sessionMutex());
    ++session().users;
    return 1;
}

void GraboraUninitialize() {
    Lock l(sessionMutex());
    Session& s = session();
    // Only the call that matches the first GraboraInitialize tears the session down; a surplus
    // call does nothing.
    if (s.users == 0 || --s.users > 0) return;
    // Comes first because it joins the streaming thread, which uses the video window and the
    // recorder cleared below.
    closeCamera(s);
    destroyVideoWindow(s.videoWindow);
    s.videoWindow = nullptr;
    s.notifyWindow = nullptr;
    s.video.clear();
    s.audio.clear();
    s.listed = false;
    s.motionOn = s.motionArmed = false;
    s.recorder.reset();
    std::lock_guard<std::mutex> e(s.eventMutex);
    s.events.clear();
}

// Leaves an open camera alone. References are list positions, so after the next listing the same
// number may name another device.
void GraboraResetDeviceList() {
    Lock l(sessionMutex());
    session().listed = false;
    session().video.clear();
    session().audio.clear();
}

int GraboraEnumerateDevices(CaptureDeviceRecord* video, int videoCapacity, CaptureDeviceRecord* audio,
                            int audioCapacity) {
    Lock l(sessionMutex());
    Session& s = session();
    s.video = listVideoDevices();
    s.audio = listAudioDevices();
    s.listed = true;
    fillRecords(s.video, kVideoReferenceBase, video, std::min(videoCapacity, kGraboraMaxDevices));
    fillRecords(s.audio, kAudioReferenceBase, audio, std::min(audioCapacity, kGraboraMaxDevices));
    // Counts the cameras found, not the records written: three cameras with room for one write one
    // record and answer 3.
    return static_cast<int>(std::min<size_t>(s.video.size(), kGraboraMaxDevices));
}

int GraboraGetVideoDeviceCount() {
    Lock l(sessionMutex());
    return session().listed ? static_cast<int>(std::min<size_t>(session().video.size(), kGraboraMaxDevices))
                            : 0;
}

int GraboraGetAudioDeviceCount() {
    Lock l(sessionMutex());
    return session().listed ? static_cast<int>(std::min<size_t>(session().audio.size(), kGraboraMaxDevices))
                            : 0;
}

// Answers 0 for success and -1 for failure, while GraboraConnect answers 1 and 0. Both outputs are
// set whatever the result.
int GraboraOpenVideoDevice(const WCHAR* friendlyName, DWORD reference, int* scratch, int* extra) {
    (void)friendlyName;  // the reference names the device
    Lock l(sessionMutex());
    if (scratch) *scratch = 0;
    if (extra) *extra = -1;
    return openReference(session(), reference) ? 0 : -1;
}

void GraboraConfirmDevice(int extra) {
    (void)extra;
}

int GraboraGetDeviceKind(DWORD reference) {
    Lock l(sessionMutex());
    const DeviceEntry* e = videoEntry(session(), reference);
    return e ? e->kind : GRABORA_KIND_NONE;
}

int GraboraConnect(DWORD videoReference, DWORD audioReference, int openStatus) {
    (void)openStatus;
    Lock l(sessionMutex());
    Session& s = session();
    if (!openReference(s, videoReference)) return 0;
    s.audioReference = audioReference;
    return 1;
}

// Stops the pictures without queuing an event, unlike GraboraStopGraph.
void GraboraResetSource(int value) {
    (void)value;
    Lock l(sessionMutex());
    stopStream(session());
}

int GraboraQueryBus() {
    return 0;
}

int GraboraGetBusValue() {
    Lock l(sessionMutex());
    return session().busValue;
}

void GraboraSetBusValue(int value) {
    Lock l(sessionMutex());
    session().busValue = value;
}

void GraboraReleaseDevices() {
    Lock l(sessionMutex());
    closeCamera(session());
}

int GraboraGetFormatCount() {
    Lock l(sessionMutex());
    return static_cast<int>(session().sizes.size());
}

int GraboraGetFormatSize(int index, int* width, int* height) {
    Lock l(sessionMutex());
    const std::vector<FrameSize>& sizes = session().sizes;
    if (index < 0 || static_cast<size_t>(index) >= sizes.size() || !width || !height) return 0;
    *width = sizes[index].width;
    *height = sizes[index].height;
    return 1;
}

int GraboraSetCaptureSize(int width, int height) {
    Lock l(sessionMutex());
    Session& s = session();
    const FrameSize size{width, height};
    if (std::find(s.sizes.begin(), s.sizes.end(), size) == s.sizes.end()) return 0;
    if (size == s.size) return 1;
    if (s.recorder) return 0;  // a clip keeps its size
    s.size = size;
    // The camera takes its size only in start, so an existing stream has to be restarted for the
    // new one to apply.
    if (s.thread.joinable() && !startStream(s, 0)) return 0;
    return 1;
}

int GraboraSetFrameRate(double framesPerSecond) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // rate reaches the camera at the next start.
    if (!(framesPerSecond >= 1.0 && framesPerSecond <= 120.0)) return 0;
    Lock l(sessionMutex());
    session().fps = framesPerSecond;
    return 1;
}

double GraboraGetFrameRate() {
    Lock l(sessionMutex());
    return session().fps;
}

int GraboraEnableAudio(int on) {
    Lock l(sessionMutex());
    session().audioEnabled = on != 0;
    return 1;
}

int GraboraGetAudioInputNames(DWORD reference, int capacity, WCHAR (*names)[kGraboraNameChars],
                              int* current) {
    Lock l(sessionMutex());
    if (current) *current = session().audioInput;
    // The audio list is empty until devices have been listed, so references are refused before
    // that.
    if (reference < kAudioReferenceBase || reference - kAudioReferenceBase >= session().audio.size())
        return 0;
    if (!names || capacity < 1) return 0;
    std::memset(names[0], 0, sizeof names[0]);
    std::copy_n(kAudioInputName, std::char_traits<char16_t>::length(kAudioInputName), names[0]);
    return 1;
}

int GraboraGetAudioInputCount(DWORD reference) {
    Lock l(sessionMutex());
    return reference >= kAudioReferenceBase && reference - kAudioReferenceBase < session().audio.size() ? 1
                                                                                                        : 0;
}

int GraboraGetCurrentAudioInput() {
    Lock l(sessionMutex());
    return session().audioInput;
}

int GraboraSelectAudioInput(int index, int left, int right, int flags) {
    (void)left, (void)right, (void)flags;
    if (index != 0) return 0;
    Lock l(sessionMutex());
    session().audioInput = index;
    return 1;
}

int GraboraSetAudioFormat(int channels, int bytesPerSample, int sampleRate) {
    if (channels < 1 || channels > 2 || bytesPerSample != 2 || sampleRate < 8000 || sampleRate > 96000)
        return 0;
    Lock l(sessionMutex());
    Session& s = session();
    s.channels = channels;
    s.bytesPerSample = bytesPerSample;
    s.sampleRate = sampleRate;
    return 1;
}

void GraboraSetNotifyWindow(HWND window) {
    Lock l(sessionMutex());
    // pushEvent reads the window under eventMutex alone, so the session mutex would not be enough
    // here.
    std::lock_guard<std::mutex> e(session().eventMutex);
    session().notifyWindow = window;
}

int GraboraSetVideoOwner(HWND owner, HWND drain) {
    (void)drain;
    Lock l(sessionMutex());
    Session& s = session();
    // The new window is made before the old one is touched, so a failure leaves the old one in
    // use.
    HWND w = createVideoWindow(owner);
    if (!w) return -1;
    HWND old = s.videoWindow;
    {
        std::lock_guard<std::mutex> f(s.frameMutex);
        s.videoWindow = w;
        // A request still pending for the old window would otherwise keep streamLoop from asking
        // the new one to repaint.
        s.repaintPending = false;
    }
    destroyVideoWindow(old);
    return 0;
}

int GraboraPlaceVideo(const RECT* rect) {
    Lock l(sessionMutex());
    if (!rect || !session().videoWindow) return 0;
    return placeVideoWindow(session().videoWindow, *rect) ? 1 : 0;
}

int GraboraPlaceVideoBeforeStart(const RECT* rect) {
    return GraboraPlaceVideo(rect);
}

void GraboraSetMode(int mode) {
    Lock l(sessionMutex());
    session().mode = mode;
}

void GraboraEnableRenderer(int on) {
    Lock l(sessionMutex());
    session().renderer = on != 0;
}

int GraboraStartPreview(int64_t delay) {
    Lock l(sessionMutex());
    Session& s = session();
    // A new preview ends the clip, while GraboraRestartGraph keeps the recorder, which goes on
    // with the new stream's pictures.
    if (s.recorder) stopRecording(s);
    return startStream(s, delay) ? 0 : -1;
}

int GraboraStopGraph() {
    Lock l(sessionMutex());
    Session& s = session();
    if (!s.thread.joinable()) return -1;
    stopStream(s);
    // Queued here and not in stopStream, so a restart or a change of size does not report a
    // stopped preview.
    pushEvent(s, GRABORA_EVENT_PREVIEW_STOPPED);
    return 0;
}

int GraboraRestartGraph() {
    Lock l(sessionMutex());
    return startStream(session(), 0) ? 0 : -1;
}

// Takes only eventMutex, so fetching events does not wait for an entry point that holds the
// session mutex.
int GraboraGetEvent() {
    Session& s = session();
    std::lock_guard<std::mutex> e(s.eventMutex);
    if (s.events.empty()) return GRABORA_EVENT_NONE;
    const int code = s.events.front();
    s.events.pop_front();
    return code;
}

int GraboraShowDevicePages(HWND owner) {
    std::string node;
    std::u16string name;
    {
        Lock l(sessionMutex());
        Session& s = session();
        const DeviceEntry* e = s.camera ? videoEntry(s, s.cameraReference) : nullptr;
        if (!e || e->kind != GRABORA_KIND_KS) return -1;
        // Copied under the lock, because the entry may vanish when the list is rebuilt while the
        // frame is open.
        node = e->node;
        name = e->friendlyName;
    }
    // The frame is modal: the session stays free for the calls its pages and the window make meanwhile.
    return SUCCEEDED(showDevicePages(owner, node, name)) ? 0 : -1;
}

int GraboraSetCaptureFile(const WCHAR* path) {
    if (!path || !*path) return 0;
    const std::string host = hostPathFromWindowsPath(std::u16string_view(path));
    if (host.empty()) return 0;
    Lock l(sessionMutex());
    session().capturePath = host;
    return 1;
}

int GraboraSetFileKind(int kind) {
    Lock l(sessionMutex());
    session().fileKind = kind;
    return 1;
}

int GraboraSetVideoBitRate(int reserved, int bitsPerSecond) {
    (void)reserved;
    if (bitsPerSecond < 16000 || bitsPerSecond > 100000000) return 0;
    Lock l(sessionMutex());
    session().bitRate = bitsPerSecond;
    return 1;
}

DWORD GraboraGetCaptureOption() {
    Lock l(sessionMutex());
    return session().captureOption;
}

int GraboraSetCaptureOption(DWORD option) {
    Lock l(sessionMutex());
    session().captureOption = option;
    return 1;
}

int GraboraStartCapture(int64_t delay) {
    Lock l(sessionMutex());
    Session& s = session();
    if (!s.camera || s.capturePath.empty() || s.recorder) return -1;
    RecordSettings o;
    o.path = s.capturePath;
    o.kind = s.fileKind;
    o.width = s.size.width;
    o.height = s.size.height;
    o.fps = s.fps;
    o.bitRate = s.bitRate;
    o.audio = s.audioEnabled && !(s.captureOption & GRABORA_OPTION_NO_AUDIO);
    o.channels = s.channels;
    o.sampleRate = s.sampleRate;
    std::string error;
    // Opened before the stream is started, so a file that cannot be created fails without starting
    // the camera.
    std::unique_ptr<Recorder> r = Recorder::open(o, &error);
    if (!r) return -1;
    // The delay counts only when this call starts the stream; with a stream thread already there
    // it is not used.
    if (!s.thread.joinable() && !startStream(s, delay)) return -1;
    {
        std::lock_guard<std::mutex> f(s.frameMutex);
        s.recorder = std::move(r);
        if (s.motionOn) s.motionArmed = true;
    }
    pushEvent(s, GRABORA_EVENT_CAPTURE_STARTED);
    return 0;
}

int GraboraStopCapture() {
    Lock l(sessionMutex());
    Session& s = session();
    bool had;
    {
        std::lock_guard<std::mutex> f(s.frameMutex);
        // Tells a missing recorder from one that failed to finish. Both answer -1, but only the
        // second queues the stopped event, since streamLoop has already queued it for a recorder
        // it dropped.
        had = s.recorder != nullptr;
    }
    if (!had) return -1;
    const bool ok = stopRecording(s);
    pushEvent(s, GRABORA_EVENT_CAPTURE_STOPPED);
    return ok ? 0 : -1;
}

}  // namespace platform::grabora
