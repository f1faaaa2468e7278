// pixMergeLayers of a 4000 x 3000 stack (an opaque photo and nine masked layers of a quarter to a
// half of its area, opacity 128-255, made from a small photo with ImageMagick) against `vips
// composite` of the same ten RGBA layers from .v files and ImageMagick's -flatten from .mpc files,
// both programs with one thread on the same core.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/pixfileio/bench_photo.h"
#include "imaging/engine/pixengin.h"

namespace {

// kLayers counts the masked layers only; with the photo as piece 0 there are ten pieces.
constexpr int32_t kWidth = 4000, kHeight = 3000, kLayers = 9;

// Runs during static initialisation, ahead of main; the comma keeps only true, as the variable
// exists for the call's effect.
const bool gOneCore = (bench::OneCoreWithVips("bench_pix_merge"), true);

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A binary PPM or PGM of 8-bit samples (comment lines skipped).
std::vector<uint8_t> ReadPnm(const std::string& path, int32_t w, int32_t h, int32_t channels) {
    std::ifstream f(path, std::ios::binary);
    std::string word;
    std::vector<int32_t> head;
    f >> word;
    // Collects width, height and maximum sample after the magic word. A word starting with # drops
    // the rest of its line, so a note between P6 and 4000 3000 255 does not disturb the three
    // numbers.
    while (head.size() < 3 && f >> word) {
        if (word[0] == '#') {
            std::string rest;
            std::getline(f, rest);
            continue;
        }
        head.push_back(std::atoi(word.c_str()));
    }
    // Exactly one whitespace byte parts the header from the samples; left in place, it would shift
    // every sample by one.
    f.get();
    if (head.size() != 3 || head[0] != w || head[1] != h || head[2] != 255) return {};
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * channels);
    f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
    // A short read fails the stream, and the empty result is what the constructor of Inputs takes
    // as failure.
    return f ? px : std::vector<uint8_t>{};
}

// Position and size are in picture pixels; rgb holds w * h * 3 bytes and mask w * h. An empty mask
// marks the photo, and MakePicture and MakePeerFiles branch on that.
struct Piece {
    int32_t x, y, w, h, opacity;
    std::vector<uint8_t> rgb, mask;
};

// The constructor makes the pieces first, then the engine's picture and the peers' files from the
// same bytes, so all sides merge equal input. An early return leaves ok false, which the
// benchmarks test before they time anything.
struct Inputs {
    std::string dir;
    std::vector<Piece> pieces;  // the photo first
    PixHandle picture = 0;
    std::string vipsInputs, vipsArgs, magickInputs;
    bool ok = false;

