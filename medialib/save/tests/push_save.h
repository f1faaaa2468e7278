// The push loop of the MPEG and MP4 save tests: pictures of any size and CD sound as the save asks for
// them, the pictures kept to compare with what the file decodes to.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "medialib/surface_helpers.h"
#include "save_fixture.h"

namespace medialib::test {

// Picture n of w x h: a smooth gradient that moves with n (BGR bytes top-down).
inline std::vector<uint8_t> gradient(int w, int h, int n) {
    std::vector<uint8_t> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 3];
            q[0] = static_cast<uint8_t>(x * 255 / w + n * 3);
            q[1] = static_cast<uint8_t>(y * 255 / h);
            q[2] = static_cast<uint8_t>(96 + n * 4);
        }
    return p;
}

inline platform::ddraw::IDirectDrawSurface* surfaceOf(const std::vector<uint8_t>& bgr, int w, int h,
                                                      int bits = 24) {
    auto* s = CreateSurface(w, h, bits, 1);
    if (!s) return nullptr;
    platform::ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr);
    const int bytes = bits / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bytes,
                        &bgr[(size_t(y) * w + x) * 3], 3);
    s->Unlock(nullptr);
    return s;
}

struct Pushed {
    std::vector<std::vector<uint8_t>> pictures;
    int videoCalls = 0, audioBlocks = 0;
};

// Follows the requirement until done; -1 when the start is refused, else the end's answer.
inline int pushSave(tagSAVEASSTRUCT r, Pushed* pushed = nullptr, int w = 0, int h = 0) {
    if (!w) w = r.wWidth, h = r.wHeight;
    void* handle = KtrSaveStart(&r);
    if (!handle) return -1;
    int frame = 0;
    size_t sample = 0;
    for (int guard = 0; guard < 4000; ++guard) {
        const int want = KtrSaveGetRequirement(handle);
        if (want == SAVE_DONE) break;
        if (want == SAVE_WANTS_VIDEO) {
            std::vector<uint8_t> picture = gradient(w, h, frame++);
            auto* s = surfaceOf(picture, w, h);
            KtrSaveUpdateVideo(handle, s, 1);
            s->Release();
            if (pushed) {
                pushed->pictures.push_back(std::move(picture));
                ++pushed->videoCalls;
            }
        } else {
            std::vector<BYTE> block(8820);
            for (size_t i = 0; i + 1 < block.size(); i += 2, ++sample) {
                const auto v = static_cast<int16_t>(6000 * std::sin(double(sample / 2) * 0.07));
                block[i] = static_cast<BYTE>(v);
                block[i + 1] = static_cast<BYTE>(v >> 8);
            }
            KtrSaveUpdateAudio(handle, block.data(), static_cast<unsigned long>(block.size()));
            if (pushed) ++pushed->audioBlocks;
        }
    }
    return KtrSaveEnd(handle, 0);
}

// The value of `key=` in ffprobe's output, "" when absent.
inline std::string probeValue(const std::string& info, const std::string& key) {
    const size_t at = info.find(key + "=");
    if (at == std::string::npos) return {};
    const size_t end = info.find('\n', at);
    return info.substr(at + key.size() + 1,
                       end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

inline std::string probeStream(const std::string& path, const char* stream, const std::string& entries) {
    return runCommand(std::string("ffprobe -v error -count_packets -select_streams ") + stream +
                      " -show_entries " + entries + " -of default=nw=1 '" + path + "'");
}

}  // namespace medialib::test
