// Whole Y4M clips and luma PSNR for the capture host's checker programs.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/camera/y4m_reader.h"

namespace tools::capture::checks {

// Every picture of the clip at `path`; false (with a message naming `program`) when it cannot be read.
inline bool ReadClip(const char* program, const std::string& path,
                     std::vector<platform::camera::Picture>& out) {
    using platform::camera::Y4mStatus;
    platform::camera::Y4mReader reader;
    if (reader.openFile(path) != Y4mStatus::Ok) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
        return false;
    }
    for (;;) {
        platform::camera::Picture p;
        const Y4mStatus s = reader.readFrame(p);
        if (s == Y4mStatus::EndOfStream) return true;
        if (s != Y4mStatus::Ok) {
            std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), platform::camera::ToString(s));
            return false;
        }
        out.push_back(std::move(p));
    }
}

// Peak signal-to-noise ratio of 8-bit samples for a mean squared error; 99 for identical pictures.
inline double Psnr(double mse) {
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tools::capture::checks
