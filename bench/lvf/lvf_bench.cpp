// Saving and loading a picture of ten 4000 x 3000 layers with masks as one LVF file at quality 90
// (the engine's export and import, through pixFileIO and the plug-in), against libvips saving the
// same ten layers as JPEG at quality 90 and their masks as PNG, and loading them all back into memory.
// One core for us and for libvips.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/pixfileio/bench_photo.h"
#include "imaging/engine/pixengin.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000, kLayers = 10;

// Runs while globals are initialised, so the one-core setup is in place before any benchmark
// starts.
const bool gOneCore = (bench::OneCoreWithVips("bench_lvf"), true);

// Photo-like pixels, blue, green, red; each layer starts at another row of a taller block.
const std::vector<uint8_t>& Pixels() {
    static const std::vector<uint8_t> rows = [] {
        std::mt19937 random(4);
        // 3160 rows, 16 more per layer. Layer 9 starts at row 144 and ends at 3144, still inside
        // the block.
        const int32_t h = kHeight + kLayers * 16;
        std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 3 * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    // At most 219; with noise of up to 23 the byte reaches 242 and does not wrap.
                    const int32_t v = (x * (c + 1) / 17 + y / (c + 3) + ((x / 250 + y / 250) % 2) * 60) % 220;
                    px[(static_cast<size_t>(y) * kWidth + x) * 3 + c] =
                        static_cast<uint8_t>(v + random() % 24);
                }
        return px;
    }();
    return rows;
}

// Layers are overlapping windows into one block, 16 rows or 192000 bytes apart, so ten different
// pictures need little more memory than one. Valid for i from 0 to kLayers - 1.
const uint8_t* LayerPixels(int32_t i) {
    return Pixels().data() + static_cast<size_t>(i) * 16 * kWidth * 3;
}

// A soft elliptic mask per layer.
const std::vector<uint8_t>& Mask(int32_t i) {
    // All ten masks are built together on the first call, 12 million bytes each. The index is not
    // checked, so i must be below kLayers.
    static const std::vector<std::vector<uint8_t>> masks = [] {
        std::vector<std::vector<uint8_t>> all;
        for (int32_t k = 0; k < kLayers; ++k) {
            std::vector<uint8_t> m(static_cast<size_t>(kWidth) * kHeight);
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    // Distances from the centre, scaled so that 1 is half the width or half the
                    // height. The centre moves 50 pixels to the right per layer, to x = 2450 for
                    // the last.
                    const double dx = (x - 2000.0 - 50 * k) / 2000, dy = (y - 1500.0) / 1500;
                    // The mask is fully opaque where the squared distance is 0.4 or less and zero
                    // from 1.4 on, with a ramp between. At 0.9, d is 0.5 and the byte is 127.
                    const double d = 1.4 - (dx * dx + dy * dy);
                    m[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(d <= 0   ? 0
                                                                                  : d >= 1 ? 255
                                                                                           : d * 255);
                }
            all.push_back(std::move(m));
        }
        return all;
    }();
    return masks[static_cast<size_t>(i)];
}

// The property call takes an address and a size, so this wraps a plain integer for it.
void SetLayerInt(PixHandle l, int32_t id, int32_t v) {
    pixSetLayerProperty(l, id, &v, sizeof(v), 0);
}

// The picture is built on the first call and kept for the rest of the process, so repetitions
// export the same one and its construction is not repeated.
PixHandle ThePicture() {
    static const PixHandle picture = [] {
        const PixHandle p = pixCreatePicture(nullptr);
        // Size, depth and save settings are applied before the layers go in. The pairs must all
        // have the same type for the braced list to compile.
        for (const auto& [id, v] :
             {std::pair{PIX_PICTURE_WIDTH, kWidth}, std::pair{PIX_PICTURE_HEIGHT, kHeight},
              std::pair{PIX_PICTURE_BITS, 24}, std::pair{PIX_SAVE_QUALITY, 90}, std::pair{PIX_SAVE_FLAG, 1}})
            pixSetPictureProperty(p, id, &v, sizeof(v), 0);
        for (int32_t i = 0; i < kLayers; ++i) {
            const PixHandle l = pixCreateLayer(0, 0, kWidth, kHeight, nullptr);
            // Rows are packed, 12000 bytes each, in the blue, green, red order of Pixels.
            pixSetLayerBits(LayerPixels(i), l, 0, 0, kWidth, kHeight, kWidth * 3, -1);
            const PixHandle m = pixCreateLayer(0, 0, kWidth, kHeight, nullptr);
            // The mask layer is set to 8 bits before its pixels arrive, because the next call
            // passes one byte a pixel and rows of 4000 bytes.
            SetLayerInt(m, PIX_LAYER_BITS, 8);
            pixSetLayerBits(Mask(i).data(), m, 0, 0, kWidth, kHeight, kWidth, -1);
            pixLayerAttachMask(l, m);
            // Opacity falls by 10 per layer, from 255 to 165, so the layers do not all carry the
            // same value.
            SetLayerInt(l, PIX_LAYER_OPACITY, 255 - 10 * i);
            pixInsertLayer(p, l, 0);
        }
        return p;
    }();
    return picture;
}

std::string Out(const std::string& what) {
    return "/tmp/kv_lvf_bench_" + std::to_string(getpid()) + "_" + what;
}

