// The spooler's configuration file.
#include "platform/print/printer_config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/print/print_types.h"
#include "platform/win32/folders.h"
#include "platform/win32/paths.h"
#include "platform/win32/strings.h"

namespace platform::print {

namespace {

// Turns the printer text into PrinterConfig records and picks the text to read. LoadPrinterConfigs
// chooses between the environment's file, the Printers.ini file and the built-in printer;
// ParsePrinterConfig walks the text line by line and passes the keys under an accepted section to
// applyKey, which checks and stores them. While parsing, names and values are views into the
// caller's text and become strings when stored, so the text must outlive the parse. Nothing is
// cached between calls.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool sameKey(std::string_view a, std::string_view b) {
    // Folds ASCII letters alone; bytes of accented UTF-8 letters must match exactly.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A decimal integer filling the whole text, within [lo, hi].
bool parseInt(std::string_view s, long lo, long hi, long& out) {
    s = trim(s);
    long v = 0;
    // from_chars stops at the first character that is no digit, so the check of `p` rejects
    // "600dpi", and a number too large for long sets `ec`. On failure `out` keeps its old value,
    // which callers rely on to keep a default.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Cut to at most `max` bytes, never inside a UTF-8 sequence.
std::string cutUtf8(std::string_view s, size_t max) {
    // Past this test s[max] exists, so the loop below may look at it. With max 63 and a two-byte
    // character at bytes 62 and 63, s[63] is a continuation byte, n drops to 62 and the whole
    // character goes.
    if (s.size() <= max) return std::string(s);
    // Back to the start of the character cut at `max`: at most three continuation bytes (longer runs are
    // no UTF-8, and cutting them all could leave nothing).
    size_t n = max;
    while (n > 0 && max - n < 3 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n));
}

std::vector<std::string_view> split(std::string_view s, char sep, size_t maxParts) {
    std::vector<std::string_view> parts;
    // The last part keeps any separators left over. Empty text gives one empty part, not none.
    while (parts.size() + 1 < maxParts) {
        size_t p = s.find(sep);
        if (p == std::string_view::npos) break;
        parts.push_back(trim(s.substr(0, p)));
        s.remove_prefix(p + 1);
    }
    parts.push_back(trim(s));
    return parts;
}

void applyKey(PrinterConfig& p, std::string_view key, std::string_view value) {
    long v = 0;
    if (sameKey(key, "port")) {
        p.port = cutUtf8(value, kMaxPrinterName);
    } else if (sameKey(key, "driver")) {
        p.driver = cutUtf8(value, kMaxPrinterName);
    } else if (sameKey(key, "dpi")) {
        // Out of range: a device without a printable area (HORZRES 0).
        p.dpi = parseInt(value, 1, 2400, v) ? static_cast<int>(v) : 0;
    } else if (sameKey(key, "margins")) {
        // Asking for up to five parts lets "1,2,3,4,5" show up as five and fail the count test.
        // The numbers go to `m` first, so one bad value leaves all four margins as they were.
        auto parts = split(value, ',', 5);
        long m[4];
        if (parts.size() == 4 && parseInt(parts[0], 0, 1000000, m[0]) &&
            parseInt(parts[1], 0, 1000000, m[1]) && parseInt(parts[2], 0, 1000000, m[2]) &&
            parseInt(parts[3], 0, 1000000, m[3])) {
            for (int i = 0; i < 4; ++i) p.margins[i] = static_cast<int>(m[i]);
        }
    } else if (sameKey(key, "paper")) {
        if (p.papers.size() >= kMaxPapers) return;
        // id, name, width, height; the name may hold commas, so the sizes are read from the end.
        size_t first = value.find(',');
        // For "1,Letter, small,2159,2794" the last two commas bound the width and the first ends
        // the id, which leaves "Letter, small" as the name. With "1,Letter,2159" `middle` falls on
        // the first comma and the line is dropped.
        size_t last = value.rfind(',');
        size_t middle =
            last == std::string_view::npos || last == 0 ? std::string_view::npos : value.rfind(',', last - 1);
        if (first == std::string_view::npos || middle == std::string_view::npos || middle <= first) return;
        long id = 0, w = 0, h = 0;
        std::string_view name = trim(value.substr(first + 1, middle - first - 1));
        if (!parseInt(value.substr(0, first), 1, 0x7FFF, id) ||
            !parseInt(value.substr(middle + 1, last - middle - 1), 1, kMaxPaperSize, w) ||
            !parseInt(value.substr(last + 1), 1, kMaxPaperSize, h)) {
            return;
        }
        PaperConfig paper;
        paper.id = static_cast<int16_t>(id);
        // The limit of 63 bytes leaves room for a terminator in the 64-byte DC_PAPERNAMES entry.
        paper.name = cutUtf8(name, kMaxPaperName);
        paper.width = static_cast<int>(w);
        paper.height = static_cast<int>(h);
        p.papers.push_back(std::move(paper));
    } else if (sameKey(key, "defaultpaper")) {
        // The id is not compared with the paper list here, as Paper keys may still follow.
        if (parseInt(value, 1, 0x7FFF, v)) p.defaultPaper = static_cast<int16_t>(v);
    } else if (sameKey(key, "orientation")) {
        p.landscape = sameKey(value, "landscape");
    } else if (sameKey(key, "copies")) {
        p.copies = parseInt(value, 1, 9999, v) ? static_cast<int>(v) : 1;
    } else if (sameKey(key, "default")) {
        p.isDefault = parseInt(value, 0, 1, v) && v == 1;
    } else if (sameKey(key, "photoquality")) {
        // JPEG below 92 would show; 0 keeps every picture lossless.
        if (parseInt(value, 0, 100, v)) p.photoQuality = v == 0 ? 0 : std::max(92, static_cast<int>(v));
    } else if (sameKey(key, "output")) {
        p.output = std::string(value);
    }
}

std::string linuxFolderOf(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return win32::hostPathFromWindowsPath(std::string_view(path));
}

}  // namespace

std::vector<PrinterConfig> ParsePrinterConfig(std::string_view text) {
    std::vector<PrinterConfig> printers;
    // Skip a UTF-8 byte order mark; otherwise the first line would not begin with '[' and its
    // section would be missed.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        text.remove_prefix(3);
    }
    // Points into `printers`, whose elements may move on push_back, so it is set again after each
    // one. While null, key lines are skipped.
    PrinterConfig* current = nullptr;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name.
            std::string_view name =
                trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            // Cleared before the name is checked, so the keys of a rejected section do not land in
            // the printer before it.
            current = nullptr;
            if (name.empty() || name.find('\0') != std::string_view::npos) continue;
            PrinterConfig p;
            p.name = cutUtf8(name, kMaxPrinterName);
            bool taken = false;
            // Compares the names after cutting: two that differ only past byte 259 count as one.
            for (const auto& q : printers) taken = taken || sameKey(q.name, p.name);
            if (taken) continue;  // a second section of one name is ignored
            printers.push_back(std::move(p));
            current = &printers.back();
            continue;
        }
        if (!current) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // Splits at the first '=', so a value such as an output path may contain more of them.
        applyKey(*current, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return printers;
}

