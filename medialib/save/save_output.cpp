// SaveOutput: a part file beside the target, renamed over it when the save ends well.
#include "medialib/save/save_output.h"

#include <stdlib.h>

#include <filesystem>
#include <random>

#include "medialib/path_helpers.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"

using namespace platform::win32;

namespace medialib {

namespace {

// Tracks one save's output through its states: part_ names a file that still has to be renamed or
// deleted, file_ is its open handle, and handedOver_ keeps the output open while an outside writer
// holds the file. create() must succeed before write() or seek(), which work until handOver()
// gives the handle up; commit() or abandon() then ends the part and clears part_. A failed write
// sets failed_, which nothing here resets, so commit() deletes the part instead of moving it. The
// scratch folder has its own life, ending at the latest in the destructor.
constexpr int kNameTries = 16;

std::u16string hex8(unsigned value) {
    std::u16string s(8, u'0');
    // Fills the digits from the last to the first, so 0x2A becomes 0000002a and the name keeps one
    // length.
    for (int i = 7; i >= 0; --i, value >>= 4) s[i] = u"0123456789abcdef"[value & 15];
    return s;
}

}  // namespace

SaveOutput::SaveOutput(const WCHAR* target) : target_(target ? target : u"") {}

SaveOutput::~SaveOutput() {
    abandon();
    removeScratchFolder();
}

const std::u16string& SaveOutput::makeScratchFolder() {
    if (!scratch_.empty()) return scratchWindows_;
    const std::string temp = privateTempFolder();
    if (temp.empty()) return scratchWindows_;
    std::string folder = temp + "/movie-XXXXXX";
    if (!mkdtemp(folder.data())) return scratchWindows_;
    scratch_ = folder;
    scratchWindows_ = exposeLinuxPath(folder);
    // A folder without a Windows path is of no use to the callers, so it goes again and a later
    // call starts afresh.
    if (scratchWindows_.empty()) {
        removeScratchFolder();
        return scratchWindows_;
    }
    if (scratchWindows_.back() != u'\\') scratchWindows_ += u'\\';
    return scratchWindows_;
}

void SaveOutput::removeScratchFolder() {
    if (scratch_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
    scratch_.clear();
    scratchWindows_.clear();
}

bool SaveOutput::targetAcceptable() const {
    struct _stat st {};
    if (_wstat(target_.c_str(), &st) != 0) return true;  // a new file
    return (st.st_mode & _S_IFREG) != 0;
}

bool SaveOutput::create() {
    if (file_ || target_.empty()) return false;
    WCHAR drive[260]{}, folder[260]{}, ext[260]{};
    if (!SplitPath(target_.c_str(), drive, folder, nullptr, ext)) return false;
    std::random_device random;
    for (int i = 0; i < kNameTries; ++i) {
        // A hidden name of our own in the same folder, so the rename stays on one file system.
        std::u16string part = std::u16string(drive) + folder + u".kvsave-" + hex8(random()) + ext;
        HANDLE h = CreateFileW(part.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file_ = h;
            part_ = std::move(part);
            return true;
        }
        // Only a taken name leads to another try; other errors end the search at once.
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool SaveOutput::write(const void* data, DWORD bytes) {
    if (!file_ || failed_) return false;
    DWORD written = 0;
    if (bytes && (!WriteFile(file_, data, bytes, &written, nullptr) || written != bytes)) {
        failed_ = true;
        return false;
    }
    position_ += bytes;
    // size_ is the furthest end reached: after 100 bytes, a seek to 20 and 10 more, position_ is
    // 30 and size_ stays 100.
    if (static_cast<unsigned long long>(position_) > size_)
        size_ = static_cast<unsigned long long>(position_);
    return true;
}

bool SaveOutput::seek(LONGLONG offset) {
    if (!file_ || failed_) return false;
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) return false;
    position_ = offset;
    return true;
}

unsigned long long SaveOutput::bytesWritten() const {
    if (!handedOver_) return size_;
    struct _stat st {};
    return _wstat(part_.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

void SaveOutput::handOver() {
    if (!file_) return;
    CloseHandle(file_);
    file_ = nullptr;
    handedOver_ = true;
}

bool SaveOutput::commit() {
    if (!isOpen()) return false;
    // With no handle left after handOver() there is nothing to close; a close that fails counts as
    // a failed save.
    const bool closed = !file_ || CloseHandle(file_) != 0;
    file_ = nullptr;
    handedOver_ = false;
    if (!failed_ && closed && MoveFileExW(part_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // With the name gone, the destructor's abandon() has nothing to delete.
        part_.clear();
        return true;
    }
    abandon();
    return false;
}

void SaveOutput::abandon() {
    if (file_) CloseHandle(file_);
    file_ = nullptr;
    handedOver_ = false;
    if (!part_.empty()) DeleteFileW(part_.c_str());
    part_.clear();
}

}  // namespace medialib
