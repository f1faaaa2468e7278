// Looks for outside tools and python modules; tells whether the run is CI's.
#include "testing/tools.h"

#include <cstdlib>

namespace kv::testing {

// Asks the shell and Python whether tools and modules are present, and reads the CI variable that
// decides between skipping and failing. Names are placed inside single quotes, so they must
// contain none.
bool HaveTool(const std::string& name) {
    const std::string command = "command -v '" + name + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// For "ffmpeg ffprobe" the first name is characters 0 to 5 and the next search starts at 7. Empty
// names from repeated spaces are passed over, and an empty list gives true.
bool HaveTools(const std::string& names) {
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(' ', start);
        if (end == std::string::npos) end = names.size();
        if (end > start && !HaveTool(names.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

bool HavePythonModule(const std::string& module) {
    const std::string command = "/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

const char* MissingNote() {
    return InCi() ? "missing under CI (scripts/deps.sh installs it): " : "skipped: ";
}

}  // namespace kv::testing
