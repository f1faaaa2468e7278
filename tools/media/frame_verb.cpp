// kvmedia frame FILE N OUT.png | FILE --ms T OUT.png: one frame through KtrGetStreamFrame, as a PNG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "tools/media/verbs.h"

namespace kvmedia {

namespace {

// A non-negative decimal that fits in an int.
bool number(const char* s, int* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 0x7FFFFFFF) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int runFrame(int argc, char** argv) {
    int value = 0, unit = 2;
    const char *file = nullptr, *out = nullptr;
    if (argc == 3 && number(argv[1], &value)) {
        file = argv[0], out = argv[2];
    } else if (argc == 4 && std::string(argv[1]) == "--ms" && number(argv[2], &value)) {
        file = argv[0], out = argv[3], unit = 1;
    } else {
        return kExitUsage;
    }
    Library library;
    if (!library.ready()) {
        std::fprintf(stderr, "kvmedia: the media library did not initialise\n");
        return kExitLibrary;
    }
    const StreamHandle h = openStream(file);
    if (!h) {
        std::fprintf(stderr, "kvmedia: %s: no media source opens this file\n", file);
        return kExitOpen;
    }
    HGLOBAL dib = KtrGetStreamFrame(h, value, unit);
    KtrCloseStream(h);
    if (!dib) {
        std::fprintf(stderr, "kvmedia: %s: no frame at %s %d\n", file, unit == 1 ? "ms" : "frame", value);
        return kExitFrame;
    }
    const std::u16string target = windowsPathOf(out);
    const bool written = !target.empty() &&
                         platform::qwikit::QkSaveFile(dib, target.c_str(), platform::qwikit::QK_FILE_PNG, 0);
    platform::win32::GlobalFree(dib);
    if (!written) {
        std::fprintf(stderr, "kvmedia: %s could not be written\n", out);
        return kExitWrite;
    }
    return kExitOk;
}

}  // namespace kvmedia
