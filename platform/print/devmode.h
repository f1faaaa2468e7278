// DEVMODE records of the spooler's printers: the default one a printer hands out, the check every
// caller's record passes, the merge of a caller's changes, and the page a record describes.
#pragma once

#include <cstddef>

#include "platform/print/print_types.h"
#include "platform/print/printer_config.h"

namespace platform::print {

// The fields the spooler's driver offers.
constexpr DWORD kDriverFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                                DM_PRINTQUALITY | DM_YRESOLUTION;
// The size of the driver's DEVMODE (no private part).
constexpr size_t kDevModeSize = sizeof(DEVMODEA);

// The printer's settings as a new job starts with them.
void MakeDefaultDevMode(const PrinterConfig& printer, DEVMODEA& out);
// True when `data` holds a DEVMODE that fits in `available` bytes: dmSize covers the fields up to
// dmFields and no more than the public record, and dmSize + dmDriverExtra stays within the block.
bool CheckDevMode(const void* data, size_t available);
// The caller's record merged over the printer's defaults: known fields taken when flagged and valid
// (an unknown paper, orientation or copy count keeps the default).
void MergeDevMode(const PrinterConfig& printer, const DEVMODEA* in, DEVMODEA& out);

// A page of a printer in dots: what GetDeviceCaps answers for it.
struct PageMetrics {
    int dpiX = 0, dpiY = 0;
    int physicalWidth = 0, physicalHeight = 0;
    int offsetX = 0, offsetY = 0;
    int horzRes = 0, vertRes = 0;
    int widthMm = 0, heightMm = 0;
};
// The page of a merged DEVMODE (landscape turns the paper and its margins a quarter turn). A printer
// whose dpi is out of range, or whose margins leave nothing, has no printable area (HORZRES 0).
PageMetrics MetricsOf(const PrinterConfig& printer, const DEVMODEA& devMode);
// The paper entry a DMPAPER id names, else the printer's default paper (null without papers).
const PaperConfig* PaperOf(const PrinterConfig& printer, int paperId);

}  // namespace platform::print
