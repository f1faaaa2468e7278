/*
 * Turns a global-memory block of PCM into a new one of another depth, rate or channel count, and
 * mixes two blocks into one. The conversions share a pattern: lock the input through a scoped
 * view, work out the output size in bytes, allocate, then fill sample by sample, with the locks
 * released as the function returns. ConvertPcm chains three of them, each stage reading the block
 * of the stage before, which is freed as soon as the next stage has run. No state is kept between
 * calls.
 */
#include "medialib/convert/pcm_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/win32/memory.h"

namespace medialib {

namespace w = platform::win32;

namespace {

// A locked view of a block, unlocked when it goes.
class Locked {
  public:
    // A null handle or a failed lock leaves data() null and size() 0, which is what callers test
    // before reading.
    explicit Locked(HGLOBAL h) : h_(h), p_(h ? static_cast<uint8_t*>(w::GlobalLock(h)) : nullptr) {
        size_ = p_ ? w::GlobalSize(h) : 0;
    }
    ~Locked() {
        if (p_) w::GlobalUnlock(h_);
    }
    // A copy would unlock the same handle a second time when it goes.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    uint8_t* data() const { return p_; }
    size_t size() const { return size_; }
    int16_t s16(size_t i) const {
        int16_t v;
        // Copying the bytes avoids reading through an int16_t pointer into a byte buffer, so
        // neither alignment nor aliasing matters.
        std::memcpy(&v, p_ + i * 2, 2);
        return v;
    }
    void put16(size_t i, int v) const {
        // The cast does not saturate, so callers bring v into the 16-bit range first.
        const auto s = static_cast<int16_t>(v);
        std::memcpy(p_ + i * 2, &s, 2);
    }