    Inputs() {
        dir = "/tmp/kv_pix_merge_bench_" + std::to_string(getpid());
        Run("mkdir -p " + dir);
        // A fixed seed repeats the same sizes, places and opacities in every run; the draws share
        // one sequence, so adding or moving one changes those that follow.
        std::mt19937 rng(85);
        for (int32_t i = 0; i <= kLayers; ++i) {
            Piece p{};
            if (i == 0) {
                p = {0, 0, kWidth, kHeight, 255, {}, {}};
            } else {
                // The root goes to both sides, so their product is the wanted share: 0.25 gives
                // 2000 x 1500, 0.5 gives 2828 x 2121.
                const double area = 0.25 + 0.25 * (rng() % 1000) / 999.0;
                p.w = static_cast<int32_t>(kWidth * std::sqrt(area));
                p.h = static_cast<int32_t>(kHeight * std::sqrt(area));
                // The + 1 lets the piece reach the far edge and keeps the divisor above zero: a
                // width of 2000 allows x from 0 to 2000.
                p.x = static_cast<int32_t>(rng() % static_cast<uint32_t>(kWidth - p.w + 1));
                p.y = static_cast<int32_t>(rng() % static_cast<uint32_t>(kHeight - p.h + 1));
                p.opacity = 128 + static_cast<int32_t>(rng() % 128);
            }
            const std::string rgb = dir + "/l" + std::to_string(i) + ".ppm",
                              mask = dir + "/m" + std::to_string(i) + ".pgm";
            const std::string size = std::to_string(p.w) + "x" + std::to_string(p.h);
            // Indexed by piece number, so it needs kLayers + 1 entries; piece 0 keeps the photo's
            // look.
            static const char* kLooks[] = {"",
                                           "-flop",
                                           "-flip",
                                           "-negate",
                                           "-modulate 100,160",
                                           "-rotate 180",
                                           "-colorspace Gray -colorspace sRGB",
                                           "-flop -flip",
                                           "-sepia-tone 80%",
                                           "-modulate 120,80"};
            // The ! makes convert ignore the aspect ratio, so the file has exactly the size that
            // ReadPnm insists on.
            if (!Run("convert " KV_COFFEE " -resize " + size + "! " + kLooks[i] + " -depth 8 " + rgb)) return;
            p.rgb = ReadPnm(rgb, p.w, p.h, 3);
            if (i > 0) {
                if (!Run("convert -size " + size + " radial-gradient:white-black -depth 8 " + mask)) return;
                p.mask = ReadPnm(mask, p.w, p.h, 1);
                if (p.mask.empty()) return;
            }
            if (p.rgb.empty()) return;
            pieces.push_back(std::move(p));
        }
        MakePicture();
        MakePeerFiles();
        ok = picture != 0;
    }
    // An early return still completes the constructor, so this also removes a half-filled
    // directory at exit.
    ~Inputs() {
        pixDestroyPicture(picture);
        Run("rm -rf " + dir);
    }

    // RGB as the engine stores 24 bits (the byte order does not change the work).
    void MakePicture() {
        int32_t e = 0;
        picture = pixCreatePicture(&e);
        const int32_t bits = 24;
        pixSetPictureProperty(picture, PIX_PICTURE_WIDTH, &kWidth, sizeof(kWidth), 0);
        pixSetPictureProperty(picture, PIX_PICTURE_HEIGHT, &kHeight, sizeof(kHeight), 0);
        pixSetPictureProperty(picture, PIX_PICTURE_BITS, &bits, sizeof(bits), 0);
        for (const Piece& p : pieces) {
            const PixHandle l = pixCreateLayer(p.x, p.y, p.x + p.w, p.y + p.h, &e);
            pixSetLayerBits(p.rgb.data(), l, 0, 0, p.w, p.h, p.w * 3, -1);
            // Opacity and mask stay separate here and are left for the engine to combine, while
            // MakePeerFiles folds them into alpha ahead of time.
            pixSetLayerProperty(l, PIX_LAYER_OPACITY, &p.opacity, sizeof(p.opacity), 0);
            if (!p.mask.empty()) {
                const PixHandle m = pixCreateLayer(p.x, p.y, p.x + p.w, p.y + p.h, &e);
                const int32_t eight = 8;
                pixSetLayerProperty(m, PIX_LAYER_BITS, &eight, sizeof(eight), 0);
                pixSetLayerBits(p.mask.data(), m, 0, 0, p.w, p.h, p.w, -1);
                pixLayerAttachMask(l, m);
            }
            pixInsertLayer(picture, l, 0);
        }
    }

