// Draft provider: the message as an .eml file, opened by the desktop's mail client.
#include "platform/mapi/draft_provider.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/base/trace.h"
#include "platform/mapi/mapix.h"
#include "platform/mime/base64.h"
#include "platform/mime/header_encoding.h"
#include "platform/win32/folders.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

// Turns a Simple MAPI message into a MIME draft on disk and hands that file to an opener program.
// DraftSendMail drives the path: ComposeDraft builds the whole message in memory, draftsFolder
// finds or makes the folder, writeNewDraft stores the bytes and runOpener waits for the opener to
// end. Composing comes first, so a refused message creates neither folder nor file. The helpers
// share no state and pass results on as return values or through an out string, with "" or false
// for failure.
extern char** environ;

namespace platform::mapi {

namespace {

namespace mime = platform::mime;

// A multiple of 57 because 57 bytes make 19 groups of three, which is 76 Base64 characters: a full
// chunk is a whole number of lines.
constexpr std::size_t kReadChunk = 57 * 1024;

std::string text(LPCSTR s) {
    return s ? std::string(s) : std::string();
}

// Base64 in 76-column lines, each ended by CR LF.
void appendBase64Lines(std::string_view bytes, std::string& out) {
    mime::Base64LineEncoder encoder;
    encoder.Add(bytes, out);
    encoder.Finish(out);
    // The next boundary must start on its own line, so the last line is ended here. Empty input
    // has no line to end.
    if (!bytes.empty()) out += "\r\n";
}

// "SMTP:a@b" names the address a@b; other address types cannot be written.
bool mailAddress(std::string_view address, std::string& out) {
    if (address.size() >= 5 && (address.substr(0, 5) == "SMTP:" || address.substr(0, 5) == "smtp:"))
        address.remove_prefix(5);
    if (address.empty() || address.find_first_of("<>\" ,;") != std::string_view::npos ||
        mime::hasLineBreakOrNul(address) || mime::needsEncoding(address))
        return false;
    out = std::string(address);
    return true;
}

std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Windows paths go through the drive map; Linux paths are taken as they stand.
std::string hostPath(const std::string& path) {
    // Either sign is enough: "C:/a.txt" has no backslash but has the colon in second place, while
    // "/home/a.txt" has neither and is used unchanged.
    bool windows = path.find('\\') != std::string::npos || (path.size() >= 2 && path[1] == ':');
    return windows ? win32::hostPathFromWindowsPath(std::string_view(path)) : path;
}

std::string mailDate(std::time_t when) {
    // The names are spelled out because strftime would follow the locale, and mail dates need the
    // English ones.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&when, &tm);
    long offset = tm.tm_gmtoff / 60;
    // The sign is taken before the offset is made positive, as hours and minutes are split from
    // the absolute value: -12600 seconds is -210 minutes, printed as "-0330".
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7],
                  tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  sign, offset / 60, offset % 60);
    return buf;
}

// Appends the file as Base64 lines, reading it in chunks. On false, out may already hold part of
// the file, so the caller has to drop it.
bool appendFile(const std::string& path, std::string& out) {
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string buffer(kReadChunk, '\0');
    mime::Base64LineEncoder encoder;
    bool any = false, ok = true;
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        encoder.Add(std::string_view(buffer.data(), n), out);
        any = any || n > 0;
        // A short read is either the end of the file or an error, and only ferror tells them
        // apart. A directory, which can be opened but not read, ends up here as a failure.
        if (n < buffer.size()) {
            ok = !std::ferror(f);
            break;
        }
    }
    encoder.Finish(out);
    if (any) out += "\r\n";
    std::fclose(f);
    return ok;
}

