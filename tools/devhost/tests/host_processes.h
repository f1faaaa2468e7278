// Test helpers for runs through the device host: child processes and waits (the testing library's) and
// the growing Y4M clip a kvcapture writes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"

namespace devhost_test {

using kv::testing::kGuardSeconds;
using kv::testing::ReadFile;
using kv::testing::Spawn;
using kv::testing::WaitExit;
using kv::testing::WaitFor;

// Complete I420 frames of a Y4M file that may still be growing, and their mean luma.
struct Clip {
    std::string bytes;
    size_t start = 0;
    size_t frameBytes = 0;
    size_t frames() const {
        return start && bytes.size() > start ? (bytes.size() - start) / (frameBytes + 6) : 0;
    }
    double meanLuma(size_t frame, size_t luma) const {
        const size_t at = start + frame * (frameBytes + 6) + 6;
        double sum = 0;
        for (size_t i = 0; i < luma; ++i) sum += static_cast<unsigned char>(bytes[at + i]);
        return sum / static_cast<double>(luma);
    }
};

inline Clip ReadClip(const std::string& path, int width, int height) {
    Clip c;
    c.bytes = ReadFile(path);
    const size_t eol = c.bytes.find('\n');
    c.start = eol == std::string::npos ? 0 : eol + 1;
    c.frameBytes = static_cast<size_t>(width) * height * 3 / 2;
    return c;
}

}  // namespace devhost_test
