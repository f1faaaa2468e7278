// Wave output: a queue of the caller's blocks that an output channel pulls from, and a timer on the
// platform clock whose DPC marks blocks done and calls back when the output has played them.
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/audio/mmsystem.h"
#include "platform/audio/pcm_output.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/timer.h"
#include "platform/user/user.h"

// Plays blocks of caller memory in the order written and tells the caller when blocks are
// finished. waveOutWrite puts headers in a queue, the output channel takes their bytes through
// readPcm, and used-up headers move to finished. A one-shot timer, set for the end of the front
// block, runs paceDpc, which collects finished headers, sets the timer again and then makes the
// callbacks. opMutex is taken before queueMutex, and both are released before a callback runs, so
// that a callback may call back in. Handles are checked against a global set before use.
struct HWAVEOUT__ final : platform::audio::PcmSource {
    platform::audio::PcmFormat format;
    DWORD callbackKind = 0;
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;

    std::mutex opMutex;     // calls into the channel
    std::mutex queueMutex;  // the queue, taken by the channel while it pulls
    std::deque<platform::audio::WAVEHDR*> queue;
    // Bytes of the front block already handed out; set back to 0 whenever that block leaves the
    // queue.
    size_t offsetInFirst = 0;
    // Bytes handed to the channel since opening or the last reset; waveOutGetPosition is worked
    // out from it.
    uint64_t consumed = 0;
    std::vector<platform::audio::WAVEHDR*> finished;  // done, callback not yet made
    std::unique_ptr<platform::audio::OutputChannel> channel;
    bool paused = false;

    KTIMER timer;
    KDPC dpc;
    // Set under opMutex, so that paceDpc and arm do nothing more once closing has begun.
    bool closing = false;

    size_t readPcm(uint8_t* out, size_t bytes) override {
        using namespace platform::audio;
        std::lock_guard lock(queueMutex);
        size_t given = 0;
        // A pull can span blocks. Asked for 120 bytes with blocks of 100 and 50 queued, it takes
        // all of the first and 20 of the second, leaving offsetInFirst at 20. When the queue runs
        // empty it returns fewer bytes than asked.
        while (given < bytes && !queue.empty()) {
            WAVEHDR* h = queue.front();
            size_t n = std::min<size_t>(bytes - given, h->dwBufferLength - offsetInFirst);
            std::copy_n(reinterpret_cast<const uint8_t*>(h->lpData) + offsetInFirst, n, out + given);
            given += n;
            offsetInFirst += n;
            if (offsetInFirst >= h->dwBufferLength) {
                queue.pop_front();
                offsetInFirst = 0;
                h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
                // Only noted here: queueMutex is held, and a callback that called waveOutWrite
                // would try to lock it again.
                finished.push_back(h);
            }
        }
        consumed += given;
        return given;
    }
};

