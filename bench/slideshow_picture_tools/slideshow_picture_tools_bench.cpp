// The picture tools on a 4000 x 3000 photograph, one core: ResizeDib to 1280 x 960 and RotatePicture by 7
// degrees, against libvips and ImageMagick run on the same picture (uncompressed PPM files, one thread
// each) in the same run; and the row kernels' variants against each other.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/blend.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/resample.h"
#include "slideshow/effects/resample_kernels.h"
#include "slideshow/effects/rotate.h"
#include "slideshow/effects/surface_helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace slidora;
using namespace platform::ddraw;

// The photograph: made once with ImageMagick from the tree's test photograph, as a PPM for the peers and
// as a 24-bit packed DIB and surface for ours.
struct Photo {
    fs::path folder;
    std::string ppm;
    HGLOBAL dib = nullptr;
    IDirectDrawSurface* surface = nullptr;
    bool ok = false;
    Photo() {
        // The string must be writable because mkdtemp replaces the six X characters in place, then
        // returns the same buffer.
        std::string templ = (fs::temp_directory_path() / "slidora-bench-XXXXXX").string();
        folder = ::mkdtemp(templ.data());
        ppm = (folder / "photo.ppm").string();
        const std::string bmp = (folder / "photo.bmp").string();
        const std::string src = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
        // The exclamation mark forces exactly 4000x3000. Without it ImageMagick would keep the
        // 648x488 proportions and miss one of the two sizes. The second command converts that
        // enlarged PPM, so the peers and our tools start from the same pixels. If either command
        // fails, the constructor returns with ok still false.
        if (std::system(("/usr/bin/convert '" + src + "' -resize 4000x3000! '" + ppm + "'").c_str()) != 0 ||
            std::system(("/usr/bin/convert '" + ppm + "' -type TrueColor -compress none BMP3:'" + bmp + "'")
                            .c_str()) != 0)
            return;
        std::ifstream in(bmp, std::ios::binary);
        std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A BMP begins with a 14-byte file header and a 40-byte info header, so fewer than 54
        // bytes cannot hold a picture.
        if (file.size() < 54) return;
        // A packed DIB is the BMP without its 14-byte file header: the info header first, the
        // pixels after it. GHND asks for movable memory, which is why the address comes from
        // GlobalLock and not from the handle itself.
        dib = platform::win32::GlobalAlloc(platform::win32::GHND, file.size() - 14);
        std::memcpy(platform::win32::GlobalLock(dib), file.data() + 14, file.size() - 14);
        platform::win32::GlobalUnlock(dib);
        IDirectDraw* dd = nullptr;
        if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK ||
            dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK)
            return;
        SetEffectDirectDraw(dd);
        surface = DibToSurface(dib, 24);
        // This is the one place that sets ok. Each early return above leaves it false, and the
        // benchmarks test it before they touch dib or surface.
        ok = surface != nullptr;
    }
    ~Photo() {
        // The error_code overload keeps remove_all from throwing out of a destructor. The pictures
        // written by the peers lie in the same folder and go with it.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string out(const std::string& name) const { return (folder / name).string(); }
};

// The static is built on the first call and shared by the benchmarks after that. Each benchmark
// makes a call before its timing loop, so the slow ImageMagick conversion stays out of the
// figures.
Photo& ThePhoto() {
    static Photo p;
    return p;
}

// Each iteration runs the command through the shell, so the time covers process start, reading,
// the work and writing. The work happens in a child process, hence UseRealTime on the
// registrations: the CPU time of this process would miss it.
void runPeer(benchmark::State& state, const std::string& tool, const std::string& command) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    if (std::system(("test -x " + tool).c_str()) != 0)
        return state.SkipWithError((tool + " missing").c_str());
    for (auto _ : state) {
        // SkipWithError does not leave the loop by itself, so the return is needed.
        if (std::system(command.c_str()) != 0) return state.SkipWithError("the peer failed");
    }
}

