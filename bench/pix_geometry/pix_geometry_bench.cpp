// Turns and resizes of a 4000 x 3000 24-bit layer made from the tree's coffee photograph, against the
// peers on the same picture in the same run: vips on a .v file and convert on an .mpc file, each with
// its copy as the baseline that compare.sh subtracts. Run it on one core (compare.sh uses taskset).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/ops/pixtools.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 4000, kH = 3000;

struct Photo {
    fs::path folder;
    PixHandle layer = 0;
    bool ok = false;
    Photo() {
        // A named string is needed because mkdtemp replaces the X characters in place.
        std::string templ = (fs::temp_directory_path() / "pix-geometry-bench-XXXXXX").string();
        folder = ::mkdtemp(templ.data());
        const std::string src = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
        const std::string f = folder.string();
        // The && chain stops at the first failing step. The exclamation mark forces exactly 4000 x
        // 3000 although the source has a slightly different aspect ratio, and the later files all
        // derive from the same photo.jpg, so each contestant gets the same picture.
        ok = std::system(("/usr/bin/convert '" + src + "' -resize 4000x3000! -quality 90 '" + f +
                          "/photo.jpg' && /usr/bin/convert '" + f + "/photo.jpg' -depth 8 'bgr:" + f +
                          "/photo.bgr' && /usr/bin/convert '" + f + "/photo.jpg' '" + f +
                          "/photo.mpc' && vips copy '" + f + "/photo.jpg' '" + f + "/photo.v'")
                             .c_str()) == 0;
        if (!ok) return;
        // The .bgr file is raw samples without a header, so it must supply 4000 * 3000 * 3 =
        // 36,000,000 bytes; a shorter read clears `ok`.
        std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 3);
        FILE* in = std::fopen((f + "/photo.bgr").c_str(), "rb");
        ok = in && std::fread(px.data(), 1, px.size(), in) == px.size();
        if (in) std::fclose(in);
        layer = pixCreateLayer(0, 0, kW, kH, nullptr);
        ok = ok && layer && pixSetLayerBits(px.data(), layer, 0, 0, kW, kH, kW * 3, -1) == 0;
    }
    ~Photo() {
        if (layer) pixDestroyLayer(layer);
        std::error_code ec;
        // Also removes the output files that the peers leave in the folder.
        fs::remove_all(folder, ec);
    }
};

Photo& ThePhoto() {
    static Photo p;
    return p;
}

// Times `op`, which takes the photograph's layer and returns a new one, with zero meaning failure.
// Checking `ok` first builds the photograph before the loop starts. Each result is destroyed
// inside the loop, so only one is held at a time and its release is counted.
template <class F>
void TimeOp(benchmark::State& state, F&& op) {
    if (!ThePhoto().ok) return state.SkipWithError("the photograph could not be made");
    for (auto _ : state) {
        const PixHandle made = op(ThePhoto().layer);
        if (!made) return state.SkipWithError("the operation failed");
        pixDestroyLayer(made);
    }
}

void BM_LayerCopy(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) { return pixCloneLayer(l, 1, nullptr); });
}
BENCHMARK(BM_LayerCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtRotateLayerEx30(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        // Two copies of the record, 30 degrees about the centre (2000, 1500): one for the bounds
        // and one for the turn, so a change the first call made to its record would not reach the
        // second.
        RotateExRecord probe{30, kW / 2.0, kH / 2.0}, rec = probe;
        const PixRect source{0, 0, kW, kH};
        PixRect bounds{};
        // The bounds come first because the turn takes them as its target. By geometry the turned
        // picture needs about 4964 x 4598 pixels: 4000 cos 30 + 3000 sin 30 across and 4000 sin 30
        // + 3000 cos 30 down.
        pxtRotateRect(&bounds, &source, &probe);
        return pxtRotateLayerEx(&bounds, l, &rec, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtRotateLayerEx30)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtRotateLayer90(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        RotateRecord rec{90, kW, kH, 0, 0, 0, 0, 0};
        return pxtRotateLayer(l, &rec, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtRotateLayer90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtResize(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0)), d = static_cast<int32_t>(state.range(1));
    TimeOp(state, [&](PixHandle l) {
        // The same ratio n / d is given for both axes: 1, 2 halves the layer to 2000 x 1500 and 2,
        // 1 doubles it to 8000 x 6000.
        const ResizeRecord rec{n, d, n, d, 2};
        return pxtResize(l, &rec, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtResize)->Args({1, 2})->Args({2, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// A peer's command on the photograph, timed whole (process start and file reads included; compare.sh
// subtracts the peer's copy of the same file).
void Peer(benchmark::State& state, const char* command) {
    if (!ThePhoto().ok) return state.SkipWithError("the photograph could not be made");
    const std::string f = ThePhoto().folder.string();
    std::string cmd = command;
    // Puts the folder in place of each @ in the command. The search restarts from the beginning
    // after every replacement, so the folder's own path must not contain an @.
    for (size_t at; (at = cmd.find("@")) != std::string::npos;) cmd.replace(at, 1, f);
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("the peer failed");
}

// Defines and registers BM_ plus the given name; KV_PEER(VipsCopy, ...) makes BM_VipsCopy. The
// last line has no semicolon, so each use supplies it.
#define KV_PEER(name, command)                \
    void BM_##name(benchmark::State& state) { \
        Peer(state, command);                 \
    }                                         \
    BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)->UseRealTime()

// Reads and writes the same files as the vips operations below without changing the picture. One
// worker thread is set through the environment, which works because the command goes through a
// shell.
KV_PEER(VipsCopy, "VIPS_CONCURRENCY=1 vips copy @/photo.v @/out.v");
KV_PEER(VipsRotate30, "VIPS_CONCURRENCY=1 vips rotate @/photo.v @/out.v 30");
KV_PEER(VipsRot90, "VIPS_CONCURRENCY=1 vips rot @/photo.v @/out.v d90");
// Averages 2 x 2 blocks, the vips counterpart of pxtResize with 1, 2.
KV_PEER(VipsShrink2, "VIPS_CONCURRENCY=1 vips shrink @/photo.v @/out.v 2 2");
KV_PEER(VipsResize2Linear, "VIPS_CONCURRENCY=1 vips resize @/photo.v @/out.v 2 --kernel linear");
// An .mpc file is ImageMagick's own pixel cache on disk, so reading it needs no image decoding.
KV_PEER(ConvertCopy, "/usr/bin/convert -limit thread 1 @/photo.mpc @/out.mpc");
KV_PEER(ConvertRotate30, "/usr/bin/convert -limit thread 1 @/photo.mpc -rotate 30 @/out.mpc");
KV_PEER(ConvertRotate90, "/usr/bin/convert -limit thread 1 @/photo.mpc -rotate 90 @/out.mpc");
// At 50% a box filter averages 2 x 2 pixels, which makes this the convert counterpart of
// VipsShrink2.
KV_PEER(ConvertHalfBox, "/usr/bin/convert -limit thread 1 @/photo.mpc -filter box -resize 50% @/out.mpc");
KV_PEER(ConvertDoubleTriangle,
        "/usr/bin/convert -limit thread 1 @/photo.mpc -filter triangle -resize 200% @/out.mpc");

}  // namespace

// Supplies main, which runs the benchmarks that the static registrations above have already
// recorded.
BENCHMARK_MAIN();