namespace platform::audio {

namespace {

std::mutex gHandlesMutex;
std::set<HWAVEOUT>& handles() {
    static std::set<HWAVEOUT> s;
    return s;
}

bool valid(HWAVEOUT h) {
    // The handle is looked up by value and not followed, so a closed or made-up one can be tested.
    std::lock_guard lock(gHandlesMutex);
    return h && handles().count(h);
}

void deliver(HWAVEOUT h, UINT msg, DWORD_PTR param) {
    // A callback function runs on the calling thread, so no handle mutex may be held here.
    // CALLBACK_NULL matches neither branch and sends nothing.
    if (h->callbackKind == CALLBACK_WINDOW)
        platform::user::PostMessageW(reinterpret_cast<HWND>(h->callback), msg, reinterpret_cast<WPARAM>(h),
                                     static_cast<LPARAM>(param));
    else if (h->callbackKind == CALLBACK_FUNCTION)
        reinterpret_cast<WaveOutProc>(h->callback)(h, msg, h->instance, param, 0);
}

// Catches the channel up and takes the blocks finished so far. Call with opMutex held.
std::vector<WAVEHDR*> collect(HWAVEOUT h) {
    // This comes before the lock because the channel may call readPcm, which takes queueMutex
    // itself.
    h->channel->framesPlayed();
    std::lock_guard lock(h->queueMutex);
    return std::exchange(h->finished, {});
}

void deliverDone(HWAVEOUT h, const std::vector<WAVEHDR*>& done) {
    for (WAVEHDR* hdr : done) deliver(h, WOM_DONE, reinterpret_cast<DWORD_PTR>(hdr));
}

// Arms the timer for the end of the block playing now. Call with opMutex held.
void arm(HWAVEOUT h) {
    std::lock_guard lock(h->queueMutex);
    // Without a block playing no timer is set; waveOutWrite or waveOutRestart arms it again.
    if (h->closing || h->paused || h->queue.empty()) return;
    size_t left = h->queue.front()->dwBufferLength - h->offsetInFirst;
    // 100 bytes left at 1000 bytes a second give a tenth of kTicksPerSecond. The added tick makes
    // up for the division rounding down, so the timer is not set short of the block's end.
    LONGLONG ticks = static_cast<LONGLONG>(left) * kernel::kTicksPerSecond / h->format.bytesPerSecond() + 1;
    LARGE_INTEGER due;
    // A negative due time is relative to now. The floor of one millisecond keeps tiny blocks from
    // firing the timer in quick succession.
    due.QuadPart = -std::max<LONGLONG>(ticks, kernel::kTicksPerMillisecond);
    KeSetTimer(&h->timer, due, &h->dpc);
}

void paceDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto h = static_cast<HWAVEOUT>(context);
    std::vector<WAVEHDR*> done;
    {
        std::lock_guard op(h->opMutex);
        if (h->closing) return;
        done = collect(h);
        arm(h);
    }
    // Called after opMutex is released, since a callback may write the next block and need it.
    deliverDone(h, done);
}

}  // namespace

UINT waveOutGetNumDevs() {
    return devicePresent() ? 1 : 0;
}

