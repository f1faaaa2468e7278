// A fresh folder under /tmp for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace kv::testing {

class TempFolder {
  public:
    // `tag` names the folder (/tmp/kv-<tag>-XXXXXX) so that a leftover tells whose it was.
    explicit TempFolder(const std::string& tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + rel.
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    // Writes `text` to path() + "/" + rel, making the folders on the way.
    std::string write(const std::string& rel, const std::string& text) const;

  private:
    std::string path_;
};

}  // namespace kv::testing
