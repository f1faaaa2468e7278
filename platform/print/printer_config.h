// The spooler's printers: read from $KV_PRINTERS (a Linux path), else from Printers.ini in
// AppData\Local; without that file there is one printer, "Kovrid PDF", with Letter (the default),
// A4 and Legal at 600 dpi, whose Letter page is 5100 x 6600 dots with 4800 x 6120 printable from
// (150, 240).
//
// The file holds one section per printer, in list order; the section name is the printer's name
// (UTF-8, at most 259 bytes kept). Keys, case-insensitive, blanks around names and values ignored:
//   Port=PDF:                 Driver=Kovrid PDF
//   Dpi=600                   dots per inch, both axes; outside 1..2400 the device has no printable area
//   Margins=150,240,150,240   left, top, right, bottom in dots of the portrait page
//   Paper=1,Letter,2159,2794  DMPAPER id, name (at most 63 bytes), width and height in tenths of a
//                             millimetre (1..100000); one key per paper, in order, at most 1024
//   DefaultPaper=1            DMPAPER id of the paper a new job uses (else the first paper)
//   Orientation=portrait      or landscape
//   Copies=1
//   Default=1                 the default printer (the first one so marked)
//   PhotoQuality=92           JPEG quality (92..100) of pictures of 500,000 dots or more; 0: lossless
//   Output=...                folder of the PDF files: a Linux path, or a Windows path through the
//                             drive map; default AppData\Local\Printed
// Lines starting with ';' or '#' are comments. Papers with bad sizes or ids are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::print {

struct PaperConfig {
    int16_t id = 0;
    std::string name;
    int width = 0;  // tenths of a millimetre, portrait
    int height = 0;
};

struct PrinterConfig {
    std::string name;
    std::string port = "PDF:";
    std::string driver = "Kovrid PDF";
    int dpi = 600;
    int margins[4] = {150, 240, 150, 240};
    std::vector<PaperConfig> papers;
    int16_t defaultPaper = 0;  // 0: the first paper
    bool landscape = false;
    int copies = 1;
    bool isDefault = false;
    std::string output;     // "" : the default folder
    int photoQuality = 92;  // JPEG quality of large pictures on the page, 0: lossless always
};

constexpr size_t kMaxPapers = 1024;
constexpr size_t kMaxPrinterName = 259;
constexpr size_t kMaxPaperName = 63;
constexpr int kMaxPaperSize = 100000;

// The printers a configuration text describes (never throws; bad values take their defaults).
std::vector<PrinterConfig> ParsePrinterConfig(std::string_view text);
// The fallback printer when no configuration file exists.
PrinterConfig DefaultPrinterConfig();
// The printers as the spooler sees them now (the file is read at every call).
std::vector<PrinterConfig> LoadPrinterConfigs();
// The index of the default printer, -1 when none is marked (the fallback printer is the default).
int DefaultPrinterIndex(const std::vector<PrinterConfig>& printers);
// The Linux folder a printer's PDF files go to.
std::string OutputFolder(const PrinterConfig& printer);

}  // namespace platform::print
