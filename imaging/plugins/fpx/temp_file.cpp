// Private temporary folders: mkdtemp makes them 0700, mkstemp names the file inside.
#include "imaging/plugins/fpx/temp_file.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace imaging::plugins::fpx {

// Builds a private folder and one file in it, and keeps both paths until remove. make first
// removes what an earlier call left; remove does nothing while dir_ is empty, so a repeated call,
// the destructor's too, is harmless.
bool TempFile::make() {
    remove();
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : P_tmpdir;
    std::vector<char> dir(base.begin(), base.end());
    const char suffix[] = "/pixfpx-XXXXXX";
    // sizeof counts the terminating zero, which mkdtemp needs as it replaces the X's in place.
    dir.insert(dir.end(), suffix, suffix + sizeof(suffix));
    if (!mkdtemp(dir.data())) return false;
    dir_ = dir.data();
    std::vector<char> file(dir_.begin(), dir_.end());
    const char name[] = "/image-XXXXXX";
    file.insert(file.end(), name, name + sizeof(name));
    const int fd = mkstemp(file.data());
    if (fd < 0) {
        remove();
        return false;
    }
    close(fd);
    path_ = file.data();
    return true;
}

void TempFile::remove() {
    if (dir_.empty()) return;
    if (DIR* d = opendir(dir_.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
        // The names were collected first, so no entry is deleted while readdir still walks the
        // folder.
        for (const std::string& n : names) unlink((dir_ + "/" + n).c_str());
    }
    rmdir(dir_.c_str());
    dir_.clear();
    path_.clear();
}

}  // namespace imaging::plugins::fpx
