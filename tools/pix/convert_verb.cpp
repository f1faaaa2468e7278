// kvpix convert and kvpix fpxinfo: a file's flattened image written in the format its new name's
// extension picks among pixFileIO's writers, and the inside of a FlashPix file.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fpx/fpx_toolkit.h"
#include "platform/pixfileio/pixfileio.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

using namespace platform::pixfileio;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Pick {
    std::string extension;
    int32_t formatId = 0;
};

// The first writer whose patterns hold "*.EXT".
int32_t PickFormat(const PlugInfo* info, intptr_t user) {
    auto* pick = reinterpret_cast<Pick*>(user);
    if (!info->writes) return 1;
    std::string patterns;
    for (const char16_t* p = info->patterns; *p && p < info->patterns + 260; ++p)
        patterns += static_cast<char>(*p < 128 ? *p : '?');
    size_t at = 0;
    while (at <= patterns.size()) {
        const size_t end = std::min(patterns.find(';', at), patterns.size());
        if (Lower(patterns.substr(at, end - at)) == "*." + pick->extension) {
            pick->formatId = info->formatId;
            return 0;
        }
        at = end + 1;
    }
    return 1;
}

// The picture as planes of 8-bit samples, top row first: 1 or 2 grey planes, 3 or 4 colour planes.
struct Planes {
    int32_t width = 0, height = 0;
    bool gray = false;
    std::vector<std::vector<uint8_t>> planes;
};

bool ReadPlanes(const char* path, Planes* out, std::string* why) {
    StreamProcs* s = pixIOCreateStdStream(Wide(path).c_str(), kStreamRead);
    if (!s) return *why = "cannot open", false;
    ImageInfo info{};
    info.size = sizeof(info);
    int32_t error = 0;
    PixIOImage* image = pixIOOpenImage(nullptr, s, &info, 0, &error);
    LayerDesc desc{};
    desc.size = sizeof(desc);
    bool ok = image && pixIOStartReadImage(image, &desc) == 0;
    const int32_t w = desc.right - desc.left, h = desc.bottom - desc.top;
    const bool interleaved = info.colorModel == kModelInterleaved && info.bits == 24 && desc.planes == 1;
    const bool planar = (info.colorModel == kModelPlanar || info.colorModel == kModelGray) && info.bits == 8;
    if (ok && !interleaved && !planar) {
        *why = "model " + std::to_string(info.colorModel) + " bits " + std::to_string(info.bits) +
               " is not converted";
        ok = false;
    }
    if (ok) {
        out->width = w;
        out->height = h;
        out->gray = info.colorModel == kModelGray;
        const int32_t count = interleaved ? 3 : desc.planes;
        out->planes.assign(static_cast<size_t>(count),
                           std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h)));
        std::vector<std::vector<uint8_t>> rows(
            static_cast<size_t>(desc.planes),
            std::vector<uint8_t>(static_cast<size_t>(std::max(desc.rowBytes, w * 3))));
        std::vector<uint8_t*> p;
        for (auto& r : rows) p.push_back(r.data());
        for (int32_t i = 0; ok && i < h; ++i) {
            ok = pixIOReadRows(image, 1, p.data(), static_cast<int32_t>(rows[0].size())) == 1;
            const size_t y = static_cast<size_t>(desc.rowOrder == kRowsBottomFirst ? h - 1 - i : i);
            for (int32_t x = 0; ok && x < w; ++x) {
                const size_t at = y * static_cast<size_t>(w) + static_cast<size_t>(x);
                if (interleaved) {
                    for (int c = 0; c < 3; ++c)
                        out->planes[static_cast<size_t>(c)][at] =
                            rows[0][static_cast<size_t>(x) * 3 + static_cast<size_t>(2 - c)];
                } else {
                    for (size_t c = 0; c < rows.size(); ++c)
                        out->planes[c][at] = rows[c][static_cast<size_t>(x)];
                }
            }
        }
        if (!ok) *why = "a row could not be read";
    } else if (!image) {
        *why = "not an image the library reads (" + std::to_string(error) + ")";
    }
    pixIOCloseImage(image);
    pixIODestroyStdStream(s);
    return ok;
}

}  // namespace

