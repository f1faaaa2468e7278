// Test helpers: a private drive C:, pictures of every depth, and the outside readers and writers
// (Pillow, ImageMagick) run as child programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/qwikit/dib.h"
#include "platform/win32/windef.h"
#include "testing/temp_folder.h"

namespace qwikit_test {

// A fresh temporary folder served as drive C: for the life of the object.
class TempDrive {
  public:
    TempDrive();
    ~TempDrive();
    const std::filesystem::path& root() const { return root_; }
    // "C:\name" as a wide string, and its host path.
    std::u16string windowsPath(const std::string& name) const;
    std::string hostPath(const std::string& name) const { return (root_ / name).string(); }

  private:
    kv::testing::TempFolder folder_{"qwikit"};
    std::filesystem::path root_;
};

// Runs a command line through /bin/sh; its exit code (or -1).
int RunCommand(const std::string& command);
// True when Pillow and ImageMagick are installed (the tests skip otherwise, naming what is missing).
bool HaveOutsideTools(std::string& missing);

// RGB bytes (top row first) of a file as Pillow decodes it (`mode` "RGB", "L", "RGBA" or "A" for the
// alpha channel), optionally for PSD layer `frame` (1-based, as Pillow seeks).
std::optional<std::vector<uint8_t>> PillowPixels(const std::string& hostPath, const std::string& mode,
                                                 int& width, int& height, int frame = 0);
// Writes a file with Pillow: `script` is Python run with `im` bound to the RGB test picture (64 x 48).
bool PillowWrite(const std::string& hostPath, const std::string& script);

// The same in one Python process for many files: whether each job's file was written.
struct PillowWriteJob {
    std::string hostPath;
    std::string script;  // one line
};
std::vector<bool> PillowWriteAll(const std::vector<PillowWriteJob>& jobs);

// PillowPixels (layer 0) in one Python process for many files.
struct PillowReadJob {
    std::string hostPath;
    std::string mode;
};
struct PillowPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
};
std::vector<std::optional<PillowPicture>> PillowPixelsAll(const std::vector<PillowReadJob>& jobs);

// Our picture's pixels as RGB (top row first), any depth.
std::vector<uint8_t> DibRgb(const platform::qwikit::DibView& view);
std::vector<uint8_t> DibGray(const platform::qwikit::DibView& view);

// The test picture: smooth gradients and, unless `smooth`, saturated 8 x 8 blocks with hard edges; 24-bit.
platform::qwikit::Dib TestPicture(int width, int height, bool smooth = false);

// Largest and mean absolute difference between two byte arrays of the same length.
struct Difference {
    int largest = 0;
    double mean = 0;
    double psnr = 0;  // dB; 99 for equal arrays
};
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace qwikit_test
