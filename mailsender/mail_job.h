// The mail job: the section "MAIL" of an ini file, read with the profile functions (a missing key
// gives the default, a text is cut at its buffer size).
#pragma once

#include <string>

namespace mailsender {

inline constexpr unsigned kJobTextBuffer = 260;  // at most 259 characters kept
inline constexpr unsigned kJobNoteBuffer = 1024;

class MailJob {
  public:
    // A Windows or a Linux path.
    explicit MailJob(const std::string& path);
    std::string Text(const std::string& key, unsigned bufferSize = kJobTextBuffer,
                     const std::string& fallback = {}) const;
    int Int(const std::string& key, int fallback = 0) const;

  private:
    std::string profilePath_;
};

// "%s%d": RecipsAddr0, Attach3, ...
std::string IndexedKey(const char* stem, int index);

// True when the path is at least 2 characters long and names a regular file this user can read.
bool MailJobExists(const char* path);
// False, with a trace, when users other than the owner may read the file or another user owns it
// (the job carries the account and its password).
bool MailJobIsPrivate(const std::string& path);

}  // namespace mailsender
