// DirectSound over the output channels: each secondary buffer is one channel's source.
#include "platform/audio/dsound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/com/object.h"

namespace platform::audio {

namespace {

// Gain of an attenuation in hundredths of a decibel, in 1/65536.
int32_t gainQ16(LONG hundredthsDb) {
    // The lowest volume is full silence rather than the tiny gain the formula would give.
    // Otherwise 0 gives 65536 (unchanged) and -600 gives 10^-0.3 * 65536 = 32846, about half.
    if (hundredthsDb <= DSBVOLUME_MIN) return 0;
    return static_cast<int32_t>(std::lround(std::pow(10.0, hundredthsDb / 2000.0) * 65536.0));
}

template <typename T>
bool writeOut(T* p, T v) {
    // A null target is reported as false, which the getters turn into DSERR_INVALIDPARAM.
    if (!p) return false;
    *p = v;
    return true;
}

// Distance of the write cursor ahead of the play cursor while playing.
constexpr uint32_t kWriteAheadMs = 15;

// Holds the sample bytes and hands them to its output channel through readPcm(). Public methods
// that depend on the play cursor call catchUp() first, so position_ and playing_ reflect the
// present before they are read or changed. A sound that has reached its end is noticed in the same
// way.
class SoundBuffer final : public platform::com::RefCounted<IDirectSoundBuffer>, public PcmSource {
  public:
    // The buffer starts out silent: 8-bit samples are unsigned with their middle at 0x80, the
    // others are signed around 0.
    SoundBuffer(DWORD flags, DWORD bytes, const WAVEFORMATEX& wf, std::shared_ptr<std::atomic<DWORD>> level)
        : flags_(flags), data_(bytes, wf.wBitsPerSample == 8 ? 0x80 : 0), wf_(wf), level_(std::move(level)) {
        format_ = pcmFormatOf(wf);
        // Only the plain WAVEFORMATEX is kept, so no extra bytes may be announced after it.
        wf_.cbSize = 0;
    }
    ~SoundBuffer() {
        // The channel is taken out under the lock but destroyed after it is released, since a
        // device thread may need this lock to finish its last read.
        std::unique_lock lock(mutex_);
        auto channel = std::move(channel_);
        lock.unlock();
        channel.reset();
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return platform::com::QueryInterfaceTable(iid, object, {{IID_IDirectSoundBuffer, this}});
    }

    HRESULT GetCaps(DSBCAPS* caps) override {
        // The caller must set dwSize before the call.
        if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
        caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
        caps->dwBufferBytes = static_cast<DWORD>(data_.size());
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }

    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard lock(mutex_);
        // Both cursors are computed after the same catch-up, so they belong to the same moment.
        catchUp();
        DWORD p = static_cast<DWORD>(position_);
        DWORD w = writeCursor();
        if (play) *play = p;
        if (write) *write = w;
        return DS_OK;
    }

    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, DWORD* written) override {
        // A null format asks only for the size needed.
        if (!format) {
            return writeOut(written, static_cast<DWORD>(sizeof(WAVEFORMATEX))) ? DS_OK : DSERR_INVALIDPARAM;
        }
        // A smaller target gets a cut copy, and the count written tells the caller so.
        DWORD n = std::min<DWORD>(size, sizeof(WAVEFORMATEX));
        std::memcpy(format, &wf_, n);
        writeOut(written, n);
        return DS_OK;
    }