    // RGBA with the mask and the opacity folded into alpha, as .v files and as .mpc files at their place.
    void MakePeerFiles() {
        std::string xs, ys;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Piece& p = pieces[i];
            std::vector<uint8_t> rgba(static_cast<size_t>(p.w) * p.h * 4);
            for (size_t k = 0; k < static_cast<size_t>(p.w) * p.h; ++k) {
                rgba[k * 4] = p.rgb[k * 3];
                rgba[k * 4 + 1] = p.rgb[k * 3 + 1];
                rgba[k * 4 + 2] = p.rgb[k * 3 + 2];
                // Adding 127 rounds to the nearest value: mask 128 at opacity 200 is 25600, and
                // (25600 + 127) / 255 gives 100.
                rgba[k * 4 + 3] =
                    p.mask.empty() ? 255 : static_cast<uint8_t>((p.mask[k] * p.opacity + 127) / 255);
            }
            const std::string base = dir + "/p" + std::to_string(i);
            // libvips uses the memory in place, so rgba has to outlive im; the image is written
            // and released within this pass of the loop.
            VipsImage* im =
                vips_image_new_from_memory(rgba.data(), rgba.size(), p.w, p.h, 4, VIPS_FORMAT_UCHAR);
            if (im) {
                im->Type = VIPS_INTERPRETATION_sRGB;
                vips_image_write_to_file(im, (base + ".v").c_str(), nullptr);
                g_object_unref(im);
            }
            {
                // The block closes the stream, which flushes it, before convert reads the file.
                std::ofstream raw(base + ".rgba", std::ios::binary);
                raw.write(reinterpret_cast<const char*>(rgba.data()),
                          static_cast<std::streamsize>(rgba.size()));
            }
            // The page geometry records the canvas and the offset, such as 4000x3000+120+40, and
            // -flatten later places the piece by it.
            Run("convert -size " + std::to_string(p.w) + "x" + std::to_string(p.h) + " -depth 8 rgba:" +
                base + ".rgba -repage " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" +
                std::to_string(p.x) + "+" + std::to_string(p.y) + " " + base + ".mpc");
            vipsInputs += (i ? " " : "") + base + ".v";
            magickInputs += " " + base + ".mpc";
            // vips composite takes offsets only for the images above the base, so piece 0 is left
            // out and nine remain.
            if (i) {
                xs += (i > 1 ? " " : "") + std::to_string(p.x);
                ys += (i > 1 ? " " : "") + std::to_string(p.y);
            }
        }
        // The quotes keep each list of numbers a single shell argument.
        vipsArgs = " --x \"" + xs + "\" --y \"" + ys + "\"";
    }
};

Inputs& In() {
    static Inputs inputs;
    return inputs;
}

void BM_PixMergeLayers(benchmark::State& state) {
    if (!In().ok) return state.SkipWithError("the fixture could not be made (ImageMagick)");
    for (auto _ : state) {
        int32_t e = 0;
        const PixHandle m = pixMergeLayers(In().picture, 1, 1, nullptr, nullptr, 0, &e);
        if (!m) return state.SkipWithError("merge failed");
        pixDestroyLayer(m);
    }
}
BENCHMARK(BM_PixMergeLayers)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

double Seconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Program(benchmark::State& state, const std::string& command) {
    if (!In().ok) return state.SkipWithError("the fixture could not be made (ImageMagick)");
    for (auto _ : state) {
        const double s = Seconds(command);
        if (s < 0) return state.SkipWithError("the program failed");
        // The whole program is timed, with its start, reading and writing.
        state.SetIterationTime(s);
    }
}

std::string OnThisCore() {
    return "taskset -c " + std::to_string(sched_getcpu()) + " ";
}

void BM_VipsCompositeProgram(benchmark::State& state) {
    // Nine mode numbers, one for each piece above the base, so a change of kLayers needs a change
    // here too. In() is used before Program tests ok, but after a failed fixture the half-built
    // command is never run.
    Program(state, "VIPS_CONCURRENCY=1 " + OnThisCore() + "vips composite \"" + In().vipsInputs + "\" " +
                       In().dir + "/out.v \"" + std::string("2 2 2 2 2 2 2 2 2") + "\"" + In().vipsArgs);
}
BENCHMARK(BM_VipsCompositeProgram)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_MagickFlattenProgram(benchmark::State& state) {
    Program(state, "MAGICK_THREAD_LIMIT=1 " + OnThisCore() + "convert -limit thread 1" + In().magickInputs +
                       " -background none -flatten " + In().dir + "/out.mpc");
}
BENCHMARK(BM_MagickFlattenProgram)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
