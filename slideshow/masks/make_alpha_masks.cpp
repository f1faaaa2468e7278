// make_alpha_masks FOLDER: writes the mask transition's masks Alpha000.jpg .. Alpha011.jpg (640 x 480,
// 8-bit grey JPEG): linear gradients in eight directions, a radial and a diamond gradient and two seeded
// plasma fields. Dark parts of a mask change first.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Field = std::vector<double>;  // values 0..1, row by row

bool writeJpeg(const std::string& path, const Field& field) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(kWidth);
    while (c.next_scanline < c.image_height) {
        const size_t y = c.next_scanline;
        for (int x = 0; x < kWidth; ++x) {
            const double v = field[y * kWidth + static_cast<size_t>(x)];
            row[static_cast<size_t>(x)] =
                static_cast<JSAMPLE>(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255.0));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

template <class F>
Field make(F f) {
    Field field(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            field[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] =
                f((x + 0.5) / kWidth, (y + 0.5) / kHeight);
    return field;
}

// Smoothly interpolated value noise over a lattice, summed over octaves, normalised to 0..1.
Field plasma(uint32_t seed) {
    auto lattice = [seed](int i, int j, int octave) {
        uint32_t h = seed ^ (static_cast<uint32_t>(i) * 73856093u) ^ (static_cast<uint32_t>(j) * 19349663u) ^
                     (static_cast<uint32_t>(octave) * 83492791u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return (h & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
    };
    auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    Field field = make([&](double u, double v) {
        double sum = 0, weight = 0, amplitude = 1;
        for (int octave = 0; octave < 5; ++octave) {
            const double cells = 4.0 * (1 << octave);
            const double x = u * cells, y = v * cells * kHeight / kWidth;
            const int i = static_cast<int>(x), j = static_cast<int>(y);
            const double fx = smooth(x - i), fy = smooth(y - j);
            const double top = lattice(i, j, octave) * (1 - fx) + lattice(i + 1, j, octave) * fx;
            const double bottom = lattice(i, j + 1, octave) * (1 - fx) + lattice(i + 1, j + 1, octave) * fx;
            sum += amplitude * (top * (1 - fy) + bottom * fy);
            weight += amplitude;
            amplitude *= 0.5;
        }
        return sum / weight;
    });
    double lo = 1, hi = 0;
    for (double x : field) lo = std::fmin(lo, x), hi = std::fmax(hi, x);
    for (double& x : field) x = hi > lo ? (x - lo) / (hi - lo) : 0;
    return field;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_alpha_masks FOLDER\n", stderr);
        return 2;
    }
    const double aspect = static_cast<double>(kHeight) / kWidth;
    std::vector<Field> masks;
    masks.push_back(make([](double u, double) { return u; }));                  // from the left
    masks.push_back(make([](double u, double) { return 1 - u; }));              // from the right
    masks.push_back(make([](double, double v) { return v; }));                  // from the top
    masks.push_back(make([](double, double v) { return 1 - v; }));              // from the bottom
    masks.push_back(make([](double u, double v) { return (u + v) / 2; }));      // from the top left
    masks.push_back(make([](double u, double v) { return (1 - u + v) / 2; }));  // from the top right
    masks.push_back(make([](double u, double v) { return (u + 1 - v) / 2; }));  // from the bottom left
    masks.push_back(make([](double u, double v) { return (2 - u - v) / 2; }));  // from the bottom right
    masks.push_back(make([aspect](double u, double v) {                         // from the centre, round
        const double dx = u - 0.5, dy = (v - 0.5) * aspect;
        return std::sqrt(dx * dx + dy * dy) / std::sqrt(0.25 + 0.25 * aspect * aspect);
    }));
    masks.push_back(
        make([](double u, double v) { return std::fabs(u - 0.5) + std::fabs(v - 0.5); }));  // diamond
    masks.push_back(plasma(0x2F6B1u));
    masks.push_back(plasma(0x9E3779B9u));
    const std::string folder = argv[1];
    for (size_t n = 0; n < masks.size(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/Alpha%03zu.jpg", n);
        if (!writeJpeg(folder + name, masks[n])) {
            std::fprintf(stderr, "make_alpha_masks: %s%s cannot be written\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