void BM_ResizeDib_4000x3000_to_1280x960(benchmark::State& state) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    for (auto _ : state) {
        HGLOBAL out = ResizeDib(ThePhoto().dib, 1280, 960);
        if (!out) return state.SkipWithError("no picture");
        // Each pass yields a new picture of at least 1280 * 960 * 3 = 3,686,400 pixel bytes if it
        // is 24-bit. Freeing it inside the loop keeps memory level, and the cost of the free is
        // part of the figure.
        platform::win32::GlobalFree(out);
    }
}
BENCHMARK(BM_ResizeDib_4000x3000_to_1280x960)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsResizeMitchell(benchmark::State& state) {
    const Photo& p = ThePhoto();
    // The scale is 1280 / 4000 = 960 / 3000 = 0.32, which gives the same output size as ResizeDib.
    // VIPS_CONCURRENCY=1 holds vips to one worker thread.
    runPeer(state, "/usr/bin/vips",
            "VIPS_CONCURRENCY=1 /usr/bin/vips resize '" + p.ppm + "' '" + p.out("vips_resized.ppm") +
                "' 0.32 --vscale 0.32 --kernel mitchell");
}
BENCHMARK(BM_VipsResizeMitchell)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertResizeMitchell(benchmark::State& state) {
    const Photo& p = ThePhoto();
    runPeer(state, "/usr/bin/convert",
            "/usr/bin/convert -limit thread 1 '" + p.ppm + "' -filter Mitchell -resize 1280x960! '" +
                p.out("im_resized.ppm") + "'");
}
// The count is fixed at three instead of being left to the library, which bounds the run time of
// this peer.
BENCHMARK(BM_ConvertResizeMitchell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RotatePicture_7_degrees(benchmark::State& state) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    for (auto _ : state) {
        IDirectDrawSurface* out = RotatePicture(ThePhoto().surface, 7, 0);
        if (!out) return state.SkipWithError("no picture");
        // The caller owns the returned surface and releases it in each pass, within the timed
        // region.
        out->Release();
    }
}
BENCHMARK(BM_RotatePicture_7_degrees)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsRotate7(benchmark::State& state) {
    const Photo& p = ThePhoto();
    runPeer(state, "/usr/bin/vips",
            "VIPS_CONCURRENCY=1 /usr/bin/vips rotate '" + p.ppm + "' '" + p.out("vips_rotated.ppm") + "' 7");
}
BENCHMARK(BM_VipsRotate7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertRotate7(benchmark::State& state) {
    const Photo& p = ThePhoto();
    runPeer(state, "/usr/bin/convert",
            "/usr/bin/convert -limit thread 1 '" + p.ppm + "' -rotate 7 '" + p.out("im_rotated.ppm") + "'");
}
BENCHMARK(BM_ConvertRotate7)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peers' fixed cost: reading and writing the PPM files without work between.
void BM_VipsCopyOnly(benchmark::State& state) {
    const Photo& p = ThePhoto();
    runPeer(state, "/usr/bin/vips",
            "VIPS_CONCURRENCY=1 /usr/bin/vips copy '" + p.ppm + "' '" + p.out("vips_copy.ppm") + "'");
}
BENCHMARK(BM_VipsCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Row kernels: the vertical resampling row (1280 x 3 bytes, 13 taps) and a 24-bit blend row, per variant.
void BM_VerticalRow(benchmark::State& state) {
    // Argument 0 picks the scalar kernels and 1 the vector ones. The vector getter returns a
    // pointer that is null where the processor has no suitable unit, and the run is then skipped.
    const kernels::ResampleKernels* k =
        state.range(0) ? kernels::VectorResampleKernels() : &kernels::ScalarResampleKernels();
    if (!k) return state.SkipWithError("no vector unit");
    const int bytes = 1280 * 3;
    // The plane is 40 rows of 3840 bytes, so the tap indices made for a source length of 40 stay
    // inside it.
    std::vector<uint8_t> plane(static_cast<size_t>(bytes) * 40, 100), out(bytes);
    const Taps taps = ResampleTaps(40, 13, 6, false);
    // The kernel reads one flat list: the number of taps, then an index and a weight for each. Two
    // taps (4, a) and (5, b) become 2, 4, a, 5, b, and 13 taps make 27 numbers.
    std::vector<int32_t> entry = {static_cast<int32_t>(taps.index.size())};
    for (size_t t = 0; t < taps.index.size(); ++t) entry.insert(entry.end(), {taps.index[t], taps.weight[t]});
    for (auto _ : state) {
        k->vertical(out.data(), plane.data(), bytes, entry.data(), bytes, 3);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(k->name);
}
BENCHMARK(BM_VerticalRow)->Arg(0)->Arg(1);

void BM_BlendRowTo24(benchmark::State& state) {
    // Both getters return a reference here, so there is no null case to skip. The label set after
    // the loop names the variant that ran.
    const kernels::BlendKernels& k =
        state.range(0) ? kernels::VectorBlendKernels() : kernels::ScalarBlendKernels();
    std::vector<uint8_t> row(1280 * 3, 90), overlay(1280 * 4, 200);
    for (auto _ : state) {
        // The row is passed twice, as target and as source, so each pass blends over the result of
        // the one before. The overlay has 4 bytes per pixel against 3 in the row.
        k.to24(row.data(), row.data(), overlay.data(), 1280, 3);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetLabel(k.name);
}
BENCHMARK(BM_BlendRowTo24)->Arg(0)->Arg(1);

}  // namespace
