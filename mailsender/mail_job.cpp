// Mail job reading.
#include "mailsender/mail_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "mailsender/job_paths.h"
#include "platform/win32/debug.h"
#include "platform/win32/profile.h"

namespace mailsender {

namespace {
// Reads mail settings from one section of an ini file and offers two checks on that file. MailJob
// keeps only the Windows form of the path and goes to the profile functions on each read, while
// the checks use the Linux form for stat. The constructor runs neither check, so that is left to
// the caller.
constexpr char kSection[] = "MAIL";
}

MailJob::MailJob(const std::string& path) : profilePath_(WindowsPath(path)) {}

std::string MailJob::Text(const std::string& key, unsigned bufferSize, const std::string& fallback) const {
    std::vector<char> buffer(bufferSize, '\0');
    DWORD n = platform::win32::GetPrivateProfileStringA(kSection, key.c_str(), fallback.c_str(),
                                                        buffer.data(), bufferSize, profilePath_.c_str());
    // bufferSize must be at least 1. The length is held to bufferSize - 1, so a 260-byte buffer
    // gives at most 259 characters.
    std::string value(buffer.data(), n < bufferSize ? n : bufferSize - 1);
    std::memset(buffer.data(), 0, buffer.size());
    return value;
}

int MailJob::Int(const std::string& key, int fallback) const {
    return static_cast<int>(
        platform::win32::GetPrivateProfileIntA(kSection, key.c_str(), fallback, profilePath_.c_str()));
}

std::string IndexedKey(const char* stem, int index) {
    return std::string(stem) + std::to_string(index);
}

bool MailJobExists(const char* path) {
    if (!path || std::strlen(path) < 2) return false;
    std::string host = HostPath(path);
    struct stat st {};
    // An unmapped Windows path comes back empty and counts as not existing.
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(host.c_str(), R_OK) == 0;
}

bool MailJobIsPrivate(const std::string& path) {
    std::string host = HostPath(path);
    struct stat st {};
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return false;
    // Mode 0600 passes for the owner; 0640 and 0604 do not.
    if (st.st_uid == ::geteuid() && (st.st_mode & (S_IRGRP | S_IROTH)) == 0) return true;
    std::string trace = "[INFO]Mail job refused: readable by other users: " + path + "\n";
    platform::win32::OutputDebugStringA(trace.c_str());
    return false;
}

}  // namespace mailsender
