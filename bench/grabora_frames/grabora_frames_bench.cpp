// Per-picture work of the capture library at 640 x 480: the DIB a still or a preview paint makes, the
// motion step, and one MPEG-1 picture into a program stream.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/grabora/motion.h"
#include "platform/grabora/picture.h"
#include "platform/grabora/recorder.h"

namespace {

using namespace platform::grabora;

// Bytes rise by 7 and wrap at 256. The shift moves every byte by the same amount, so two shifts
// give pictures of the same structure at different values.
Frame pattern(int width, int height, int shift) {
    Frame f{width, height, std::vector<uint8_t>(Frame::bytesFor(width, height))};
    for (size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<uint8_t>((i * 7 + shift) & 0xFF);
    return f;
}

void BM_PackedDib(benchmark::State& state) {
    const Frame f = pattern(640, 480, 0);
    std::vector<uint8_t> dib(packedDibBytes(640, 480));
    for (auto _ : state) {
        writePackedDib(f, dib.data());
        benchmark::DoNotOptimize(dib.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackedDib);

void BM_MotionStep(benchmark::State& state) {
    const Frame a = pattern(640, 480, 0), b = pattern(640, 480, 40);
    MotionDetector d;
    // The two pictures take turns, starting with b, so each one fed to the detector differs from
    // the one before it.
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.step(flip ? a : b));
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MotionStep);

void BM_MpegPicture(benchmark::State& state) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/grabora-bench.XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    RecordSettings o;
    o.path = std::string(dir) + "/clip.mpg";
    o.width = 640;
    o.height = 480;
    o.audio = true;
    std::string error;
    // On failure the result tests false and the text in error becomes the benchmark's message.
    auto r = Recorder::open(o, &error);
    if (!r) return state.SkipWithError(error.c_str());
    Frame f = pattern(640, 480, 0);
    int n = 0;
    for (auto _ : state) {
        // Inverts one byte, moving through the first 1000, so that no picture is identical to the
        // one before. After 1000 pictures the next pass turns the bytes back.
        f.data[static_cast<size_t>(n++ % 1000)] ^= 0xFF;
        r->write(f);
    }
    // The recording is finished before its file is unlinked, and the file goes before the folder,
    // since rmdir removes only empty folders.
    r->finish();
    unlink(o.path.c_str());
    rmdir(dir);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MpegPicture);

}  // namespace