PrinterConfig DefaultPrinterConfig() {
    PrinterConfig p;
    p.name = "Kovrid PDF";
    p.papers = {{DMPAPER_LETTER, "Letter", 2159, 2794},
                {DMPAPER_A4, "A4", 2100, 2970},
                {DMPAPER_LEGAL, "Legal", 2159, 3556}};
    p.defaultPaper = DMPAPER_LETTER;
    p.isDefault = true;
    return p;
}

std::vector<PrinterConfig> LoadPrinterConfigs() {
    std::string path;
    // An empty variable counts as unset.
    if (const char* env = std::getenv("KV_PRINTERS"); env && *env) {
        path = env;
    } else {
        std::u16string local = win32::specialFolderPath(win32::CSIDL_LOCAL_APPDATA);
        if (local.empty()) return {DefaultPrinterConfig()};
        path = win32::hostPathFromWindowsPath(local + u"\\Printers.ini");
        std::ifstream probe(path, std::ios::binary);
        if (!probe) return {DefaultPrinterConfig()};
    }
    std::ifstream in(path, std::ios::binary);
    // A file named by KV_PRINTERS that cannot be opened gives an empty list, not the built-in
    // printer.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePrinterConfig(text.str());
}

int DefaultPrinterIndex(const std::vector<PrinterConfig>& printers) {
    for (size_t i = 0; i < printers.size(); ++i) {
        if (printers[i].isDefault) return static_cast<int>(i);
    }
    return -1;
}

std::string OutputFolder(const PrinterConfig& printer) {
    if (!printer.output.empty()) return linuxFolderOf(printer.output);
    std::u16string local = win32::specialFolderPath(win32::CSIDL_LOCAL_APPDATA);
    // An empty result means that no folder is known.
    if (local.empty()) return {};
    return win32::hostPathFromWindowsPath(local + u"\\Printed");
}

}  // namespace platform::print
