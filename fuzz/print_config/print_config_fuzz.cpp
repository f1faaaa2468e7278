// Fuzz target: arbitrary bytes as the spooler's printer configuration. Every printer read must keep the
// reader's limits, and its default DEVMODE and page must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/print/devmode.h"
#include "platform/print/printer_config.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::print;
    // The input has no terminating zero, so its length is passed along with it.
    auto printers = ParsePrinterConfig(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& p : printers) {
        Check(!p.name.empty() && p.name.size() <= kMaxPrinterName);
        Check(p.papers.size() <= kMaxPapers);
        // A resolution of 0 is allowed, so code that uses it can't assume a positive value.
        Check(p.dpi >= 0 && p.dpi <= 2400);
        for (const auto& paper : p.papers) {
            Check(paper.id >= 1 && paper.name.size() <= kMaxPaperName);
            Check(paper.width >= 1 && paper.width <= kMaxPaperSize && paper.height >= 1 &&
                  paper.height <= kMaxPaperSize);
        }
        // Left uninitialised on purpose of the checks below: they hold only if every field they
        // read is filled in by the next call.
        DEVMODEA dm;
        MakeDefaultDevMode(p, dm);
        Check(CheckDevMode(&dm, sizeof(dm)));
        // The device name is a fixed array, so a long printer name has to be cut short enough to
        // leave room for its zero.
        Check(std::memchr(dm.dmDeviceName, 0, sizeof(dm.dmDeviceName)) != nullptr);
        for (SHORT orientation : {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE}) {
            dm.dmOrientation = orientation;
            PageMetrics m = MetricsOf(p, dm);
            Check(m.horzRes >= 0 && m.vertRes >= 0);
            // A width of 0 stands for a page with nothing printable, where the offsets aren't
            // compared. Otherwise offset plus printable size must fit: with a physical width of
            // 5000 and an offset of 100, horzRes may be 4900 at most.
            Check(m.horzRes == 0 ||
                  (m.offsetX + m.horzRes <= m.physicalWidth && m.offsetY + m.vertRes <= m.physicalHeight));
        }
    }
    return 0;
}