// Finds the size by seeking to the end. A file that cannot be opened counts as 0, so a missing
// file shows up only as a smaller counter.
double FileBytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return static_cast<double>(n);
}

void BM_LvfSaveLoadQ90(benchmark::State& state) {
    // Loaded once per process; later repetitions reuse the count.
    static const int32_t plugs = pixLoadFilePlugIns(0);
    if (plugs < 1) return state.SkipWithError("no file plug-ins");
    const std::string path = Out("ten.lvf");
    const std::u16string name = bench::Wide(path);
    const PixHandle p = ThePicture();
    for (auto _ : state) {
        ExportRequest out{};
        out.size = sizeof(out);
        out.formatId = 8;
        // The export finishes before the import starts, and the import reads the file just
        // written. Both are inside the one measured time.
        if (pixExportImage(nullptr, name.c_str(), p, &out) != 0) return state.SkipWithError("export failed");
        ImportRequest in{};
        in.depths = PIX_IMPORT_24;
        in.mode = PIX_IMPORT_LAYERS;
        // A fresh picture for each pass, so the layer count checked below comes from this import
        // alone.
        const PixHandle back = pixCreatePicture(nullptr);
        const int32_t code = pixImportToPicture(nullptr, back, name.c_str(), &in);
        int32_t count = 0;
        pixGetPictureProperty(back, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
        // Destroyed before the results are checked, so a failed import does not leave the picture
        // behind.
        pixDestroyPicture(back);
        if (code != 0 || count != kLayers) return state.SkipWithError("import failed");
    }
    // The size must be read before the file is removed in the next step.
    state.counters["file_bytes"] = FileBytes(path);
    std::remove(path.c_str());
}
// Each repetition is a single save and load, timed by the wall clock.
BENCHMARK(BM_LvfSaveLoadQ90)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// libvips holds RGB: the layers with red first, made before the timing.
const std::vector<uint8_t>& RgbPixels() {
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> v = Pixels();
        // Swaps the first and third byte of each pixel; green stays. The bound i + 2 keeps the
        // swap inside the vector.
        for (size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i], v[i + 2]);
        return v;
    }();
    return rgb;
}

bool LoadToMemory(const std::string& path) {
    // Opening reads little more than the header; the pixels are decoded when they are written to
    // memory below. Sequential access fits, as they are asked for once from top to bottom.
    VipsImage* image = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!image) return false;
    size_t size = 0;
    // The block belongs to the caller and comes from GLib's allocator, so it is released with
    // g_free, which accepts null. A failed decode therefore takes the same path and returns false.
    void* bytes = vips_image_write_to_memory(image, &size);
    g_object_unref(image);
    g_free(bytes);
    return bytes != nullptr;
}

void BM_VipsJpegQ90PngMasksSaveLoad(benchmark::State& state) {
    // This also builds the shared pixels and the masks, keeping that work out of the measured
    // loop.
    ThePicture();  // the same process state as the LVF run
    double bytes = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter holds the size of one set of 20 files and not a
        // running sum.
        bytes = 0;
        for (int32_t i = 0; i < kLayers; ++i) {
            const std::string jpg = Out("layer" + std::to_string(i) + ".jpg");
            const std::string png = Out("mask" + std::to_string(i) + ".png");
            // The same 16-row shift as LayerPixels, taken from the red-first copy, so both
            // benchmarks save the same ten pictures. libvips reads the memory in place.
            VipsImage* rgb = vips_image_new_from_memory(
                RgbPixels().data() + static_cast<size_t>(i) * 16 * kWidth * 3,
                static_cast<size_t>(kWidth) * 3 * kHeight, kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
            VipsImage* mask = vips_image_new_from_memory(Mask(i).data(), Mask(i).size(), kWidth, kHeight, 1,
                                                         VIPS_FORMAT_UCHAR);
            // The chain stops at the first failure, so neither save runs without both images. They
            // are released before the result is checked, which keeps the error path from leaking
            // them.
            const bool saved = rgb && mask && vips_jpegsave(rgb, jpg.c_str(), "Q", 90, nullptr) == 0 &&
                               vips_pngsave(mask, png.c_str(), "compression", 6, nullptr) == 0;
            if (rgb) g_object_unref(rgb);
            if (mask) g_object_unref(mask);
            if (!saved) return state.SkipWithError("libvips save failed");
            bytes += FileBytes(jpg) + FileBytes(png);
        }
        // Loading starts only after all the layers are saved, like the LVF run, which writes its
        // whole file before reading it. Each pair is removed once both of its files have loaded.
        for (int32_t i = 0; i < kLayers; ++i) {
            const std::string jpg = Out("layer" + std::to_string(i) + ".jpg");
            const std::string png = Out("mask" + std::to_string(i) + ".png");
            if (!LoadToMemory(jpg) || !LoadToMemory(png)) return state.SkipWithError("libvips load failed");
            std::remove(jpg.c_str());
            std::remove(png.c_str());
        }
    }
    state.counters["file_bytes"] = bytes;
}
// The same iterations, repetitions and clock as the LVF benchmark, so the two results can be set
// side by side.
BENCHMARK(BM_VipsJpegQ90PngMasksSaveLoad)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

}  // namespace
