// Mail jobs in folders of their own and the start of the mail sender.
#include "app/albums/mail_job_handover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "app/shell/program/app_settings.h"
#include "app/shell/util/paths.h"
#include "platform/base/utf16.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/time.h"

using namespace platform::win32;

namespace hubvane {

namespace {

constexpr char16_t kJobsFolder[] = u"MailJobs";
constexpr char kJobPrefix[] = "Job-";
constexpr char16_t kJobFile[] = u"MailJob.ini";
// Used both in the job file and, for LastSend, in the program's own settings.
constexpr char16_t kSection[] = u"MAIL";

// Empty means the mail sender is looked for in the program's folder.
std::u16string g_senderFolder;

// A line break, a tab or any other control character inside a value could make the profile file say
// more than the job meant.
bool hasControl(std::u16string_view text) {
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Covers each text value of the job, attachment paths included. WriteMailJob calls it before
// touching the disk, so a rejected job leaves nothing behind.
bool valuesAreClean(const MailJobValues& job) {
    for (const auto& a : job.attachments)
        if (hasControl(a)) return false;
    for (std::u16string_view v :
         {std::u16string_view(job.recipient), std::u16string_view(job.subject), std::u16string_view(job.host),
          std::u16string_view(job.userId), std::u16string_view(job.password),
          std::u16string_view(job.addresser), std::u16string_view(job.lastSend)})
        if (hasControl(v)) return false;
    return true;
}

std::u16string number(int n) {
    return platform::base::toUtf16(std::to_string(n));
}

// Cuts after the last separator of either kind, so C:\a\b.txt gives b.txt. A path ending in a
// separator gives an empty name, which copyInto refuses.
std::u16string fileNameOf(const std::u16string& path) {
    size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

// The folder that holds every job folder, made 0700 when missing; "" when it cannot be.
std::string hostJobsFolder() {
    std::string host = hostPathFromWindowsPath(std::u16string_view(MailJobFolder()));
    if (host.empty()) return {};
    // An existing entry is accepted here and then examined. lstat does not follow links, so a
    // symbolic link in the folder's place fails the directory test, as does a folder owned by
    // another user.
    if (::mkdir(host.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    return host;
}

// Copies a regular file into the job folder under its own name; false when it is no readable regular file.
bool copyInto(const std::u16string& source, const std::string& folder, std::u16string& copyName) {
    std::string from = hostPathFromWindowsPath(std::u16string_view(source));
    struct stat st;
    // stat follows links, so a link to a regular file counts as one.
    if (from.empty() || ::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    copyName = fileNameOf(source);
    // The job file already exists in the folder when attachments are copied, so its name is
    // reserved. The dot names would point at folders.
    if (copyName.empty() || copyName == u"." || copyName == u".." || copyName == kJobFile) return false;
    std::error_code ec;
    // Without copy options an existing target is an error. Two copied attachments with the same
    // file name therefore make the second copy fail, and the whole job with it.
    std::filesystem::copy_file(from, folder + "/" + platform::base::toUtf8(copyName), ec);
    return !ec;
}

}  // namespace

// Reads one result file that lies beside the job folders and is not tied to a particular job. A
// missing file or key gives an empty string, and an earlier result stays readable until
// ClearMailSenderResult removes it.
std::u16string MailSenderResult() {
    const std::u16string file = MailJobFolder() + u"\\MailResult.ini";
    char16_t code[64] = {};
    GetPrivateProfileStringW(u"Result", u"Code", u"", code, 64, file.c_str());
    return code;
}

void ClearMailSenderResult() {
    std::string host = hostPathFromWindowsPath(std::u16string_view(MailJobFolder() + u"\\MailResult.ini"));
    if (!host.empty()) ::unlink(host.c_str());
}

// The jobs folder sits next to the settings file: C:\Data\app.ini gives C:\Data\MailJobs. A
// settings path without a backslash gives just the folder name.
std::u16string MailJobFolder() {
    std::u16string ini = CAppSettings::GetIniPath();
    size_t cut = ini.rfind(u'\\');
    return (cut == std::u16string::npos ? std::u16string() : ini.substr(0, cut + 1)) + kJobsFolder;
}

int RemoveOldMailJobs() {
    std::string folder = hostJobsFolder();
    if (folder.empty()) return 0;
    const time_t now = ::time(nullptr);
    int removed = 0;
    std::error_code ec;
    // With the error code passed in, a folder that can't be opened gives an empty loop, not an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st;
        if (name.rfind(kJobPrefix, 0) != 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // The age counts from the folder's last modification, which adding or removing an entry
        // renews.
        if (now - st.st_mtime < kMailJobMaxAgeSeconds) continue;
        std::error_code gone;
        // On failure remove_all returns the largest unsigned value, which is also above zero, so
        // the error code has to be checked as well.
        if (std::filesystem::remove_all(entry.path(), gone) > 0 && !gone) ++removed;
    }
    return removed;
}

// Makes a fresh folder, creates the job file, copies the attachments that ask for it and then
// writes the values. The result is the job file's Windows path for StartMailSender, or an empty
// string on failure.
std::u16string WriteMailJob(const MailJobValues& job) {
    if (!valuesAreClean(job)) return {};
    RemoveOldMailJobs();
    std::string folder = hostJobsFolder();
    if (folder.empty()) return {};
    std::string tmpl = folder + "/" + kJobPrefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the folder with owner-only
    // rights, so tmpl afterwards holds the real, unique name.
    if (!::mkdtemp(tmpl.data())) return {};
    const std::string jobFolder = tmpl;
    // Removes the entire job folder, so a failed job leaves no partial file with account values in
    // it.
    auto fail = [&jobFolder] {
        std::error_code ec;
        std::filesystem::remove_all(jobFolder, ec);
        return std::u16string();
    };
    // The same folder in Windows form: the part after the jobs folder and its slash, such as
    // Job-a1B2c3, is appended to the Windows path.
    const std::u16string winFolder =
        MailJobFolder() + u"\\" + platform::base::toUtf16(jobFolder.substr(folder.size() + 1));
    const std::u16string path = winFolder + u"\\" + kJobFile;
    // The file exists with its final rights before the first value goes in.
    int fd = ::open((jobFolder + "/" + platform::base::toUtf8(kJobFile)).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail();
    ::close(fd);

    std::vector<std::u16string> attachments;
    for (size_t i = 0; i < job.attachments.size(); ++i) {
        // A copies list shorter than the attachments is allowed; the entries beyond its end keep
        // their original paths. The order of the attachments is preserved.
        if (i < job.copies.size() && job.copies[i]) {
            std::u16string name;
            if (!copyInto(job.attachments[i], jobFolder, name)) return fail();
            attachments.push_back(winFolder + u"\\" + name);
        } else {
            attachments.push_back(job.attachments[i]);
        }
    }
    bool ok = true;
    auto put = [&](const std::u16string& key, const std::u16string& value) {
        // The write stands before the && so that it runs even after an earlier failure, while one
        // failure keeps ok false to the end.
        ok = WritePrivateProfileStringW(kSection, key.c_str(), value.c_str(), path.c_str()) && ok;
    };
    for (size_t i = 0; i < attachments.size(); ++i)
        put(u"Attach" + number(static_cast<int>(i)), attachments[i]);
    // Attachment keys count from zero, so two files give Attach0, Attach1 and AttachCount 2.
    put(u"AttachCount", number(static_cast<int>(attachments.size())));
    put(u"SendBackground", number(job.sendBackground));
    put(u"RecipsCount", u"1");
    put(u"RecipsAddr0", job.recipient);
    put(u"RecipsType0", u"1");
    put(u"Subject", job.subject);
    if (job.account) {
        put(u"Host", job.host);
        put(u"UserID", job.userId);
        put(u"Password", job.password);
        put(u"Addresser", job.addresser);
    }
    if (!ok) return fail();
    // Goes to the program's own settings, and only once the job file is complete. Its outcome does
    // not affect the returned path.
    if (!job.lastSend.empty()) CAppSettings::WriteIniString(kSection, u"LastSend", job.lastSend.c_str());
    return path;
}

bool StartMailSender(const char16_t* jobPath, bool pause) {
    if (!jobPath) return false;
    std::u16string folder = g_senderFolder;
    if (folder.empty()) {
        char16_t program[kPathChars] = {};
        GetProgramFolder(program);
        folder = program;
    }
    // Dropped so that the join below gives exactly one backslash.
    if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    const std::u16string exe = folder + u"\\Postrel.exe";
    // The mail sender takes everything after its own name as the job path, so the path goes unquoted.
    std::u16string commandLine = u"\"" + exe + u"\" " + jobPath;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // The program path is also passed separately, so spaces in the folder can't change which
    // program starts.
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &process))
        return false;
    // Holds the calling thread for half a second; it does not wait for the sender to finish.
    if (pause) Sleep(500);
    // Closing the handles only gives up this process's references, and the sender keeps running.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void SetMailSenderFolderForTest(const char16_t* folder) {
    g_senderFolder = folder ? folder : u"";
}

}  // namespace hubvane