int runConvert(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--quality") == 0)) return kExitUsage;
    const int32_t quality = argc == 4 ? std::atoi(argv[3]) : 90;
    const std::string out = argv[1];
    const size_t dot = out.rfind('.');
    Pick pick;
    pick.extension = dot == std::string::npos ? "" : Lower(out.substr(dot + 1));
    pixIOEnumPlugsInfo(PickFormat, reinterpret_cast<intptr_t>(&pick));
    if (pick.formatId == 0) {
        std::fprintf(stderr, "kvpix: no writer for .%s\n", pick.extension.c_str());
        return kExitFailed;
    }
    Planes pic;
    std::string why;
    if (!ReadPlanes(argv[0], &pic, &why)) {
        std::fprintf(stderr, "kvpix: %s: %s\n", argv[0], why.c_str());
        return kExitFailed;
    }
    // The writer's pairs: planes as they are when it takes them, else colour interleaved.
    int32_t pairs[32] = {};
    const int32_t n = std::min(pixIOGetSaveList(nullptr, pick.formatId, 16, pairs), 16);
    const int32_t model = pic.gray ? kModelGray : kModelPlanar;
    bool direct = false, interleave = false;
    for (int32_t i = 0; i < n; ++i) {
        direct = direct || (pairs[2 * i] == model && pairs[2 * i + 1] == 8);
        interleave = interleave || (pairs[2 * i] == kModelInterleaved && pairs[2 * i + 1] == 24);
    }
    if (!direct && !(interleave && !pic.gray)) {
        std::fprintf(stderr, "kvpix: the .%s writer takes no %s image\n", pick.extension.c_str(),
                     pic.gray ? "grey" : "colour");
        return kExitFailed;
    }
    const size_t w = static_cast<size_t>(pic.width);
    const bool tight = direct;
    CreateInfo create{};
    create.size = sizeof(create);
    create.formatId = pick.formatId;
    create.colorModel = tight ? model : kModelInterleaved;
    create.bits = tight ? 8 : 24;
    create.width = pic.width;
    create.height = pic.height;
    create.planes = tight ? static_cast<int32_t>(pic.planes.size()) : 1;
    const SaveOptions options{sizeof(SaveOptions), quality, 0};
    create.options = &options;
    WriteInfo answer{};
    answer.size = sizeof(answer);
    StreamProcs* s = pixIOCreateStdStream(Wide(out.c_str()).c_str(), kStreamWrite);
    PixIOImage* image = s ? pixIOCreateImage(nullptr, s, &create, &answer, 0) : nullptr;
    bool ok = image && pixIOStartWriteImage(image) == 0;
    std::vector<uint8_t> line(w * 3);
    for (int32_t i = 0; ok && i < pic.height; ++i) {
        const size_t y = static_cast<size_t>(answer.rowOrder == kRowsBottomFirst ? pic.height - 1 - i : i);
        std::vector<uint8_t*> p;
        if (tight) {
            for (auto& plane : pic.planes) p.push_back(plane.data() + y * w);
        } else {
            for (size_t x = 0; x < w; ++x)
                for (size_t c = 0; c < 3; ++c) line[x * 3 + c] = pic.planes[2 - c][y * w + x];
            p.push_back(line.data());
        }
        ok = pixIOWriteRows(image, 1, p.data(), static_cast<int32_t>(tight ? w : w * 3)) > 0;
    }
    const int32_t closed = pixIOCloseImage(image);
    ok = ok && closed == 0 && pixIOCommitStdStream(s) == 0;
    pixIODestroyStdStream(s);
    if (!ok) {
        std::fprintf(stderr, "kvpix: %s could not be written (%d)\n", out.c_str(), closed);
        return kExitFailed;
    }
    std::printf("convert %s -> %s format %d model %d bits %d planes %d %dx%d\n", argv[0], out.c_str(),
                pick.formatId, create.colorModel, create.bits, create.planes, pic.width, pic.height);
    return kExitOk;
}

int runFpxInfo(int argc, char** argv) {
    if (argc != 1) return kExitUsage;
    std::string text;
    const bool ok = platform::fpx::DescribeFile(argv[0], &text);
    std::fputs(text.c_str(), ok ? stdout : stderr);
    if (!ok) std::fputc('\n', stderr);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace kvpix