bool makeFolders(const std::string& path) {
    // Creates each prefix that ends before a '/' or at the end of the path: "/a/b" gives "/a" at i
    // = 2 and "/a/b" at i = 4. Starting at 1 skips the empty prefix before a leading '/'.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST was accepted above even if the name belongs to a plain file, so the final path is
    // checked to be a directory.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes bytes to a new file in the folder; the file's path, or "".
std::string writeNewDraft(const std::string& folder, std::time_t when, const std::string& bytes) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // Drafts made within the same second share a stamp; the first has no suffix and later ones get
    // "-1" up to "-999". When all are taken the result is "".
    for (int n = 0; n < 1000; ++n) {
        std::string path = folder + "/Draft-" + stamp + (n ? "-" + std::to_string(n) : "") + ".eml";
        // O_EXCL makes creation fail on a name already in use, so an existing draft is never
        // overwritten. Only that failure moves on to the next name.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        bool ok = done == bytes.size() && ::fsync(fd) == 0;
        // close comes first in the expression so that the descriptor is released even when the
        // write or fsync failed. A draft that is not completely stored is then removed.
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }
    return {};
}

// The opener with the draft as its one argument; its exit code, -1 when it cannot be started.
int runOpener(const std::string& draft) {
    const char* configured = std::getenv("KV_MAPI_OPENER");
    std::string opener = configured && *configured ? configured : "xdg-open";
    // The pointers refer to opener and draft, which outlive the spawn. The path is one element, so
    // spaces in it do not split it.
    std::vector<char*> argv = {opener.data(), const_cast<char*>(draft.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Blocks until the opener ends; a signal that interrupts the wait only restarts it.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string draftsFolder() {
    std::string folder;
    // A variable set to "" counts as unset. Its value is taken as a Linux path, whereas the
    // default is a Windows path and has to be converted.
    if (const char* d = std::getenv("KV_MAPI_DRAFTS_DIR"); d && *d) {
        folder = d;
    } else {
        std::u16string local = win32::specialFolderPath(win32::CSIDL_LOCAL_APPDATA);
        if (local.empty()) return {};
        folder = win32::hostPathFromWindowsPath(std::u16string_view(local + u"\\Drafts"));
    }
    return !folder.empty() && makeFolders(folder) ? folder : std::string();
}

// Builds headers, note and attachments in that order. Subject and recipients are checked before
// out is touched, but an attachment can still fail later, so out is only meaningful with
// SUCCESS_SUCCESS.
ULONG ComposeDraft(const MapiMessage& m, std::time_t when, std::string& out) {
    std::string subject = text(m.lpszSubject);
    if (mime::hasLineBreakOrNul(subject)) return MAPI_E_FAILURE;
    std::string lists[4];  // by class: originator (unused), To, Cc, Bcc
    for (ULONG i = 0; i < m.nRecipCount && m.lpRecips; ++i) {
        const MapiRecipDesc& r = m.lpRecips[i];
        // The class indexes lists and kFields below, so it must be 1 to 3.
        if (r.ulRecipClass < MAPI_TO || r.ulRecipClass > MAPI_BCC) return MAPI_E_BAD_RECIPTYPE;
        std::string address, name = text(r.lpszName);
        if (!mailAddress(text(r.lpszAddress), address) || mime::hasLineBreakOrNul(name))
            return MAPI_E_INVALID_RECIPS;
        // A name that only repeats the address is dropped. The comparison uses the address without
        // its "SMTP:" prefix.
        std::string entry = name.empty() || name == address
                                ? "<" + address + ">"
                                : mime::displayNamePhrase(name) + " <" + address + ">";
        std::string& list = lists[r.ulRecipClass];
        // Each further recipient goes on a folded line; the leading space marks it as a
        // continuation of the same header.
        if (!list.empty()) list += ",\r\n ";
        list += entry;
    }
    unsigned char random[12];
    std::FILE* urandom = std::fopen("/dev/urandom", "rb");
    bool gotRandom = urandom && std::fread(random, 1, sizeof random, urandom) == sizeof random;
    if (urandom) std::fclose(urandom);
    if (!gotRandom) return MAPI_E_FAILURE;
    // Twelve bytes give 16 Base64 characters without padding. The '_' in the prefix is outside the
    // Base64 alphabet, so no encoded body line can equal the boundary.
    std::string boundary =
        "=_draft_" + mime::Base64Encode(std::string_view(reinterpret_cast<char*>(random), sizeof random));
    for (char& c : boundary)
        if (c == '/' || c == '+') c = '-';

    out.clear();
    out += "X-Unsent: 1\r\n";
    out += "Date: " + mailDate(when) + "\r\n";
    static constexpr const char* kFields[] = {nullptr, "To", "Cc", "Bcc"};
    for (ULONG c = MAPI_TO; c <= MAPI_BCC; ++c)
        if (!lists[c].empty()) out += std::string(kFields[c]) + ": " + lists[c] + "\r\n";
    out += "Subject: " + mime::headerText(subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    std::string note = text(m.lpszNoteText);
    std::string crlf;
    for (std::size_t i = 0; i < note.size(); ++i) {
        // Only a lone LF gains a CR, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and existing CR LF pairs
        // are not doubled.
        if (note[i] == '\n' && (i == 0 || note[i - 1] != '\r')) crlf += '\r';
        crlf += note[i];
    }
    appendBase64Lines(crlf, out);
    for (ULONG i = 0; i < m.nFileCount && m.lpFiles; ++i) {
        const MapiFileDesc& f = m.lpFiles[i];
        std::string path = text(f.lpszPathName);
        // Without a file name the last part of the path is shown, taken before the path is
        // converted for the host.
        std::string name = f.lpszFileName && *f.lpszFileName ? text(f.lpszFileName) : lastComponent(path);
        if (mime::hasLineBreakOrNul(name)) return MAPI_E_FAILURE;
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream; " + mime::fileNameParameter("name", name) + "\r\n";
        out += "Content-Disposition: attachment; " + mime::fileNameParameter("filename", name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        if (!appendFile(hostPath(path), out)) return MAPI_E_ATTACHMENT_NOT_FOUND;
    }
    out += "--" + boundary + "--\r\n";
    return SUCCESS_SUCCESS;
}

ULONG DraftSendMail(LHANDLE, ULONG_PTR, MapiMessage* message, FLAGS flags, ULONG) {
    if (!message) return MAPI_E_FAILURE;
    if (!(flags & MAPI_DIALOG)) return MAPI_E_NOT_SUPPORTED;
    // One time serves both the Date header and the file name, so the two agree.
    std::time_t now = std::time(nullptr);
    std::string bytes;
    if (ULONG r = ComposeDraft(*message, now, bytes); r != SUCCESS_SUCCESS) {
        base::trace("mapi: draft not made (%lu)", static_cast<unsigned long>(r));
        return r;
    }
    std::string folder = draftsFolder();
    std::string path = folder.empty() ? std::string() : writeNewDraft(folder, now, bytes);
    if (path.empty()) {
        base::trace("mapi: the drafts folder cannot be written");
        return MAPI_E_FAILURE;
    }
    int code = runOpener(path);
    // The draft stays in the folder when the opener fails; only the result code reports it.
    if (code != 0) {
        base::trace("mapi: the mail client could not be opened on %s (%d)", path.c_str(), code);
        return MAPI_E_FAILURE;
    }
    return SUCCESS_SUCCESS;
}

void registerDraftProvider() {
    std::vector<win32::BuiltinExport> exports = extendedMapiExports();
    // The cast hides the signature from the compiler, so DraftSendMail must keep matching
    // LPMAPISENDMAIL, the type callers cast the entry back to.
    exports.push_back({"MAPISendMail", 0, reinterpret_cast<void*>(&DraftSendMail)});
    win32::registerBuiltinModule(u"MAPI32.DLL", std::move(exports));
}

}  // namespace platform::mapi