    HRESULT GetVolume(LONG* volume) override {
        // The control must have been requested in the flags at creation; pan and frequency follow
        // the same rule.
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard lock(mutex_);
        return writeOut(volume, volume_) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT GetPan(LONG* pan) override {
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard lock(mutex_);
        return writeOut(pan, pan_) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT GetFrequency(DWORD* frequency) override {
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        // Needs no lock, as the format does not change after construction.
        return writeOut(frequency, wf_.nSamplesPerSec) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        catchUp();
        *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
        return DS_OK;
    }
    HRESULT Initialize(IUnknown*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }

    // Hands out pointers straight into data_, so nothing is copied back on Unlock(). The vector is
    // not resized after construction, which keeps the pointers valid for the buffer's lifetime.
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                 DWORD flags) override {
        if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        catchUp();
        const DWORD size = static_cast<DWORD>(data_.size());
        // The write cursor replaces the caller's offset, which is why the catch-up comes before
        // it.
        if (flags & DSBLOCK_FROMWRITECURSOR) offset = writeCursor();
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        // Splits a span that wraps. With 1000 bytes, offset 900 and a length of 300, the first
        // part has 100 bytes and the second 200 from the start.
        DWORD first = std::min(bytes, size - offset);
        DWORD second = bytes - first;
        // A caller that gives no room for a second part gets an error when the span wraps, not a
        // shortened lock.
        if (second && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
        *part1 = data_.data() + offset;
        *bytes1 = first;
        if (part2) *part2 = second ? data_.data() : nullptr;
        if (bytes2) *bytes2 = second;
        return DS_OK;
    }

    HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override {
        // Accepts a part only if it lies wholly inside the buffer; a null pointer passes only with
        // zero bytes.
        auto inside = [this](void* p, DWORD n) {
            if (!p) return n == 0;
            auto* b = static_cast<uint8_t*>(p);
            return b >= data_.data() && static_cast<size_t>(b - data_.data()) + n <= data_.size();
        };
        if (!part1 || !inside(part1, bytes1) || !inside(part2, bytes2)) return DSERR_INVALIDPARAM;
        return DS_OK;
    }

    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        // Zero means that SetCooperativeLevel() has not succeeded yet on the device.
        if (*level_ == 0) return DSERR_PRIOLEVELNEEDED;
        std::lock_guard lock(mutex_);
        // Plays out the elapsed time under the old looping mode, and stops the channel if a
        // one-shot sound has ended, so that the code below starts it again.
        catchUp();
        // Opened on the first Play() and kept for later ones.
        if (!channel_) {
            channel_ = openOutputChannel(format_, this);
            if (!channel_) return DSERR_GENERIC;
        }
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        // On a buffer that is already playing only the looping mode changes; the sound does not
        // start over.
        if (!playing_) {
            playing_ = true;
            channel_->start();
        }
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD position) override {
        std::lock_guard lock(mutex_);
        if (position >= data_.size()) return DSERR_INVALIDPARAM;
        // Has to run before the move, or the time already elapsed would advance the new position.
        catchUp();
        // Rounded down to a whole frame: with 4-byte frames 1002 becomes 1000. A cursor inside a
        // frame would mix up the channels.
        position_ = position - position % format_.frameBytes();
        return DS_OK;
    }
    HRESULT SetFormat(LPCWAVEFORMATEX) override { return DSERR_INVALIDCALL; }

    HRESULT SetVolume(LONG volume) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        // Sound that is already due is pulled with the old volume; SetPan() does the same for the
        // pan.
        catchUp();
        volume_ = volume;
        return DS_OK;
    }
    HRESULT SetPan(LONG pan) override {
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        catchUp();
        pan_ = pan;
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD) override {
        return (flags_ & DSBCAPS_CTRLFREQUENCY) ? DSERR_UNSUPPORTED : DSERR_CONTROLUNAVAIL;
    }

    HRESULT Stop() override {
        std::lock_guard lock(mutex_);
        catchUp();
        // The position stays where it is, so a later Play() goes on from there.
        stopChannel();
        return DS_OK;
    }
    HRESULT Restore() override { return DS_OK; }

    // The output pulls the buffer's bytes from the play cursor, with volume and pan applied.
    size_t readPcm(uint8_t* out, size_t bytes) override {
        std::lock_guard lock(mutex_);
        size_t given = 0;
        const size_t size = data_.size();
        // Copies up to the end of the data and wraps as often as needed. With 1000 bytes, position
        // 900 and a request of 400, a looping buffer gives 100 and then 300, while a one-shot
        // gives 100 and ends.
        while (given < bytes && playing_) {
            size_t n = std::min(bytes - given, size - position_);
            std::memcpy(out + given, data_.data() + position_, n);
            // Applied to the output copy, so the program's own samples stay unchanged.
            applyGain(out + given, n);
            given += n;
            position_ += n;
            if (position_ == size) {
                position_ = 0;
                if (!looping_) playing_ = false;  // the channel is stopped by the next call that catches up
            }
        }
        return given;
    }

  private:
    DWORD writeCursor() const {
        if (!playing_) return static_cast<DWORD>(position_);
        // For 44100 Hz, 16 bits and stereo: 176400 * 15 / 1000 = 2646 bytes, cut to 2644 so that
        // it stays on a 4-byte frame.
        uint64_t ahead = static_cast<uint64_t>(format_.bytesPerSecond()) * kWriteAheadMs / 1000;
        ahead -= ahead % format_.frameBytes();
        return static_cast<DWORD>((position_ + ahead) % data_.size());
    }
    // Called by the public methods with the lock held once (never from readPcm).
    void catchUp() {
        if (channel_ && channel_->running()) {
            // Called for its effect, not its result: a clock-paced channel pulls the due frames
            // through readPcm() here, which moves position_.
            channel_->framesPlayed();
            if (!playing_) stopChannel();
        }
    }
    void stopChannel() {
        // Cleared before the channel stops, so that a last pull made by stop() gets no data and
        // leaves position_ alone.
        playing_ = false;
        if (channel_ && channel_->running()) {
            // The ALSA device thread takes the buffer's lock to read; let it finish without it.
            mutex_.unlock();
            // The single unlock above frees the recursive mutex only if this thread holds it once;
            // with a second hold, a device thread would still be shut out.
            channel_->stop();
            mutex_.lock();
        }
    }

