// SaveOutput: the file a save writes. It is made new beside the target under a unique name and takes the
// target's name only when the save ends well, so a failed or refused save never touches the target.
#pragma once

#include <string>

#include "platform/win32/windef.h"

namespace medialib {

class SaveOutput {
  public:
    explicit SaveOutput(const WCHAR* target);
    ~SaveOutput();  // removes a part left unfinished
    SaveOutput(const SaveOutput&) = delete;
    SaveOutput& operator=(const SaveOutput&) = delete;

    // The target is missing or a regular file (a folder, FIFO or device is refused).
    bool targetAcceptable() const;
    // Creates the part: same folder, same extension, exclusive create (never through a link).
    bool create();
    // Writes at the current position; a short or failed write marks the output failed.
    bool write(const void* data, DWORD bytes);
    bool seek(LONGLONG offset);
    // Marks the output failed without writing (a limit of the format reached).
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    // Closes the part's handle so that an outside writer can open the part by partPath(); the part
    // stays and is committed or abandoned as before.
    void handOver();
    bool isOpen() const { return file_ != nullptr || handedOver_; }
    // Bytes written so far (by an outside writer: the part's size).
    unsigned long long bytesWritten() const;
    // Closes the part and renames it over the target: true when nothing failed and the rename succeeded.
    // Otherwise the part is removed.
    bool commit();
    // Closes and removes the part.
    void abandon();
    const std::u16string& partPath() const { return part_; }
    // A private folder of this save's own (unique, mode 0700) for intermediate files, removed with
    // everything in it when the output goes; its Windows path ending in '\', "" when none can be made.
    const std::u16string& makeScratchFolder();
    const std::u16string& scratchFolder() const { return scratchWindows_; }
    void removeScratchFolder();

  private:
    std::u16string target_, part_;
    std::string scratch_;  // the Linux path of the scratch folder
    std::u16string scratchWindows_;
    HANDLE file_ = nullptr;
    LONGLONG position_ = 0;
    unsigned long long size_ = 0;
    bool failed_ = false;
    bool handedOver_ = false;
};

}  // namespace medialib
