// Profile files: a line model parsed from the whole file at every call, changed and written back whole.
#include "platform/win32/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "platform/win32/strings.h"

namespace platform::win32 {

namespace {

// Reads and writes INI-style profile files for the Windows profile calls and keeps no file content
// between calls. profilePath maps the file name, load turns the bytes into a Document of lines,
// and findSection, sectionEnd and findKey give indexes into that list. Readers copy names or
// values out through copyList and copyValue. A write changes the list, serializes it and replaces
// the file, holding a lock on the folder from before the load until after the replacement. The
// narrow forms convert their text to UTF-16 and call the wide ones.
constexpr size_t kMaxFileBytes = 64u << 20;

enum class Kind { Other, Section, Key };

// One line of the file. Only `raw` is written back, so lines that a change does not touch keep
// their spelling, blanks and comments; the other fields serve searching and reading.
struct Line {
    Kind kind = Kind::Other;
    std::u16string raw;    // as in the file, without the line end
    std::u16string name;   // section or key name, trimmed
    std::u16string exact;  // key name with the blanks it ends with (what a key given with them matches)
    std::u16string value;  // key value, trimmed, quotes not yet removed
};

enum class Encoding { Utf8, Utf8Bom, Utf16 };

struct Document {
    std::vector<Line> lines;
    Encoding encoding = Encoding::Utf8;
    // False for a missing file, which writeWhole then creates with its own default mode.
    bool exists = false;
};

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

std::u16string trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return std::u16string(s.substr(b, e - b));
}

bool sameName(const std::u16string& a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (toLowerChar(a[i]) != toLowerChar(b[i])) return false;
    }
    return true;
}

// The line "Size = 5" becomes a key with name "Size", exact "Size " and value "5". A line without
// '=' is a key with an empty value. Blank lines, lines that start with ';' and lines with nothing
// before '=' stay Other: they are kept in the file but not found by a search.
Line parseLine(std::u16string raw) {
    Line l;
    std::u16string t = trim(raw);
    if (!t.empty() && t[0] == u'[') {
        // For "[ab]" the bracket is at 3, so two characters from position 1 are taken. Without a
        // closing bracket the rest of the line is the name; text after the bracket is ignored.
        size_t close = t.find(u']');
        l.kind = Kind::Section;
        l.name = trim(std::u16string_view(t).substr(
            1, close == std::u16string::npos ? std::u16string::npos : close - 1));
    } else if (!t.empty() && t[0] != u';') {
        l.kind = Kind::Key;
        size_t eq = t.find(u'=');
        l.name = trim(std::u16string_view(t).substr(0, eq));
        l.exact = std::u16string(std::u16string_view(t).substr(0, eq));
        if (eq != std::u16string::npos) l.value = trim(std::u16string_view(t).substr(eq + 1));
        if (l.name.empty() && eq != std::u16string::npos) l.kind = Kind::Other;
    }
    l.raw = std::move(raw);
    return l;
}

void parseText(const std::u16string& text, Document& doc) {
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        // A NUL ends a line as CR and LF do, so it can never be part of a value.
        while (j < text.size() && text[j] != u'\r' && text[j] != u'\n' && text[j] != 0) ++j;
        doc.lines.push_back(parseLine(text.substr(i, j - i)));
        // CR LF is one line end. Taken as two, it would add a blank line after each line whenever
        // the file is rewritten.
        if (j < text.size() && text[j] == u'\r' && j + 1 < text.size() && text[j + 1] == u'\n') ++j;
        i = j + 1;
    }
}

// Windows folder for bare names; otherwise the path as the program gave it.
bool profilePath(LPCWSTR fileName, std::string& linux) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::u16string name(fileName);
    // "app.ini" becomes "C:\Windows\app.ini", while "C:app.ini" names a drive and is passed on as
    // it stands.
    if (name.find_first_of(u"\\/") == std::u16string::npos && !(name.size() >= 2 && name[1] == u':')) {
        name = u"C:\\Windows\\" + name;
    }
    DWORD e = toLinuxPath(name, linux);
    if (e != ERROR_SUCCESS) {
        SetLastError(e);
        return false;
    }
    return true;
}

