// Opening files for the verbs: the library's lifetime, Linux paths as Windows paths, pictures as DIBs.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "tools/media/verbs.h"

namespace kvmedia {

Library::Library() : ready_(KtrInitialize(nullptr) == 1) {}
Library::~Library() {
    KtrUninitialize();
}

std::u16string windowsPathOf(const std::string& linuxPath) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(linuxPath, ec);
    if (ec) return {};
    // The file's folder gets a mount point when no drive holds it.
    return platform::win32::exposeLinuxPath(p.lexically_normal().string());
}

namespace {

bool isPictureFile(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp" || ext == ".tif" ||
           ext == ".tiff";
}

}  // namespace

StreamHandle openStream(const std::string& linuxPath) {
    const std::u16string path = windowsPathOf(linuxPath);
    if (path.empty()) return 0;
    if (!isPictureFile(linuxPath)) return KtrCreateStream(path.c_str());
    HGLOBAL dib = platform::qwikit::QkOpenFile(path.c_str(), 0, nullptr);
    if (!dib) return 0;
    StreamHandle h = KtrCreateStreamEX(dib);
    platform::win32::GlobalFree(dib);  // the picture source keeps its own copy
    return h;
}

}  // namespace kvmedia
