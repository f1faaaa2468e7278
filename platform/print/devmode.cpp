// DEVMODE records of the spooler's printers.
#include "platform/print/devmode.h"

#include <algorithm>
#include <cstring>

namespace platform::print {

namespace {

// Builds a printer's default DEVMODE, validates and merges a caller's record, and turns the result
// into page measurements. MergeDevMode starts from MakeDefaultDevMode and replaces orientation,
// paper and copy count where the caller's values are acceptable. It relies on the record's own
// dmSize when reading, so a caller's record has to pass CheckDevMode first. MetricsOf takes
// orientation and paper id from the record, while sizes, margins and resolution come from the
// PrinterConfig.
constexpr size_t kMinDevModeSize = offsetof(DEVMODEA, dmFields) + sizeof(DWORD);

// Tenths of a millimetre to dots, rounded to nearest.
int toDots(int tenths, int dpi) {
    // An inch is 254 tenths of a millimetre and 127 is half of that: 2100 at 600 dpi gives 1260127
    // / 254 = 4961 dots.
    return static_cast<int>((static_cast<long long>(tenths) * dpi + 127) / 254);
}

}  // namespace

// Falls back from the requested id to the default paper, then to the first entry. The pointer
// refers into printer.papers and is valid as long as that vector is unchanged.
const PaperConfig* PaperOf(const PrinterConfig& printer, int paperId) {
    for (const auto& p : printer.papers) {
        if (p.id == paperId) return &p;
    }
    for (const auto& p : printer.papers) {
        if (p.id == printer.defaultPaper) return &p;
    }
    return printer.papers.empty() ? nullptr : &printer.papers.front();
}

void MakeDefaultDevMode(const PrinterConfig& printer, DEVMODEA& out) {
    // The zeroed record supplies the terminators of both names, since each copy below stops at
    // least one byte short of its array.
    std::memset(&out, 0, sizeof(out));
    size_t n = std::min<size_t>(printer.name.size(), CCHDEVICENAME - 1);
    // A 31-byte cut never ends inside a UTF-8 sequence.
    while (n > 0 && n < printer.name.size() && (static_cast<unsigned char>(printer.name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out.dmDeviceName, printer.name.data(), n);
    out.dmSpecVersion = DM_SPECVERSION;
    out.dmDriverVersion = 1;
    out.dmSize = sizeof(DEVMODEA);
    out.dmDriverExtra = 0;
    out.dmFields = kDriverFields;
    out.dmOrientation = printer.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    const PaperConfig* paper = PaperOf(printer, printer.defaultPaper);
    if (paper) {
        out.dmPaperSize = paper->id;
        // The field is a signed 16-bit number; capping at 32767 keeps a larger size from turning
        // negative in the cast.
        out.dmPaperWidth = static_cast<SHORT>(std::min(paper->width, 0x7FFF));
        out.dmPaperLength = static_cast<SHORT>(std::min(paper->height, 0x7FFF));
        std::strncpy(reinterpret_cast<char*>(out.dmFormName), paper->name.c_str(), CCHFORMNAME - 1);
    }
    out.dmScale = 100;
    out.dmCopies = static_cast<SHORT>(std::clamp(printer.copies, 1, 9999));
    out.dmPrintQuality = static_cast<SHORT>(printer.dpi);
    out.dmYResolution = static_cast<SHORT>(printer.dpi);
}

bool CheckDevMode(const void* data, size_t available) {
    if (!data || available < kMinDevModeSize) return false;
    DEVMODEA head;
    // Copies just the part known to be present, which also allows an unaligned `data`; the rest of
    // head stays unset and must not be read.
    std::memcpy(&head, data, kMinDevModeSize);
    if (head.dmSize < kMinDevModeSize || head.dmSize > sizeof(DEVMODEA)) return false;
    return static_cast<size_t>(head.dmSize) + head.dmDriverExtra <= available;
}

// `in` and `out` must be different records, because `out` is overwritten with the defaults before
// `in` is read.
void MergeDevMode(const PrinterConfig& printer, const DEVMODEA* in, DEVMODEA& out) {
    MakeDefaultDevMode(printer, out);
    if (!in) return;
    // Only the part the caller's record really has is read.
    DEVMODEA src;
    std::memset(&src, 0, sizeof(src));
    std::memcpy(&src, in, std::min<size_t>(in->dmSize, sizeof(DEVMODEA)));
    // A flag alone is not enough: a field beyond dmSize was not supplied and would read as the
    // zero from memset.
    auto has = [&](size_t end) { return src.dmSize >= end; };
    if ((src.dmFields & DM_ORIENTATION) && has(offsetof(DEVMODEA, dmOrientation) + 2) &&
        (src.dmOrientation == DMORIENT_PORTRAIT || src.dmOrientation == DMORIENT_LANDSCAPE)) {
        out.dmOrientation = src.dmOrientation;
    }
    if ((src.dmFields & DM_PAPERSIZE) && has(offsetof(DEVMODEA, dmPaperSize) + 2)) {
        for (const auto& p : printer.papers) {
            if (p.id == src.dmPaperSize) {
                out.dmPaperSize = p.id;
                out.dmPaperWidth = static_cast<SHORT>(std::min(p.width, 0x7FFF));
                out.dmPaperLength = static_cast<SHORT>(std::min(p.height, 0x7FFF));
                std::memset(out.dmFormName, 0, sizeof(out.dmFormName));
                std::strncpy(reinterpret_cast<char*>(out.dmFormName), p.name.c_str(), CCHFORMNAME - 1);
                break;
            }
        }
    }
    if ((src.dmFields & DM_COPIES) && has(offsetof(DEVMODEA, dmCopies) + 2) && src.dmCopies >= 1 &&
        src.dmCopies <= 9999) {
        out.dmCopies = src.dmCopies;
    }
}

PageMetrics MetricsOf(const PrinterConfig& printer, const DEVMODEA& devMode) {
    PageMetrics m;
    const PaperConfig* paper = PaperOf(printer, devMode.dmPaperSize);
    if (!paper || printer.dpi < 1) return m;
    int dpi = printer.dpi;
    m.dpiX = m.dpiY = dpi;
    int w = toDots(paper->width, dpi), h = toDots(paper->height, dpi);
    int left = printer.margins[0], top = printer.margins[1], right = printer.margins[2],
        bottom = printer.margins[3];
    m.widthMm = (paper->width + 5) / 10;
    m.heightMm = (paper->height + 5) / 10;
    if (devMode.dmOrientation == DMORIENT_LANDSCAPE) {
        std::swap(w, h);
        std::swap(m.widthMm, m.heightMm);
        // The portrait page turned a quarter to the left: its top margin is now on the left.
        int l = top, t = right, r = bottom, b = left;
        // Margins of left 10, top 20, right 30, bottom 40 become left 20, top 30, right 40, bottom
        // 10.
        left = l, top = t, right = r, bottom = b;
    }
    m.physicalWidth = w;
    m.physicalHeight = h;
    // Margins are in dots. When they use up the page, the physical size stays filled in while
    // offsets and printable size remain 0.
    if (static_cast<long long>(left) + right >= w || static_cast<long long>(top) + bottom >= h) return m;
    m.offsetX = left;
    m.offsetY = top;
    m.horzRes = w - left - right;
    m.vertRes = h - top - bottom;
    return m;
}

}  // namespace platform::print
