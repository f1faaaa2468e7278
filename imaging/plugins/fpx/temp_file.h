// A temporary file for the toolkit, alone in a private folder (0700) under $TMPDIR; the owner
// removes both on every path.
#pragma once

#include <string>

namespace imaging::plugins::fpx {

class TempFile {
  public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { remove(); }

    // Makes the folder and an empty file in it; false when either cannot be made.
    bool make();
    // Deletes the file (and anything the toolkit left beside it) and the folder.
    void remove();
    const std::string& path() const { return path_; }
    bool empty() const { return path_.empty(); }

  private:
    std::string dir_;
    std::string path_;
};

}  // namespace imaging::plugins::fpx
