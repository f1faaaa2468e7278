// Capture host placeholder: moving colour bars through the driver's picture converters into a Y4M file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/core/image_buffer.h"

using namespace driver::core;

namespace {

struct Options {
    std::string output = "capture.y4m";
    int frames = 30;
    int width = 640;
    int height = 480;
    bool yuy2 = false;
};

// Studio-range Y, U, V of white, yellow, cyan, green, magenta, red, blue, black.
constexpr BYTE kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                              {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: kvcapture [--output FILE] [--frames N] [--size WxH] [--format i420|yuy2]\n"
                 "  writes N frames of moving colour bars as a Y4M clip (default capture.y4m, 30 frames,\n"
                 "  640x480, i420; yuy2 frames are stored as planar 4:2:2)\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (arg == "--output" && value != nullptr) {
            o.output = value;
        } else if (arg == "--frames" && value != nullptr) {
            o.frames = std::atoi(value);
        } else if (arg == "--size" && value != nullptr) {
            if (std::sscanf(value, "%dx%d", &o.width, &o.height) != 2) return false;
        } else if (arg == "--format" && value != nullptr) {
            if (std::strcmp(value, "yuy2") == 0) {
                o.yuy2 = true;
            } else if (std::strcmp(value, "i420") != 0) {
                return false;
            }
        } else {
            return false;
        }
    }
    // Even sizes keep every chroma sample paired; the pin's sizes all are.
    return o.frames > 0 && o.width >= 2 && o.height >= 2 && o.width <= 4096 && o.height <= 4096 &&
           o.width % 2 == 0 && o.height % 2 == 0;
}

void drawBars(CImageBuffer* picture, int frame) {
    const int w = picture->width;
    const int shift = frame * 4;  // bars move right by 4 pixels a frame
    for (int x = 0; x < w; x += 2) {
        const int bar = ((x - shift) % w + w) % w * 8 / w;
        CImageBuffer::FillRect(picture, ImageRect{x, 0, 2, picture->height}, kBars[bar][0], kBars[bar][1],
                               kBars[bar][2]);
    }
}

bool writePlane(FILE* f, const BYTE* p, size_t n) {
    return std::fwrite(p, 1, n, f) == n;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    const int w = o.width, h = o.height;
    const size_t luma = static_cast<size_t>(w) * h;

    CImageBuffer source, planar422;
    if (CImageBuffer::InitAllocate(&source, PixelPlanar420, w, h, w) != kResultDone ||
        CImageBuffer::InitAllocate(&planar422, PixelPlanar422, w, h, w) != kResultDone) {
        std::fprintf(stderr, "kvcapture: out of memory\n");
        return 1;
    }
    // The pin's buffers: I420 is Y, U, V in one buffer; YUY2 is one packed plane.
    std::vector<BYTE> pin(o.yuy2 ? 2 * luma : luma * 3 / 2);
    CImageBuffer out;
    out.pixelType = o.yuy2 ? PixelYuy2 : PixelPlanar420;
    out.width = w;
    out.height = h;
    out.stride = w;
    ComputePlaneSizes(&out);
    out.planeY = pin.data();
    if (!o.yuy2) {
        out.planeU = pin.data() + luma;
        out.planeV = out.planeU + luma / 4;
    }
    out.singleBlock = false;

    FILE* f = std::fopen(o.output.c_str(), "wb");
    if (f == nullptr) {
        std::perror(o.output.c_str());
        return 1;
    }
    std::fprintf(f, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 %s\n", w, h, o.yuy2 ? "C422" : "C420jpeg");
    bool ok = true;
    for (int i = 0; i < o.frames && ok; ++i) {
        drawBars(&source, i);
        source.time = static_cast<int64_t>(i) * 333'333;
        ok = CImageBuffer::ConvertFrom(&out, &source) == kResultDone;
        std::fputs("FRAME\n", f);
        if (ok && o.yuy2) {
            // Y4M has no packed 4:2:2: unpack for the file, planes in Y, U, V order.
            ok = CImageBuffer::ConvertFrom(&planar422, &out) == kResultDone &&
                 writePlane(f, planar422.planeY, luma) && writePlane(f, planar422.planeU, luma / 2) &&
                 writePlane(f, planar422.planeV, luma / 2);
        } else if (ok) {
            ok = writePlane(f, pin.data(), pin.size());
        }
    }
    ok = std::fclose(f) == 0 && ok;
    CImageBuffer::Release(&source);
    CImageBuffer::Release(&planar422);
    if (!ok) {
        std::fprintf(stderr, "kvcapture: writing %s failed\n", o.output.c_str());
        return 1;
    }
    std::printf("kvcapture: wrote %d frames of %dx%d %s (%s) to %s\n", o.frames, w, h,
                o.yuy2 ? "YUY2" : "I420", o.yuy2 ? "Y4M C422" : "Y4M C420jpeg", o.output.c_str());
    return 0;
}
