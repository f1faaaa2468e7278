// What the capture host takes from outside before it touches the driver: the source file (a regular
// file, a picture of bounded size, a clip with complete frames), the output path (a regular file or a
// new name), the frame size argument, and the interrupt that ends a capture cleanly.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/camera/picture_source.h"
#include "platform/camera/y4m_reader.h"

namespace tools::capture {

// Picture files larger than this are refused before they are read.
inline constexpr uint64_t kMaxPictureBytes = 256ull << 20;

// A regular file (after links); *error names what the path is instead.
bool CheckSourceFile(const std::string& path, std::string* error);

// An output path that is a regular file or does not exist yet; *error says why not.
bool CheckOutputPath(const std::string& path, std::string* error);

// Creates or truncates `path` for writing: a regular file, never through a link, never blocking on
// a FIFO. Null with *error when it cannot.
FILE* OpenPartialFile(const std::string& path, std::string* error);

// "WxH" with both numbers from 1 to 65535.
bool ParseSize(const char* text, int* width, int* height);

// The still picture of a PNG or JPEG file of at most kMaxPictureBytes.
std::unique_ptr<platform::camera::StillSource> OpenPicture(const std::string& path, std::string* error);

// A Y4M clip, looped at its end, with at least one complete frame. A frame that cannot be read later
// (the file cut short or changed) ends the source: next() fails and failed() tells the host.
class CheckedClipSource final : public platform::camera::PictureSource {
  public:
    static std::unique_ptr<CheckedClipSource> Open(const std::string& path, std::string* error);
    bool next(platform::camera::Picture& out) override;
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // The frame (counted from 1 in the file) that could not be read, and why.
    std::string failure() const;

  private:
    platform::camera::Y4mReader reader_;
    uint64_t frameInFile_ = 0;
    platform::camera::Y4mStatus status_ = platform::camera::Y4mStatus::Ok;
    std::atomic<bool> failed_{false};
};

// SIGINT, SIGTERM and SIGHUP set a flag the capture polls instead of ending the process, so that the
// partial file and the kernel's temporary state are removed on the way out.
void InstallInterruptHandler();
bool Interrupted();

}  // namespace tools::capture
