// The running program's own path, from the system's link to the executable.
#include "platform/base/program_folder.h"

#include <limits.h>
#include <unistd.h>

namespace platform::base {

std::string programPath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string programFolder() {
    const std::string path = programPath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace platform::base
