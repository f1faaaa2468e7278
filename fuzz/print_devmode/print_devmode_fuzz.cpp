// Fuzz target: a caller's DEVMODE from untrusted bytes. A record the check passes is merged over a
// printer's defaults without reading past its block, and gives a sound page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/print/devmode.h"
#include "platform/print/printer_config.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::print;
    // An exact copy, so that a read past the block is caught.
    std::vector<uint8_t> block(data, data + size);
    if (!CheckDevMode(block.data(), block.size())) return 0;
    static const PrinterConfig printer = DefaultPrinterConfig();
    // The merge reads dmSize bytes at most; the record is aligned for it.
    std::vector<DEVMODEA> aligned(1);
    std::memcpy(aligned.data(), block.data(), std::min(block.size(), sizeof(DEVMODEA)));
    Check(aligned[0].dmSize <= block.size());
    DEVMODEA merged;
    MergeDevMode(printer, aligned.data(), merged);
    Check(merged.dmOrientation == DMORIENT_PORTRAIT || merged.dmOrientation == DMORIENT_LANDSCAPE);
    Check(merged.dmCopies >= 1);
    Check(PaperOf(printer, merged.dmPaperSize) != nullptr);
    PageMetrics m = MetricsOf(printer, merged);
    Check(m.horzRes > 0 && m.vertRes > 0);
    return 0;
}
