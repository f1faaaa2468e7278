// A test's temporary folder.
#include "testing/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kv::testing {

// Makes a uniquely named folder, writes files into it, and deletes the whole tree on destruction.
// A failure to create it throws, so a constructed object has a folder.
TempFolder::TempFolder(const std::string& tag) {
    std::string pattern = "/tmp/kv-" + tag + "-XXXXXX";
    // mkdtemp replaces the X characters in place and needs a writable, terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buf.data();
}

TempFolder::~TempFolder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& rel, const std::string& text) const {
    const std::string file = path_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

}  // namespace kv::testing
