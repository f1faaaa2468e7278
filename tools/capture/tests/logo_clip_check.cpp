// Checks the logo in captured clips: usage
//   logo_clip_check make-logo FILE W H          writes a W x H RGBA PNG with an alpha ramp
//   logo_clip_check compare PLAIN LOGO PNG X Y  LOGO (a clip captured with PNG as the logo at X %, Y %)
//                                               against PLAIN (the same capture without it)
//   logo_clip_check damage FROM TO OFFSET       copies FROM to TO with the byte at OFFSET inverted
//   logo_clip_check background SOURCE CAPTURED PNG
//                                               CAPTURED (SOURCE filmed with background replacement by
//                                               PNG, a flat picture) against SOURCE, whose person is a
//                                               100 x 120 box at (20 + 2 (n - 30), 100) from frame 30
// compare passes when in every frame the luma inside the logo's box is the blend of the logo over the
// plain frame, the box shows the logo somewhere, and every pixel and chroma sample outside is untouched.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/media/color_converter.h"
#include "tools/capture/logo_picture.h"

namespace {

// Serves four modes that main picks by name: two prepare test files, and two measure a captured
// clip against a reference. The measuring modes load both clips whole through ReadClip, so each
// entry of frames is one buffer with the luma plane first and two equal chroma planes behind it.
// They load the PNG as BGRA and take its luma from the driver's own colour converter. Compare
// wants exact values and stops at the first mismatch, while Background counts pixels within a
// tolerance and judges the shares. What a mode returns becomes the exit code, 0 for success and 1
// for failure.
struct Clip {
    int width = 0;
    int height = 0;
    int chromaWidth = 0;
    int chromaHeight = 0;
    std::vector<std::vector<unsigned char>> frames;
};

// Appends to clip.frames and expects a fresh Clip. A bad frame marker or a frame cut short fails
// the whole clip, as does a header without a positive width and height or a clip with no frames.
bool ReadClip(const std::string& path, Clip& clip) {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header) || header.rfind("YUV4MPEG2 ", 0) != 0) {
        std::fprintf(stderr, "logo_clip_check: %s is not a Y4M clip\n", path.c_str());
        return false;
    }
    bool c422 = false;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(' ', start);
        const std::string token = header.substr(start, end == std::string::npos ? end : end - start);
        if (token[0] == 'W') clip.width = std::atoi(token.c_str() + 1);
        if (token[0] == 'H') clip.height = std::atoi(token.c_str() + 1);
        // Only the exact token C422 selects full-height chroma; a header without it is read as
        // 4:2:0.
        if (token == "C422") c422 = true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    clip.chromaWidth = clip.width / 2;
    clip.chromaHeight = c422 ? clip.height : clip.height / 2;
    // Size of one frame's samples: 320x240 takes 76800 + 2 * 160 * 120 = 115200 bytes in 4:2:0 and
    // 76800 + 2 * 160 * 240 = 153600 in 4:2:2. A wrong size would make the next marker check land
    // inside picture data.
    const size_t bytes = static_cast<size_t>(clip.width) * clip.height +
                         2 * static_cast<size_t>(clip.chromaWidth) * clip.chromaHeight;
    std::string marker;
    // getline also consumes the newline, so the samples start at the very next byte. The loop ends
    // normally when no further marker line can be read.
    while (std::getline(in, marker)) {
        if (marker.rfind("FRAME", 0) != 0) return false;
        std::vector<unsigned char> f(bytes);
        if (!in.read(reinterpret_cast<char*>(f.data()), static_cast<std::streamsize>(bytes))) return false;
        clip.frames.push_back(std::move(f));
    }
    return clip.width > 0 && clip.height > 0 && !clip.frames.empty();
}

