// How a movie export writes and where it may cut parts; what it did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace SLIDESHOW {

struct SaveCalls;

// What the export asks about the output's volume; empty members ask the system.
struct ExportVolume {
    // Whether the volume holding the path needs parts (FAT: statfs reports vfat or msdos).
    std::function<bool(const std::string& path)> needsParts;
    // Free bytes available to the caller in the folder; false when the query fails.
    std::function<bool(const std::string& folder, uint64_t* bytes)> freeBytes;
};

struct ExportOptions {
    const SaveCalls* calls = nullptr;  // null: the media library's
    ExportVolume volume;
    uint64_t partLimit = 0xFF000000;  // a part is full at this many bytes
};

// What an export did, for tools and tests.
struct ExportStats {
    int frames = 0;
    int blocks = 0;
    int parts = 0;
    int lastPercent = -1;
    double composeMs = 0;  // time spent preparing clips and composing frames, all frames together
};

}  // namespace SLIDESHOW