    void applyGain(uint8_t* p, size_t n) {
        // Pan lowers the opposite side only, on top of the volume. Volume -600 and pan -600 leave
        // the left at 32846 and bring the right to 32846 * 32846 >> 16 = 16462.
        int32_t left = gainQ16(volume_), right = left;
        if (format_.channels == 2 && pan_ < 0)
            right = static_cast<int32_t>((static_cast<int64_t>(right) * gainQ16(pan_)) >> 16);
        else if (format_.channels == 2 && pan_ > 0)
            left = static_cast<int32_t>((static_cast<int64_t>(left) * gainQ16(-pan_)) >> 16);
        // Full volume in the centre leaves the samples as they are.
        if (left == 65536 && right == 65536) return;
        const bool stereo = format_.channels == 2;
        if (format_.bitsPerSample == 16) {
            // Little-endian samples, with every second one on the right when stereo. Gains do not
            // exceed 65536, so even -32768 * 65536 still fits in 32 bits.
            for (size_t i = 0; i + 1 < n; i += 2) {
                int32_t s = static_cast<int16_t>(p[i] | (p[i + 1] << 8));
                int32_t g = stereo && ((i / 2) & 1) ? right : left;
                int32_t v = (s * g) >> 16;
                p[i] = static_cast<uint8_t>(v);
                p[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
            }
        } else {
            // Scaled around the middle value 128: at a gain of 32846, the sample 200 becomes (72 *
            // 32846 >> 16) + 128 = 164.
            for (size_t i = 0; i < n; ++i) {
                int32_t g = stereo && (i & 1) ? right : left;
                p[i] = static_cast<uint8_t>((((p[i] - 128) * g) >> 16) + 128);
            }
        }
    }

    const DWORD flags_;
    // Recursive because a clock-paced channel calls readPcm() on the same thread while a public
    // method holds the lock.
    std::recursive_mutex mutex_;
    std::vector<uint8_t> data_;
    WAVEFORMATEX wf_;
    PcmFormat format_;
    std::shared_ptr<std::atomic<DWORD>> level_;  // the device's cooperative level
    std::unique_ptr<OutputChannel> channel_;
    // Play cursor in bytes, always below the data size once readPcm() returns.
    size_t position_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    LONG volume_ = 0;
    LONG pan_ = 0;
};

// Creates the buffers and shares its cooperative level with them. A level set later therefore
// reaches existing buffers too, and the shared pointer keeps it alive for buffers that outlive the
// device.
class SoundDevice final : public platform::com::RefCounted<IDirectSound> {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return platform::com::QueryInterfaceTable(iid, object, {{IID_IDirectSound, this}});
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, IUnknown* outer) override {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer) return DSERR_NOAGGREGATION;
        // Two structure sizes are accepted: the full one and the older one that ends before
        // guid3DAlgorithm.
        if (!desc ||
            (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != offsetof(DSBUFFERDESC, guid3DAlgorithm)))
            return DSERR_INVALIDPARAM;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return DSERR_UNSUPPORTED;
        if (!desc->lpwfxFormat || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        const WAVEFORMATEX& wf = *desc->lpwfxFormat;
        PcmFormat f = pcmFormatOf(wf);
        // The stated byte rate must agree with the one computed from the other fields.
        if (!f.valid() || f.channels > 2 || wf.nAvgBytesPerSec != f.bytesPerSecond()) return DSERR_BADFORMAT;
        // Cut to whole frames so that playback wraps on a frame boundary: 1003 bytes of 4-byte
        // frames become 1000. The minimum is then checked again.
        DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % f.frameBytes();
        if (bytes < DSBSIZE_MIN) return DSERR_INVALIDPARAM;
        *buffer = new SoundBuffer(desc->dwFlags, bytes, wf, level_);
        return DS_OK;
    }

    HRESULT GetCaps(DSCAPS* caps) override {
        if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
        // Clears everything after dwSize, so the hardware counts and memory sizes are reported as
        // zero.
        std::memset(reinterpret_cast<BYTE*>(caps) + sizeof(DWORD), 0, sizeof(DSCAPS) - sizeof(DWORD));
        caps->dwMinSecondarySampleRate = 100;
        caps->dwMaxSecondarySampleRate = 200000;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer** duplicate) override {
        if (duplicate) *duplicate = nullptr;
        return DSERR_UNSUPPORTED;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        // Zero is refused as well, since the buffers take it to mean that no level has been set.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        *level_ = level;
        return DS_OK;
    }
    HRESULT Compact() override { return *level_ >= DSSCL_PRIORITY ? DS_OK : DSERR_PRIOLEVELNEEDED; }
    HRESULT GetSpeakerConfig(DWORD* config) override {
        return writeOut(config, DWORD{4} /* stereo */) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetSpeakerConfig(DWORD) override { return DS_OK; }
    HRESULT Initialize(const GUID*) override { return DSERR_ALREADYINITIALIZED; }

  private:
    std::shared_ptr<std::atomic<DWORD>> level_ = std::make_shared<std::atomic<DWORD>>(0);
};

}  // namespace

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** ds, IUnknown* outer) {
    if (!ds) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    // Null and GUID_NULL both mean the default device; any other id is answered as having no
    // driver.
    if (device && !(*device == GUID_NULL)) return DSERR_NODRIVER;
    // Presence is tested before use by others, so a machine without a device gets DSERR_NODRIVER
    // rather than DSERR_ALLOCATED.
    if (!devicePresent()) return DSERR_NODRIVER;
    if (deviceAllocated()) return DSERR_ALLOCATED;
    *ds = new SoundDevice;
    return DS_OK;
}

}  // namespace platform::audio