// The colours vary along both axes, so a logo that is shifted or flipped gives different luma at
// most places. Values past 255 wrap in the cast to a byte.
int MakeLogo(const std::string& path, int w, int h) {
    tools::capture::LogoPicture p;
    p.width = w;
    p.height = h;
    p.bgra.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* px = &p.bgra[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = static_cast<unsigned char>(255 - 4 * y);
            px[1] = static_cast<unsigned char>(30 + 3 * x);
            px[2] = static_cast<unsigned char>(x < w / 2 ? 230 : 20);
            // Transparent and opaque edges with a ramp between them give Compare all three of its
            // alpha cases. For w = 64, columns 0 to 3 get 0, column 32 gets 255 * 32 / 63 = 129
            // and columns 60 to 63 get 255.
            px[3] = static_cast<unsigned char>(x < 4 ? 0 : x >= w - 4 ? 255 : 255 * x / (w - 1));
        }
    }
    std::error_code ec;
    // An error here is left to the write below, which fails with its own message if the folder is
    // missing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string error;
    if (!tools::capture::WriteLogoPng(path, p, &error)) {
        std::fprintf(stderr, "logo_clip_check: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Walks every frame twice, first over all luma and then over the chroma away from the logo. Chroma
// under the logo is not compared.
int Compare(const std::string& plainPath, const std::string& logoPath, const std::string& png, int px,
            int py) {
    Clip plain;
    Clip logo;
    tools::capture::LogoPicture picture;
    std::string error;
    if (!ReadClip(plainPath, plain) || !ReadClip(logoPath, logo)) return 1;
    if (!tools::capture::LoadLogoPicture(png, &picture, &error)) {
        std::fprintf(stderr, "logo_clip_check: %s\n", error.c_str());
        return 1;
    }
    if (plain.width != logo.width || plain.height != logo.height ||
        plain.frames.size() != logo.frames.size() || plain.chromaHeight != logo.chromaHeight) {
        std::fprintf(stderr, "logo_clip_check: the clips differ in shape\n");
        return 1;
    }
    const int w = picture.width;
    const int h = picture.height;
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<unsigned char> planes(n * 4);  // Y, V, U, A
    driver::core::CColorConverter().PackedToPlanar(w, h, 32, picture.bgra.data(), planes.data());
    // The percentages share out the free space, not the frame width: a 64 pixel logo in a 640
    // pixel frame starts at 576 * 50 / 100 = 288 for 50 % and at 576, flush right, for 100 %.
    const int x0 = (plain.width - w) * px / 100;
    const int y0 = (plain.height - h) * py / 100;
    // Luma rows that one chroma row spans: 1 for 4:2:2 and 2 for 4:2:0.
    const int chromaRowsPerLuma = plain.height / plain.chromaHeight;
    long inside = 0;
    long changed = 0;
    for (size_t f = 0; f < plain.frames.size(); ++f) {
        const std::vector<unsigned char>& a = plain.frames[f];
        const std::vector<unsigned char>& b = logo.frames[f];
        for (int y = 0; y < plain.height; ++y) {
            for (int x = 0; x < plain.width; ++x) {
                const size_t i = static_cast<size_t>(y) * plain.width + x;
                int want = a[i];
                if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) {
                    const size_t o = static_cast<size_t>(y - y0) * w + (x - x0);
                    const int alpha = planes[3 * n + o];
                    // The weights add up to 256 so that a shift can divide: logo 200 over plain
                    // 100 at alpha 128 gives 150. Alpha 255 needs its own case, since the formula
                    // would give (200 * 255 + 100) >> 8 = 199 instead of 200.
                    want = alpha == 0     ? a[i]
                           : alpha == 255 ? planes[o]
                                          : (planes[o] * alpha + a[i] * (256 - alpha)) >> 8;
                    ++inside;
                    // Counts visible effect only; a transparent pixel, or a blend that happens to
                    // equal the plain luma, adds to inside but not here.
                    changed += b[i] != a[i] ? 1 : 0;
                }
                if (b[i] != want) {
                    std::fprintf(stderr, "logo_clip_check: frame %zu luma (%d, %d) is %d, expected %d\n", f,
                                 x, y, b[i], want);
                    return 1;
                }
            }
        }
        // Chroma samples whose pixels all lie outside the box.
        const size_t base = static_cast<size_t>(plain.width) * plain.height;
        const size_t plane = static_cast<size_t>(plain.chromaWidth) * plain.chromaHeight;
        // Both chroma planes get the same test, so their order in the file does not matter.
        for (int k = 0; k < 2; ++k) {
            for (int cy = 0; cy < plain.chromaHeight; ++cy) {
                for (int cx = 0; cx < plain.chromaWidth; ++cx) {
                    // One pixel of margin: a 4:2:2 clip's chroma rows may come from 4:2:0 pairs of rows.
                    const bool covered = 2 * cx + 1 >= x0 - 1 && 2 * cx < x0 + w + 1 &&
                                         (cy + 1) * chromaRowsPerLuma > y0 - 1 &&
                                         cy * chromaRowsPerLuma < y0 + h + 1;
                    // With x0 = 10 and w = 8 the columns 4 to 9 count as covered, provided the row
                    // is covered too; column 3 holds pixels 6 and 7 and must be unchanged.
                    const size_t i = base + k * plane + static_cast<size_t>(cy) * plain.chromaWidth + cx;
                    if (!covered && a[i] != b[i]) {
                        std::fprintf(stderr,
                                     "logo_clip_check: frame %zu chroma (%d, %d) outside the box changed\n",
                                     f, cx, cy);
                        return 1;
                    }
                }
            }
        }
    }
    // The blend check alone would also pass for a logo that leaves the picture as it was, so at
    // least a quarter of the box's pixels, summed over all frames, must differ: 1250 of 5000, for
    // example.
    if (changed * 4 < inside) {
        std::fprintf(stderr, "logo_clip_check: the logo hardly shows (%ld of %ld pixels changed)\n", changed,
                     inside);
        return 1;
    }
    std::printf(
        "logo_clip_check: %zu frames, logo %dx%d at (%d, %d): %ld pixels follow the blend rule (%ld "
        "changed), "
        "the rest untouched\n",
        plain.frames.size(), w, h, x0, y0, inside, changed);
    return 0;
}

// The source is read whole before the target is opened and truncated. A source that cannot be
// opened yields no bytes, so the range check rejects every offset for it.
int Damage(const std::string& from, const std::string& to, long offset) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) {
        std::fprintf(stderr, "logo_clip_check: %s has no byte %ld\n", from.c_str(), offset);
        return 1;
    }
    // Inverting all eight bits guarantees a different byte whatever was there, 0x0F becoming 0xF0.
    bytes[static_cast<size_t>(offset)] = static_cast<char>(~bytes[static_cast<size_t>(offset)]);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}

