// What the JPEG benchmarks share: a photo-like picture written once by our writer, and one core for
// us and for libvips.
#pragma once

#include <sched.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/pixfileio/pixfileio.h"

namespace bench {

inline std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Smooth shapes and sensor noise at quality 90, in /tmp under `tag` until the object goes.
class Photo {
  public:
    Photo(const std::string& tag, int32_t width, int32_t height)
        : path_("/tmp/kv_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(width) + ".jpg") {
        using namespace platform::pixfileio;
        std::mt19937 random(4);
        std::vector<uint8_t> rows(static_cast<size_t>(width) * 3 * height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t v = (x * (c + 1) / 17 + y / (c + 3) + ((x / 250 + y / 250) % 2) * 60) % 220;
                    rows[(static_cast<size_t>(y) * width + x) * 3 + c] =
                        static_cast<uint8_t>(v + random() % 24);
                }
        StreamProcs* s = pixIOCreateStdStream(Wide(path_).c_str(), kStreamWrite);
        CreateInfo create{};
        create.size = sizeof(create);
        create.formatId = kFormatJpeg;
        create.colorModel = kModelInterleaved;
        create.bits = 24;
        create.width = width;
        create.height = height;
        create.planes = 1;
        const SaveOptions quality{sizeof(SaveOptions), 90, 0};
        create.options = &quality;
        WriteInfo answer{};
        answer.size = sizeof(answer);
        PixIOImage* image = s ? pixIOCreateImage(nullptr, s, &create, &answer, 0) : nullptr;
        uint8_t* row = rows.data();
        ok_ = image && pixIOStartWriteImage(image) == 0 && pixIOWriteRows(image, height, &row, width * 3) > 0;
        ok_ = pixIOCloseImage(image) == 0 && ok_ && pixIOCommitStdStream(s) == 0;
        pixIODestroyStdStream(s);
    }
    ~Photo() { std::remove(path_.c_str()); }
    Photo(const Photo&) = delete;
    Photo& operator=(const Photo&) = delete;
    const std::string& path() const { return path_; }
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
};

// Pins the process to the core it runs on and starts libvips with one thread and no cache.
inline void OneCoreWithVips(const char* program) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);
    VIPS_INIT(program);
    vips_concurrency_set(1);
    vips_cache_set_max(0);
}

}  // namespace bench