MMRESULT waveOutGetDevCapsW(UINT_PTR device, WAVEOUTCAPSW* caps, UINT size) {
    if (!caps || size < sizeof(WAVEOUTCAPSW)) return MMSYSERR_INVALPARAM;
    if (!devicePresent() ||
        (device != 0 && device != WAVE_MAPPER && !valid(reinterpret_cast<HWAVEOUT>(device))))
        return MMSYSERR_BADDEVICEID;
    *caps = WAVEOUTCAPSW{};
    caps->vDriverVersion = 0x0100;
    const char16_t name[] = u"Sound Output";
    std::copy(std::begin(name), std::end(name), caps->szPname);
    caps->dwFormats = 0xFFF;  // 11, 22 and 44 kHz, mono and stereo, 8 and 16 bits
    caps->wChannels = 2;
    caps->dwSupport = 0xC;  // volume, left and right volume
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
    if (out) *out = nullptr;
    if (!devicePresent()) return MMSYSERR_NODRIVER;
    if (device != 0 && device != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    if (!format) return MMSYSERR_INVALPARAM;
    PcmFormat f = pcmFormatOf(*format);
    if (!f.valid() || format->nAvgBytesPerSec != f.bytesPerSecond()) return WAVERR_BADFORMAT;
    // A query ends before out is checked for null, so it needs no place for a handle.
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    DWORD kind = flags & 0x70000;
    if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW && kind != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    if (!out || (kind != CALLBACK_NULL && !callback)) return MMSYSERR_INVALPARAM;
    auto h = std::make_unique<HWAVEOUT__>();
    h->format = f;
    h->callbackKind = kind;
    h->callback = callback;
    h->instance = instance;
    h->channel = openOutputChannel(f, h.get());
    if (!h->channel) return MMSYSERR_ALLOCATED;
    KeInitializeTimer(&h->timer);
    KeInitializeDpc(&h->dpc, paceDpc, h.get());
    h->channel->start();
    // From here the object lives until waveOutClose deletes it.
    HWAVEOUT raw = h.release();
    {
        std::lock_guard lock(gHandlesMutex);
        handles().insert(raw);
    }
    *out = raw;
    // The handle is registered and stored in out first, so the callback can already use it.
    deliver(raw, WOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT h) {
    if (!valid(h)) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard op(h->opMutex);
        collect(h);
        std::lock_guard lock(h->queueMutex);
        if (!h->queue.empty()) return WAVERR_STILLPLAYING;
    }
    {
        std::lock_guard lock(gHandlesMutex);
        handles().erase(h);
    }
    {
        std::lock_guard op(h->opMutex);
        h->closing = true;
        KeCancelTimer(&h->timer);
    }
    // Lets a paceDpc that already holds h finish before h is deleted. opMutex must be free here,
    // because paceDpc takes it.
    platform::kernel::flushDpcs();
    h->channel->stop();
    deliver(h, WOM_CLOSE, 0);
    delete h;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR header, UINT size) {
    if (!valid(h)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR header, UINT size) {
    if (!valid(h)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    // readPcm changes these flags under the same mutex.
    std::lock_guard lock(h->queueMutex);
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR header, UINT size) {
    if (!valid(h)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    {
        std::lock_guard op(h->opMutex);
        h->channel->framesPlayed();  // what played before this block came first
        std::lock_guard lock(h->queueMutex);
        // Whole frames only.
        header->dwBufferLength -= header->dwBufferLength % h->format.frameBytes();
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        if (header->dwBufferLength == 0) {
            header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            h->finished.push_back(header);
        } else {
            h->queue.push_back(header);
        }
    }
    // queueMutex is released by now, as arm takes it itself.
    std::lock_guard op(h->opMutex);
    arm(h);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT h) {
    if (!valid(h)) return MMSYSERR_INVALHANDLE;
    std::lock_guard op(h->opMutex);
    h->channel->stop();
    KeCancelTimer(&h->timer);
    std::lock_guard lock(h->queueMutex);
    // Keeps arm from setting the timer for blocks written during the pause.
    h->paused = true;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT h) {
    if (!valid(h)) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard op(h->opMutex);
        h->channel->start();
        std::lock_guard lock(h->queueMutex);
        h->paused = false;
    }
    std::lock_guard op(h->opMutex);
    arm(h);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT h) {
    if (!valid(h)) return MMSYSERR_INVALHANDLE;
    std::vector<WAVEHDR*> done;
    {
        std::lock_guard op(h->opMutex);
        // Blocks that finished by now go first, then the ones cut off, in queue order.
        done = collect(h);
        std::lock_guard lock(h->queueMutex);
        for (WAVEHDR* hdr : h->queue) {
            hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            done.push_back(hdr);
        }
        h->queue.clear();
        h->offsetInFirst = 0;
        h->consumed = 0;
    }
    deliverDone(h, done);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT h, LPMMTIME time, UINT size) {
    if (!valid(h)) return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    uint64_t bytes;
    {
        std::lock_guard op(h->opMutex);
        h->channel->framesPlayed();
        std::lock_guard lock(h->queueMutex);
        bytes = h->consumed;
    }
    switch (time->wType) {
        case TIME_SAMPLES:
            time->u.sample = static_cast<DWORD>(bytes / h->format.frameBytes());
            break;
        case TIME_MS:
            time->u.ms = static_cast<DWORD>(bytes * 1000 / h->format.bytesPerSecond());
            break;
        default:
            // Other types are answered in bytes, and wType is changed to say so; the caller must
            // check it on return.
            time->wType = TIME_BYTES;
            time->u.cb = static_cast<DWORD>(bytes);
            break;
    }
    return MMSYSERR_NOERROR;
}

}  // namespace platform::audio