  private:
    HGLOBAL h_;
    uint8_t* p_;
    size_t size_ = 0;
};

HGLOBAL newBlock(size_t bytes) {
    // A block of no bytes still stands for a (silent) result.
    return w::GlobalAlloc(w::GHND, bytes ? bytes : 1);
}

// size * num / den rounded half away from zero, as the system's multiply-divide does.
size_t mulDivRound(size_t size, int num, int den) {
    // The 128-bit product cannot overflow for any size. Adding half the divisor rounds: 5 * 1 / 2
    // becomes (5 + 1) / 2 = 3.
    const auto n = static_cast<unsigned __int128>(size) * static_cast<unsigned>(num);
    return static_cast<size_t>((n + static_cast<unsigned>(den) / 2) / static_cast<unsigned>(den));
}

}  // namespace

HGLOBAL ConvertBits(HGLOBAL block, int fromBits, int toBits) {
    if (!block || fromBits == toBits || fromBits <= 0 || toBits <= 0) return nullptr;
    Locked in(block);
    if (!in.data()) return nullptr;
    const size_t outSize = in.size() * size_t(toBits) / size_t(fromBits);
    HGLOBAL out = newBlock(outSize);
    if (!out) return nullptr;
    Locked o(out);
    if (fromBits == 8 && toBits == 16) {
        // Moves the midpoint from 128 to 0 and scales up: 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512.
        for (size_t i = 0; i < outSize / 2; ++i) o.put16(i, (int(in.data()[i]) - 128) * 256);
    } else if (fromBits == 16 && toBits == 8) {
        // Keeps the high byte of the little-endian sample and drops the low one. Adding 128 shifts
        // the midpoint: 0x8000 gives 0x80 + 128 = 256, stored as 0, and 0x7FFF gives 255.
        for (size_t i = 0; i < outSize; ++i) o.data()[i] = static_cast<uint8_t>(in.data()[i * 2 + 1] + 128);
    }
    return out;
}

HGLOBAL Resample(HGLOBAL block, int fromRate, int toRate, int channels, int bits) {
    if (!block || fromRate < 1 || toRate < 1 || fromRate == toRate || channels < 1) return nullptr;
    Locked in(block);
    if (!in.data()) return nullptr;
    const size_t outSize = mulDivRound(in.size(), toRate, fromRate);
    HGLOBAL out = newBlock(outSize);
    if (!out || (bits != 8 && bits != 16)) return out;
    Locked o(out);
    const size_t bytes = size_t(bits) / 8, frame = bytes * size_t(channels);
    const size_t inFrames = in.size() / frame, outFrames = outSize / frame;
    // Without a whole input frame, inFrames - 1 below would wrap around.
    if (inFrames == 0) return out;
    // Input frames per output frame: from 8000 to 16000 the step is 0.5, so output frame 3 sits at
    // 1.5, halfway between input frames 1 and 2.
    const double step = double(fromRate) / double(toRate);
    for (size_t i = 0; i < outFrames; ++i) {
        const double x = double(i) * step;
        // A rounded-up size may ask past the last frame: it holds the last one.
        const size_t k = std::min(static_cast<size_t>(x), inFrames - 1);
        // Once k is held at the last frame, x - k can pass 1; the limit keeps both weights between
        // 0 and 1.
        const double f = std::min(x - double(k), 1.0);
        const size_t k1 = std::min(k + 1, inFrames - 1);
        for (size_t c = 0; c < size_t(channels); ++c) {
            if (bits == 8) {
                const double v = in.data()[k * channels + c] * (1 - f) + in.data()[k1 * channels + c] * f;
                o.data()[i * channels + c] = static_cast<uint8_t>(v);
            } else {
                const double v = in.s16(k * channels + c) * (1 - f) + in.s16(k1 * channels + c) * f;
                o.put16(i * channels + c, static_cast<int>(v));
            }
        }
    }
    return out;
}

HGLOBAL ConvertChannels(HGLOBAL block, int fromChannels, int toChannels, int bits) {
    if (!block || fromChannels == toChannels || fromChannels < 1 || toChannels < 1) return nullptr;
    Locked in(block);
    if (!in.data()) return nullptr;
    const size_t outSize = in.size() * size_t(toChannels) / size_t(fromChannels);
    HGLOBAL out = newBlock(outSize);
    if (!out || (bits != 8 && bits != 16)) return out;
    Locked o(out);
    const size_t bytes = size_t(bits) / 8, inSamples = in.size() / bytes;
    for (size_t i = 0; i < outSize / bytes; ++i) {
        const size_t j = i * size_t(fromChannels) / size_t(toChannels);
        // Matters when the input ends in a partial sample: 3 bytes of 16-bit mono give 6 output
        // bytes, or 3 samples, but i = 2 asks for input sample 1 and just sample 0 is whole.
        if (j >= inSamples) break;
        std::memcpy(o.data() + i * bytes, in.data() + j * bytes, bytes);
    }
    return out;
}

HGLOBAL MixPcm(HGLOBAL a, HGLOBAL b, int bits) {
    if (!a || !b) return nullptr;
    Locked la(a), lb(b);
    if (!la.data() || !lb.data()) return nullptr;
    const size_t outSize = std::max(la.size(), lb.size());
    HGLOBAL out = newBlock(outSize);
    if (!out) return nullptr;
    Locked o(out);
    if (bits == 8) {
        for (size_t i = 0; i < outSize; ++i) {
            const int x = i < la.size() ? la.data()[i] : 128, y = i < lb.size() ? lb.data()[i] : 128;
            // The sum is taken around zero and shifted back before limiting: 200 and 200 give 72 +
            // 72 + 128 = 272, stored as 255.
            o.data()[i] = static_cast<uint8_t>(std::clamp(x - 128 + y - 128 + 128, 0, 255));
        }
    } else if (bits == 16) {
        for (size_t i = 0; i < outSize / 2; ++i) {
            const int x = i < la.size() / 2 ? la.s16(i) : 0, y = i < lb.size() / 2 ? lb.s16(i) : 0;
            o.put16(i, std::clamp(x + y, -32768, 32767));
        }
    }
    return out;
}

HGLOBAL ConvertPcm(HGLOBAL block, const platform::dshow::WAVEFORMATEX& from,
                   const platform::dshow::WAVEFORMATEX& to) {
    if (!block) return nullptr;
    HGLOBAL current = nullptr;  // the latest block made here
    // The next block is already computed from the current one when this runs, so freeing here is
    // in order. On failure it frees the intermediate and leaves nothing to clean up; the caller's
    // block is never stored in current, so it is never freed.
    auto step = [&](HGLOBAL next) {
        if (current) w::GlobalFree(current);
        current = next;
        return next != nullptr;
    };
    if (from.wBitsPerSample != to.wBitsPerSample &&
        !step(ConvertBits(block, from.wBitsPerSample, to.wBitsPerSample)))
        return nullptr;
    // By now the samples have the target depth, but still the source's channel count, hence the
    // mix of from and to in the arguments.
    if (from.nSamplesPerSec != to.nSamplesPerSec &&
        !step(Resample(current ? current : block, int(from.nSamplesPerSec), int(to.nSamplesPerSec),
                       from.nChannels, to.wBitsPerSample)))
        return nullptr;
    if (from.nChannels != to.nChannels &&
        !step(ConvertChannels(current ? current : block, from.nChannels, to.nChannels, to.wBitsPerSample)))
        return nullptr;
    return current;
}

}  // namespace medialib