// The person must stay inside its box (margin 6) and the room be replaced well outside it, on the frames
// from 45 on; the camera's codec allows a few levels of difference.
int Background(const std::string& sourcePath, const std::string& capturedPath, const std::string& png) {
    Clip source;
    Clip captured;
    tools::capture::LogoPicture picture;
    std::string error;
    if (!ReadClip(sourcePath, source) || !ReadClip(capturedPath, captured)) return 1;
    if (!tools::capture::LoadLogoPicture(png, &picture, &error)) {
        std::fprintf(stderr, "logo_clip_check: %s\n", error.c_str());
        return 1;
    }
    if (source.width != captured.width || source.height != captured.height || captured.frames.size() < 60) {
        std::fprintf(stderr, "logo_clip_check: the clips differ in shape\n");
        return 1;
    }
    // One pixel stands for the whole backdrop, which is why the picture must be flat; only its
    // luma, planar[0], is used.
    unsigned char planar[4];
    driver::core::CColorConverter().PackedToPlanar(1, 1, 32, picture.bgra.data(), planar);
    long inside = 0, kept = 0, outside = 0, replaced = 0;
    for (size_t n = 45; n < captured.frames.size() && n < source.frames.size(); ++n) {
        // At n = 45 the box starts at 20 + 2 * 15 = 50 and then moves right by two pixels a frame.
        const int left = 20 + 2 * (static_cast<int>(n) - 30);
        for (int y = 0; y < captured.height; ++y) {
            for (int x = 0; x < captured.width; ++x) {
                const size_t i = static_cast<size_t>(y) * captured.width + x;
                const int got = captured.frames[n][i];
                // With left = 50 this takes x from 56 to 143 and y from 106 to 213, the box less 6
                // pixels on each side.
                if (x >= left + 6 && x < left + 94 && y >= 106 && y < 214) {
                    ++inside;
                    kept += std::abs(got - source.frames[n][i]) <= 12 ? 1 : 0;
                } else if (x < left - 6 || x >= left + 106 || y < 94) {
                    // The band around the box's edge counts for neither share, and neither do the
                    // pixels straight below the box.
                    ++outside;
                    replaced += std::abs(got - planar[0]) <= 6 ? 1 : 0;
                }
            }
        }
    }
    // The floor of 1 avoids dividing by zero. A source of 45 frames or fewer leaves both counts at
    // 0, so the shares are 0 and the check fails.
    const double k = static_cast<double>(kept) / static_cast<double>(std::max(inside, 1L));
    const double r = static_cast<double>(replaced) / static_cast<double>(std::max(outside, 1L));
    std::printf("logo_clip_check: person kept in %.1f %% of its box, room replaced in %.1f %% outside it\n",
                100 * k, 100 * r);
    return k >= 0.85 && r >= 0.95 ? 0 : 1;
}

}  // namespace

// A mode runs only with its exact number of arguments; everything else ends in exit code 2, apart
// from the 1 of a failed check. Numbers go through atoi or atol, so text without leading digits
// counts as 0.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make-logo" && argc == 5) return MakeLogo(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "compare" && argc == 7)
        return Compare(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
    if (mode == "damage" && argc == 5) return Damage(argv[2], argv[3], std::atol(argv[4]));
    if (mode == "background" && argc == 5) return Background(argv[2], argv[3], argv[4]);
    std::fprintf(
        stderr,
        "usage: logo_clip_check make-logo FILE W H | compare PLAIN LOGO PNG X Y | damage FROM TO OFFSET\n");
    return 2;
}
