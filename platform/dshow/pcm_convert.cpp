// PCM conversion for the audio streams: 8, 16, 24 or 32-bit integer input to 8 or 16-bit output, any
// channel count to any, and linear resampling when the rates differ. Equal formats copy bytes as they are.
#include <cstring>

#include "platform/dshow/stream_channel.h"

namespace platform::dshow {

namespace {

// Turns a block of PCM into the output format and appends it to the channel's fifo. Every
// converted sample passes through a signed 16-bit scale: readSample brings each input width to it,
// writeSample clamps and narrows from it. AppendPcm trims the block, maps channels, then resamples
// if needed, keeping lastFrame and resamplePos between calls so that successive blocks join
// smoothly.
int readSample(const uint8_t* p, int bits) {
    switch (bits) {
        case 8:
            return (static_cast<int>(p[0]) - 128) << 8;
        case 16:
            return static_cast<int16_t>(p[0] | p[1] << 8);
        case 24:
            return static_cast<int16_t>(p[1] | p[2] << 8);
        case 32:
            return static_cast<int16_t>(p[2] | p[3] << 8);
        default:
            return 0;
    }
}

// The clamp comes first so that the narrowed value fits: in 8 bits, -32768 becomes 0 and 32767
// becomes 255.
void writeSample(std::vector<uint8_t>& out, int v, int bits) {
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    if (bits == 8) {
        out.push_back(static_cast<uint8_t>((v >> 8) + 128));
    } else {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
}

bool sameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample;
}

}  // namespace

// An unsupported input format appends nothing, and bytes after the last whole frame are ignored.
void AppendPcm(StreamChannel& c, const uint8_t* data, size_t bytes, LONGLONG start, bool timed) {
    const WAVEFORMATEX& in = c.input;
    const WAVEFORMATEX& out = c.output();
    int inChannels = in.nChannels, inBits = in.wBitsPerSample;
    if (inChannels <= 0 || in.nSamplesPerSec == 0 ||
        (inBits != 8 && inBits != 16 && inBits != 24 && inBits != 32))
        return;
    size_t inFrame = static_cast<size_t>(inChannels) * static_cast<size_t>(inBits / 8);
    size_t frames = bytes / inFrame;
    // Drop what lies before the point a seek asked for.
    if (timed && start < c.segmentStart) {
        // 100-ns units to frames: 1000000 units (0.1 s) at 48000 Hz skip 4800 frames.
        LONGLONG skip = (c.segmentStart - start) * in.nSamplesPerSec / 10000000;
        if (static_cast<size_t>(skip) >= frames) return;
        data += static_cast<size_t>(skip) * inFrame;
        frames -= static_cast<size_t>(skip);
        start = c.segmentStart;
    }
    // Only a block that finds the fifo empty sets its time; later blocks leave it alone.
    if (c.fifoBytes() == 0 && timed) {
        c.fifoTime = start;
        c.fifoTimed = true;
    }
    if (c.fifoRead > 0 && c.fifoRead == c.fifo.size()) {
        c.fifo.clear();
        c.fifoRead = 0;
    }
    if (sameFormat(in, out)) {
        c.fifo.insert(c.fifo.end(), data, data + frames * inFrame);
        return;
    }
    int outChannels = out.nChannels > 0 ? out.nChannels : 1;
    int outBits = out.wBitsPerSample == 8 ? 8 : 16;
    auto channelValue = [&](size_t frame, int ch) {
        const uint8_t* f = data + frame * inFrame;
        // Mono output averages all input channels; otherwise channels map by index, and surplus
        // outputs repeat the last input channel.
        if (outChannels == 1 && inChannels > 1) {
            int sum = 0;
            for (int k = 0; k < inChannels; ++k) sum += readSample(f + k * (inBits / 8), inBits);
            return sum / inChannels;
        }
        int from = ch < inChannels ? ch : inChannels - 1;
        return readSample(f + from * (inBits / 8), inBits);
    };
    if (c.lastFrame.size() != static_cast<size_t>(outChannels))
        c.lastFrame.assign(static_cast<size_t>(outChannels), 0);
    if (in.nSamplesPerSec == out.nSamplesPerSec || out.nSamplesPerSec == 0) {
        for (size_t f = 0; f < frames; ++f)
            for (int ch = 0; ch < outChannels; ++ch) writeSample(c.fifo, channelValue(f, ch), outBits);
        return;
    }
    // Linear interpolation between input frames; position -1 .. 0 lies between the last frame of the
    // previous block and the first of this one.
    double step = static_cast<double>(in.nSamplesPerSec) / out.nSamplesPerSec;
    double pos = c.resamplePos;
    while (pos < static_cast<double>(frames) - 1) {
        // The cast truncates toward zero, so negative positions need -1 chosen explicitly: -0.25
        // gives i = -1 and t = 0.75, three quarters of the way from lastFrame to frame 0.
        long i = static_cast<long>(pos < 0 ? -1 : pos);
        double t = pos - static_cast<double>(i);
        for (int ch = 0; ch < outChannels; ++ch) {
            int a = i < 0 ? c.lastFrame[static_cast<size_t>(ch)] : channelValue(static_cast<size_t>(i), ch);
            int b = channelValue(static_cast<size_t>(i + 1), ch);
            writeSample(c.fifo, static_cast<int>(a + (b - a) * t), outBits);
        }
        pos += step;
    }
    // The position is rebased to the next block. With step 0.5, 100 frames and a start at 0, the
    // loop stops at 99 and stores -1, so the next block begins exactly on the saved frame.
    if (frames > 0) {
        for (int ch = 0; ch < outChannels; ++ch)
            c.lastFrame[static_cast<size_t>(ch)] = channelValue(frames - 1, ch);
        c.resamplePos = pos - static_cast<double>(frames);
    }
}

}  // namespace platform::dshow