bool load(const std::string& path, Document& doc) {
    doc = Document{};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as an empty profile: reads fall back to defaults and the first write
    // creates it. Other errors return false, which stops a write from replacing a file that could
    // not be opened.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
    std::string bytes;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > kMaxFileBytes) break;
    }
    ::close(fd);
    doc.exists = true;
    std::u16string text;
    // The bytes FF FE mark little-endian UTF-16, where 41 00 gives 0x0041. The encoding is
    // remembered so that serialize writes the same form back.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        doc.encoding = Encoding::Utf16;
        text.resize((bytes.size() - 2) / 2);
        for (size_t k = 0; k < text.size(); ++k) {
            text[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * k]) |
                                            (static_cast<unsigned char>(bytes[3 + 2 * k]) << 8));
        }
    } else {
        size_t skip = 0;
        if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            doc.encoding = Encoding::Utf8Bom;
            skip = 3;
        }
        text = platform::base::toUtf16(std::string_view(bytes).substr(skip));
    }
    parseText(text, doc);
    return true;
}

// Index of the first section line with that name, or npos.
size_t findSection(const Document& doc, std::u16string_view section) {
    // When a section name occurs twice, reads and writes both use the first one; the keys of the
    // second are not merged in.
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == Kind::Section && sameName(doc.lines[i].name, section)) return i;
    }
    return std::string::npos;
}

// One past the last line of the section that starts at `start`.
size_t sectionEnd(const Document& doc, size_t start) {
    size_t i = start + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != Kind::Section) ++i;
    return i;
}

// A key given with blanks at its end ("VideoDevice ") is another name than the same key without them; it
// matches the lines written with those blanks, so what is written under such a key is read back.
size_t findKey(const Document& doc, size_t start, std::u16string_view key) {
    size_t end = sectionEnd(doc, start);
    // Leading blanks are dropped because parseLine leaves none in `exact`. The key "Dev " matches
    // the line "Dev =1" but not "Dev=1", while "Dev" matches both. Among several matches the first
    // line wins.
    bool exact = !key.empty() && isBlank(key.back());
    while (exact && !key.empty() && isBlank(key.front())) key.remove_prefix(1);
    for (size_t i = start + 1; i < end; ++i) {
        const Line& l = doc.lines[i];
        if (l.kind == Kind::Key && sameName(exact ? l.exact : l.name, key)) return i;
    }
    return std::string::npos;
}

// Values arrive trimmed, so quotes are the way to keep blanks at the ends of a value. One matching
// pair is removed, and a lone quote stays because two characters are required.
std::u16string unquote(const std::u16string& v) {
    if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0])
        return v.substr(1, v.size() - 2);
    return v;
}

