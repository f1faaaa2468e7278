// Reader of YUV4MPEG2 clips in 8-bit 4:2:0, as ffmpeg writes them with -pix_fmt yuv420p.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/camera/picture.h"

namespace platform::camera {

enum class Y4mStatus {
    Ok,
    EndOfStream,
    IoError,
    BadSignature,
    BadHeader,          // missing, malformed or out-of-range field
    UnsupportedFormat,  // not 8-bit 4:2:0
    BadFrameHeader,
    TruncatedFrame,
};

const char* ToString(Y4mStatus s);

class Y4mReader {
  public:
    static constexpr int kMaxDimension = 8192;
    static constexpr size_t kMaxHeaderLine = 4096;

    Y4mReader();
    ~Y4mReader();
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    [[nodiscard]] Y4mStatus openFile(const std::string& path);
    // Keeps a copy of the bytes.
    [[nodiscard]] Y4mStatus openMemory(std::span<const uint8_t> bytes);
    // Next frame into `out` (resized to the clip's size); EndOfStream after the last one.
    [[nodiscard]] Y4mStatus readFrame(Picture& out);
    // Back to the first frame.
    [[nodiscard]] Y4mStatus rewind();

    int width() const { return width_; }
    int height() const { return height_; }
    int rateNumerator() const { return rateNum_; }
    int rateDenominator() const { return rateDen_; }
    size_t frameBytes() const { return frameBytes_; }

  private:
    class Source;
    [[nodiscard]] Y4mStatus parseStreamHeader();
    [[nodiscard]] Y4mStatus parseParameter(const std::string& token);
    bool readLine(std::string& line, bool& eof);

    std::unique_ptr<Source> src_;
    int width_ = 0;
    int height_ = 0;
    int rateNum_ = 0;
    int rateDen_ = 0;
    size_t frameBytes_ = 0;
    long dataStart_ = 0;
};

}  // namespace platform::camera