// Cuts what does not fit: "hello" with size 4 gives "hel" and returns 3, which is size - 1. The
// result does not count the terminator.
DWORD copyValue(const std::u16string& s, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(buffer, s.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Names, each terminated, plus a final terminator; cut lists end in two terminators (size - 2).
DWORD copyList(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    // With one unit there is no room for two terminators, and size - 2 below would wrap around.
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    size_t at = 0;
    for (const auto& n : names) {
        // One unit is kept free for the final terminator. With "ab", "cd" and size 6, "ab" takes 3
        // units; "cd" would need 3 more, and 6 > 5. So one unit of it is copied, two terminators
        // follow and the result is 4. Size 7 holds both names and returns 6.
        if (at + n.size() + 1 > size - 1) {
            size_t room = at + 2 <= size ? size - 2 - at : 0;
            if (room) std::memcpy(buffer + at, n.data(), room * sizeof(WCHAR));
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::memcpy(buffer + at, n.data(), n.size() * sizeof(WCHAR));
        at += n.size();
        buffer[at++] = 0;
    }
    // After the loop `at` is at most size - 1, so this write fits. An empty list writes just this
    // terminator and returns 0.
    buffer[at] = 0;
    return static_cast<DWORD>(at);
}

// Each line ends in CR LF, the last one too, whatever ended it in the file before. A change must
// be made in `raw` to reach the file.
std::string serialize(const Document& doc) {
    std::u16string text;
    for (const Line& l : doc.lines) {
        text += l.raw;
        text += u"\r\n";
    }
    if (doc.encoding == Encoding::Utf16) {
        std::string out = "\xFF\xFE";
        for (char16_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
        return out;
    }
    std::string out = doc.encoding == Encoding::Utf8Bom ? "\xEF\xBB\xBF" : "";
    return out + platform::base::toUtf8(text);
}

// Writes a temporary file and renames it over the old one. The rename replaces the name in one
// step, so readers, which take no lock, find either the old content or the new. fsync comes first
// so that after a crash the name does not lead to data that was never stored.
bool writeWhole(const std::string& path, const std::string& bytes, bool existed) {
    static std::atomic<unsigned> counter{0};
    std::string folder = path.substr(0, path.rfind('/'));
    std::string base = path.substr(path.rfind('/') + 1);
    // The rename puts a new file in place of the old one, so the old permission bits have to be
    // carried over. A new file is open to its owner only.
    mode_t mode = 0600;
    struct stat st;
    if (existed && ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // The temporary file must be in the same folder, because rename does not work across file
    // systems. The pid keeps processes apart and the counter keeps calls within one process apart.
    std::string tmp =
        folder + "/." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    // The umask can take bits away from the mode given here, which is why fchmod sets them again
    // afterwards.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        // With O_CREAT a missing file is no error, so ENOENT points to a missing folder.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
        return false;
    }
    ::fchmod(fd, mode);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetLastError(n < 0 ? errorFromErrno(errno) : ERROR_DISK_FULL);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        SetLastError(errorFromErrno(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Null counts as having no line break, since key and value may be null in a delete.
bool hasLineBreak(LPCWSTR s) {
    for (; s && *s; ++s) {
        if (*s == u'\r' || *s == u'\n') return true;
    }
    return false;
}

std::u16string wideOf(LPCSTR s) {
    return s ? platform::base::toUtf16(s) : std::u16string();
}

// The narrow form of a wide result, cut without splitting a UTF-8 sequence; lists keep their terminators.
DWORD narrowOut(const WCHAR* wide, DWORD count, bool list, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::string s = platform::base::toUtf8(std::u16string_view(wide, count));
    if (!list) {
        size_t n = s.size();
        // If the first byte left out continues a sequence, the cut moves back to the start of that
        // sequence. The bytes 61 C3 A9 with size 3 would be cut at 2; A9 is a continuation, so the
        // cut moves to 1 and only 61 is copied.
        if (n > size - 1) {
            n = size - 1;
            while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        }
        std::memcpy(buffer, s.data(), n);
        buffer[n] = 0;
        return static_cast<DWORD>(n);
    }
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    if (n + 1 < size) buffer[n + 1] = 0;
    return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName) {
    std::string path;
    Document doc;
    // On failure the document stays empty, so the list queries below return an empty list and a
    // key query gives the default.
    bool ok = profilePath(fileName, path) && load(path, doc);
    if (!section) {
        std::vector<std::u16string> names;
        for (const Line& l : doc.lines) {
            if (l.kind == Kind::Section) names.push_back(l.name);
        }
        return copyList(names, buffer, size);
    }
    size_t s = ok ? findSection(doc, section) : std::string::npos;
    if (!key) {
        std::vector<std::u16string> names;
        if (s != std::string::npos) {
            size_t end = sectionEnd(doc, s);
            for (size_t i = s + 1; i < end; ++i) {
                if (doc.lines[i].kind == Kind::Key) names.push_back(doc.lines[i].name);
            }
        }
        return copyList(names, buffer, size);
    }
    size_t k = s == std::string::npos ? std::string::npos : findKey(doc, s, key);
    if (k == std::string::npos) {
        std::u16string def = defaultValue ? std::u16string(defaultValue) : std::u16string();
        while (!def.empty() && def.back() == u' ') def.pop_back();
        SetLastError(ERROR_FILE_NOT_FOUND);
        return copyValue(def, buffer, size);
    }
    // Set explicitly so that a caller can tell an empty stored value from an empty default: both
    // return 0.
    SetLastError(ERROR_SUCCESS);
    return copyValue(unquote(doc.lines[k].value), buffer, size);
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
    std::u16string s = wideOf(section), k = wideOf(key), d = wideOf(defaultValue), f = wideOf(fileName);
    std::u16string out(size ? size : 1, u'\0');
    // Wide units never outnumber UTF-8 bytes, so the wide result holds all that can fit.
    DWORD n = GetPrivateProfileStringW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                       defaultValue ? d.c_str() : nullptr, out.data(), size,
                                       fileName ? f.c_str() : nullptr);
    return narrowOut(out.data(), n, !section || !key, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    WCHAR buf[1024];
    DWORD n = GetPrivateProfileStringW(section, key, u"", buf, 1024, fileName);
    // An empty value gives the default just as a missing key does. A value that does not start
    // with a number, such as "abc", gives 0; "12px" gives 12, and "-5" gives 0xFFFFFFFB as a UINT.
    if (n == 0) return static_cast<UINT>(defaultValue);
    size_t i = 0;
    bool negative = false;
    if (buf[i] == u'-' || buf[i] == u'+') negative = buf[i++] == u'-';
    int64_t v = 0;
    while (i < n && buf[i] >= u'0' && buf[i] <= u'9') {
        v = v * 10 + (buf[i++] - u'0');
        if (v > 0xFFFFFFFFLL) v = 0xFFFFFFFFLL;  // saturates instead of overflowing
    }
    return static_cast<UINT>(negative ? -v : v);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    std::u16string s = wideOf(section), k = wideOf(key), f = wideOf(fileName);
    return GetPrivateProfileIntW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, defaultValue,
                                 fileName ? f.c_str() : nullptr);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    if (!section) return key || value ? FALSE : TRUE;  // all null: flush, nothing is cached
    // Such text would be read back differently: key "a=b" with value "c" becomes the line "a=b=c",
    // which parses as key "a" with value "b=c". A line break would start a new line, and ']' would
    // end the section name early.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
        (key && std::u16string_view(key).find(u'=') != std::u16string_view::npos) ||
        std::u16string_view(section).find(u']') != std::u16string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    if (!profilePath(fileName, path)) return FALSE;
    std::string folder = path.substr(0, path.rfind('/'));
    // The lock is on the folder because the rename replaces the file itself: a writer waiting on
    // the old file would hold a lock that no longer protects the new one. Closing the descriptor
    // releases it.
    int lockFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Loaded only after the lock is requested; two writers starting from the same old content
    // would otherwise undo each other's change.
    Document doc;
    bool ok = load(path, doc);
    if (ok) {
        size_t s = findSection(doc, section);
        // Deleting a section or key that is not there succeeds without writing, so it does not
        // create a missing file either.
        bool changed = true;
        if (!key) {
            if (s != std::string::npos)
                doc.lines.erase(doc.lines.begin() + s, doc.lines.begin() + sectionEnd(doc, s));
            else
                changed = false;
        } else if (!value) {
            size_t k = s == std::string::npos ? std::string::npos : findKey(doc, s, key);
            if (k != std::string::npos)
                doc.lines.erase(doc.lines.begin() + k);
            else
                changed = false;
        } else {
            Line line = parseLine(std::u16string(key) + u"=" + value);
            if (s == std::string::npos) {
                doc.lines.push_back(parseLine(u"[" + std::u16string(section) + u"]"));
                doc.lines.push_back(std::move(line));
            } else if (size_t k = findKey(doc, s, key); k != std::string::npos) {
                // A key given with its trailing blanks keeps them, so that it is found again.
                std::u16string_view given(key);
                // The file's own spelling of the name is kept: writing 7 under "SIZE" over the
                // line "Size = 5" gives "Size=7".
                const std::u16string& name =
                    !given.empty() && isBlank(given.back()) ? doc.lines[k].exact : doc.lines[k].name;
                line = parseLine(name + u"=" + value);
                doc.lines[k] = std::move(line);
            } else {
                size_t end = sectionEnd(doc, s);
                // The new key goes after the last key of the section, so blank lines and comments
                // at its end stay behind it. With the header at 0, a key at 1 and a blank line at
                // 2, it is inserted at 2. A section without keys gets it right after the header.
                size_t at = s + 1;
                for (size_t i = s + 1; i < end; ++i) {
                    if (doc.lines[i].kind == Kind::Key) at = i + 1;
                }
                doc.lines.insert(doc.lines.begin() + at, std::move(line));
            }
        }
        if (changed) ok = writeWhole(path, serialize(doc), doc.exists);
    } else {
        // A missing file does not come here, as load accepts it; the file exists or its path could
        // not be opened for another reason.
        SetLastError(ERROR_ACCESS_DENIED);
    }
    ::close(lockFd);
    return ok ? TRUE : FALSE;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    std::u16string s = wideOf(section), k = wideOf(key), v = wideOf(value), f = wideOf(fileName);
    return WritePrivateProfileStringW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                      value ? v.c_str() : nullptr, fileName ? f.c_str() : nullptr);
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    std::string path;
    Document doc;
    std::vector<std::u16string> lines;
    if (section && profilePath(fileName, path) && load(path, doc)) {
        size_t s = findSection(doc, section);
        if (s != std::string::npos) {
            size_t end = sectionEnd(doc, s);
            for (size_t i = s + 1; i < end; ++i) {
                // Taken from `raw`, so entries are whole "key=value" lines and keep the quotes
                // that GetPrivateProfileStringW would remove.
                if (doc.lines[i].kind == Kind::Key) lines.push_back(trim(doc.lines[i].raw));
            }
        }
    }
    return copyList(lines, buffer, size);
}

DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size) {
    // Given as a bare name, so profilePath places it in the Windows folder.
    return GetPrivateProfileStringW(section, key, defaultValue, buffer, size, u"win.ini");
}
BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    return WritePrivateProfileStringW(section, key, value, u"win.ini");
}

}  // namespace platform::win32
