// The spooler: its configuration, DEVMODE checks, the enumeration and capability protocols, printer
// contexts and the PDF documents they write (read back with pdfinfo and pdfimages).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/print/devmode.h"
#include "platform/print/print.h"
#include "platform/print/printer_config.h"
#include "platform/print/properties_dialog.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/error.h"
#include "platform/win32/memory.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::print;
namespace g = platform::gdi;
using platform::win32::GetLastError;

// These tests run the print API against a temporary printer configuration that the fixture writes
// and names in KV_PRINTERS. A test that calls Use again swaps the printers for its later calls.
// Parsing, page metrics and the DEVMODE size check are tested by direct calls, without the
// fixture. Document tests go from CreateDCA through StartDocW and pages to EndDoc, then look in
// the temporary out folder for what is left. The last part drives the modal properties dialog
// through steps that run while its loop waits.
class Spooler : public ::testing::Test {
  protected:
    // Office names no dpi or margins, so it shows the defaults, while Photo Printer sets both and
    // has A4 alone. Paper sizes are tenths of a millimetre: 2159 by 2794 is 8.5 by 11 inches.
    void SetUp() override {
        Use("[Office]\nOutput=" + dir_.path() +
            "/out\n"
            "Paper=1,Letter,2159,2794\nPaper=9,A4,2100,2970\nDefault=1\n"
            "[Photo Printer]\nDpi=300\nMargins=0,0,0,0\nPaper=9,A4,2100,2970\n");
    }
    void TearDown() override { ::unsetenv("KV_PRINTERS"); }
    // The last argument of setenv allows overwriting, which lets a test replace the configuration
    // SetUp installed. setenv copies the path, so the temporary string may go afterwards.
    void Use(const std::string& config) {
        ::setenv("KV_PRINTERS", dir_.write("printers.ini", config).c_str(), 1);
    }
    // A missing folder counts as no output, since a job that never wrote may not have created it.
    // Directory order is unspecified, so compare the whole list only when at most one file is
    // expected.
    std::vector<std::string> Outputs() const {
        std::vector<std::string> names;
        if (fs::is_directory(dir_ / "out")) {
            for (const auto& e : fs::directory_iterator(dir_ / "out"))
                names.push_back(e.path().filename().string());
        }
        return names;
    }
    // Built before SetUp runs, because the configuration text needs its path.
    kv::testing::TempFolder dir_{"print"};
};

TEST(PrinterConfig, ValuesAndHostileEntries) {
    // Ids cycle through 1 to 100 while the names P0 to P9999 all differ.
    std::string many = "[Many]\n";
    for (int i = 0; i < 10000; ++i)
        many += "Paper=" + std::to_string(i % 100 + 1) + ",P" + std::to_string(i) + ",100,100\n";
    // papers and dpi describe the first printer only. In the row of bad ids the one survivor is id
    // 5: the size is taken from the last two fields, so the extra comma belongs to the name.
    struct Case {
        const char* what;
        std::string text;
        size_t printers;
        size_t papers;  // of the first printer
        int dpi;
    } cases[] = {
        {"defaults", "[A]\nPaper=1,Letter,2159,2794\n", 1, 1, 600},
        {"no papers", "[A]\nDpi=300\n", 1, 0, 300},
        {"sizes 0 and 10^9 dropped",
         "[A]\nPaper=1,Zero,0,2794\nPaper=2,Huge,1000000000,10\nPaper=3,Ok,10,10\n", 1, 1, 600},
        {"bad ids and fields dropped",
         "[A]\nPaper=0,Z,10,10\nPaper=x,Y,10,10\nPaper=4,N\nPaper=5,Comma, name,10,10\n", 1, 1, 600},
        {"10,000 papers capped", many, 1, kMaxPapers, 600},
        {"dpi 0 and 10^6: no printable area", "[A]\nDpi=0\n[B]\nDpi=1000000\n", 2, 0, 0},
        {"second section of a name ignored", "[A]\n[a]\n[B]\n", 2, 0, 600},
        {"keys outside a section, comments", "Dpi=5\n; x\n# y\n[A]\n", 1, 0, 600},
        {"empty", "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto printers = ParsePrinterConfig(c.text);
        ASSERT_EQ(printers.size(), c.printers);
        // With no printers there is no first element to look at.
        if (c.printers == 0) continue;
        EXPECT_EQ(printers[0].papers.size(), c.papers);
        EXPECT_EQ(printers[0].dpi, c.dpi);
    }
    // One input covers two rules: a 5000-byte section name is cut to kMaxPrinterName, and a paper
    // name keeps its comma.
    auto named = ParsePrinterConfig("[" + std::string(5000, 'n') + "]\nPaper=1,Comma, name,10,20\n");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name.size(), kMaxPrinterName);
    ASSERT_EQ(named[0].papers.size(), 1u);
    EXPECT_EQ(named[0].papers[0].name, "Comma, name");
    EXPECT_EQ(named[0].papers[0].height, 20);
    // A long name is cut at a character's start; a long run of bytes that are no UTF-8 is cut near the
    // limit, never to nothing.
    const auto accented = ParsePrinterConfig("[" + std::string(258, 'n') + "\xC3\xA9tail]\n");
    ASSERT_EQ(accented.size(), 1u);
    // C3 A9 is a single two-byte character right after the 258 letters. Keeping only C3 would
    // leave broken UTF-8, so the whole character goes.
    EXPECT_EQ(accented[0].name, std::string(258, 'n'));
    const auto broken = ParsePrinterConfig("[" + std::string(400, '\x88') + "]\n");
    ASSERT_EQ(broken.size(), 1u);
    // 0x88 is a continuation byte, so stepping back never meets a character's start. Three bytes
    // is the furthest a valid UTF-8 character could require, hence the lower bound.
    EXPECT_GE(broken[0].name.size(), kMaxPrinterName - 3);
    EXPECT_LE(broken[0].name.size(), kMaxPrinterName);
    // The index counts from 0, so Default=1 under the second section gives 1. Without any default
    // the answer is -1, not the first printer.
    EXPECT_EQ(DefaultPrinterIndex(ParsePrinterConfig("[A]\n[B]\nDefault=1\n")), 1);
    EXPECT_EQ(DefaultPrinterIndex(ParsePrinterConfig("[A]\n[B]\n")), -1);
}

// At 600 dpi, 8.5 by 11 inches is 5100 by 6600 dots. The offsets of 150 and 240 apply on both
// sides: 5100 - 2 * 150 = 4800 and 6600 - 2 * 240 = 6120.
TEST(PrinterConfig, FallbackLetterPage) {
    PrinterConfig p = DefaultPrinterConfig();
    ASSERT_EQ(p.papers.size(), 3u);
    DEVMODEA dm;
    MakeDefaultDevMode(p, dm);
    PageMetrics m = MetricsOf(p, dm);
    EXPECT_EQ(m.physicalWidth, 5100);
    EXPECT_EQ(m.physicalHeight, 6600);
    EXPECT_EQ(m.horzRes, 4800);
    EXPECT_EQ(m.vertRes, 6120);
    EXPECT_EQ(m.offsetX, 150);
    EXPECT_EQ(m.offsetY, 240);
    // Landscape swaps the margins along with the paper: the width becomes 6600, the horizontal
    // offset 240, and 6600 - 2 * 240 = 6120 remains printable.
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    m = MetricsOf(p, dm);
    EXPECT_EQ(m.physicalWidth, 6600);
    EXPECT_EQ(m.horzRes, 6120);
    EXPECT_EQ(m.offsetX, 240);
}

// dmSize may not exceed the known record or be too short, and dmSize plus dmDriverExtra must fit
// the block. With a 156-byte record, 100 + 56 just fits and 100 + 57 does not. The 0xFFFF row
// needs a sum wider than 16 bits: 156 + 65535 would wrap to 155 and seem to fit.
TEST(DevModeCheck, SizesWithinTheBlock) {
    DEVMODEA dm{};
    struct Case {
        WORD size, extra;
        size_t block;
        bool ok;
    } cases[] = {
        {sizeof(DEVMODEA), 0, sizeof(DEVMODEA), true},
        {sizeof(DEVMODEA), 1, sizeof(DEVMODEA), false},
        {sizeof(DEVMODEA) + 4, 0, 4096, false},
        {100, 56, sizeof(DEVMODEA), true},
        {100, 57, sizeof(DEVMODEA), false},
        {10, 0, sizeof(DEVMODEA), false},
        {sizeof(DEVMODEA), 0xFFFF, sizeof(DEVMODEA), false},
        {sizeof(DEVMODEA), 0, 30, false},
    };
    for (const auto& c : cases) {
        dm.dmSize = c.size;
        dm.dmDriverExtra = c.extra;
        EXPECT_EQ(CheckDevMode(&dm, c.block), c.ok) << c.size << " + " << c.extra << " in " << c.block;
    }
    EXPECT_FALSE(CheckDevMode(nullptr, 4096));
}

TEST_F(Spooler, EnumerationTakesTheBufferProtocol) {
    // returned starts at 7 so that the later check for 0 proves the failing call wrote it.
    DWORD needed = 0, returned = 7;
    platform::win32::SetLastError(0);
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed,
                               &returned));
    EXPECT_EQ(GetLastError(), platform::win32::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    // Two bare records are not enough, because the names and DEVMODEs they point to need room as
    // well.
    ASSERT_GT(needed, 2 * sizeof(PRINTER_INFO_2A));
    std::vector<BYTE> buffer(needed);
    // One byte too few must fail. The call writes needed again and the next call passes that value
    // as the buffer's size, so it has to come back unchanged.
    EXPECT_FALSE(
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed - 1, &needed, &returned));
    ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    auto* infos = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    EXPECT_STREQ(infos[0].pPrinterName, "Office");
    EXPECT_STREQ(infos[1].pPrinterName, "Photo Printer");
    EXPECT_STREQ(infos[1].pPortName, "PDF:");
    ASSERT_NE(infos[1].pDevMode, nullptr);
    // Photo Printer lists no Letter paper, so its default mode has to take the A4 it does have.
    EXPECT_EQ(infos[1].pDevMode->dmPaperSize, DMPAPER_A4);
    // Level 1 is refused outright; the calls that succeed here use level 2.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned));

    Use("");
    // Cleared first, because the failed calls above may have left an error. With no printers zero
    // bytes are enough, so even a null buffer succeeds and no error is set.
    platform::win32::SetLastError(0);
    EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(needed, 0u);
}

// PD_RETURNDEFAULT asks for the default printer without showing a dialog. Success hands the caller
// two global memory blocks, which must be locked for reading and then freed.
TEST_F(Spooler, DefaultPrinterThroughPrintDlg) {
    PRINTDLGA dialog{};
    dialog.lStructSize = 66;  // not this record's size
    dialog.Flags = PD_RETURNDEFAULT;
    EXPECT_FALSE(PrintDlgA(&dialog));
    dialog.lStructSize = sizeof(dialog);
    ASSERT_TRUE(PrintDlgA(&dialog));
    auto* dm = static_cast<DEVMODEA*>(platform::win32::GlobalLock(dialog.hDevMode));
    EXPECT_STREQ(reinterpret_cast<char*>(dm->dmDeviceName), "Office");
    platform::win32::GlobalUnlock(dialog.hDevMode);
    auto* names = static_cast<DEVNAMES*>(platform::win32::GlobalLock(dialog.hDevNames));
    // DEVNAMES holds offsets from its own start, in characters, which for this narrow version are
    // bytes.
    EXPECT_STREQ(reinterpret_cast<char*>(names) + names->wDeviceOffset, "Office");
    EXPECT_STREQ(reinterpret_cast<char*>(names) + names->wOutputOffset, "PDF:");
    platform::win32::GlobalUnlock(dialog.hDevNames);
    platform::win32::GlobalFree(dialog.hDevMode);
    platform::win32::GlobalFree(dialog.hDevNames);

    PRINTDLGW wide{};
    wide.lStructSize = sizeof(wide);
    wide.Flags = PD_RETURNDEFAULT;
    ASSERT_TRUE(PrintDlgW(&wide));
    auto* wn = static_cast<DEVNAMES*>(platform::win32::GlobalLock(wide.hDevNames));
    // Here the offset counts 16-bit units, so the cast to char16_t must come before the addition.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wn) + wn->wDeviceOffset), u"Office");
    platform::win32::GlobalUnlock(wide.hDevNames);
    platform::win32::GlobalFree(wide.hDevMode);
    platform::win32::GlobalFree(wide.hDevNames);

    Use("[A]\n[B]\n");  // no default printer
    PRINTDLGA none{};
    none.lStructSize = sizeof(none);
    none.Flags = PD_RETURNDEFAULT;
    EXPECT_FALSE(PrintDlgA(&none));
    // A failed call leaves no handle behind, so there is nothing to free.
    EXPECT_EQ(none.hDevMode, nullptr);
}

TEST_F(Spooler, PapersAndDocumentProperties) {
    // A null output pointer asks for the count alone. The lower-case name shows that printer names
    // match without regard to case.
    EXPECT_EQ(DeviceCapabilitiesA("office", nullptr, DC_PAPERS, nullptr, nullptr), 2);
    std::vector<WORD> ids(2);
    std::vector<POINT> sizes(2);
    // Each paper name takes a fixed 64-byte slot. There are three slots for two papers, and the
    // last one, filled with x, shows whether the call writes too far.
    std::vector<char> names(3 * 64, 'x');
    EXPECT_EQ(DeviceCapabilitiesA("Office", nullptr, DC_PAPERS, reinterpret_cast<LPSTR>(ids.data()), nullptr),
              2);
    EXPECT_EQ(
        DeviceCapabilitiesA("Office", nullptr, DC_PAPERSIZE, reinterpret_cast<LPSTR>(sizes.data()), nullptr),
        2);
    EXPECT_EQ(DeviceCapabilitiesA("Office", nullptr, DC_PAPERNAMES, names.data(), nullptr), 2);
    // Entry 1 is the second Paper line, so ids, sizes and names all follow the configuration's
    // order.
    EXPECT_EQ(ids[1], 9);
    EXPECT_EQ(sizes[1].x, 2100);
    EXPECT_EQ(sizes[1].y, 2970);
    EXPECT_STREQ(names.data() + 64, "A4");
    EXPECT_EQ(names[128], 'x');  // nothing past the count
    EXPECT_EQ(DeviceCapabilitiesA("Nobody", nullptr, DC_PAPERS, nullptr, nullptr), -1);

    HANDLE printer = nullptr;
    // An array, not a literal, because OpenPrinterA takes a pointer to writable characters.
    char name[] = "OFFICE";
    ASSERT_TRUE(OpenPrinterA(name, &printer, nullptr));
    // Mode 0 fills nothing and returns the number of bytes a record needs.
    EXPECT_EQ(DocumentPropertiesA(nullptr, printer, name, nullptr, nullptr, 0),
              static_cast<LONG>(sizeof(DEVMODEA)));
    DEVMODEA dm{};
    ASSERT_EQ(DocumentPropertiesA(nullptr, printer, name, &dm, nullptr, DM_OUT_BUFFER), 1);
    EXPECT_EQ(dm.dmPaperSize, DMPAPER_LETTER);
    dm.dmPaperSize = DMPAPER_A4;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    dm.dmCopies = 3;
    // Input and output are the same record, so the call must cope with overwriting what it reads.
    // Only the paper id was changed to A4, yet the width comes back as 2100: it follows the chosen
    // paper.
    ASSERT_EQ(DocumentPropertiesA(nullptr, printer, name, &dm, &dm, DM_IN_BUFFER | DM_OUT_BUFFER), 1);
    EXPECT_EQ(dm.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(dm.dmPaperWidth, 2100);
    EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(dm.dmCopies, 3);
    dm.dmPaperSize = 77;  // no such paper: the default stays
    ASSERT_EQ(DocumentPropertiesA(nullptr, printer, name, &dm, &dm, DM_IN_BUFFER | DM_OUT_BUFFER), 1);
    EXPECT_EQ(dm.dmPaperSize, DMPAPER_LETTER);
    // A record whose sizes pass the driver's record is refused and left alone.
    dm.dmDriverExtra = 200;
    // The extra 200 bytes would reach past the record. All three entry points that take a DEVMODE
    // have to refuse it.
    EXPECT_EQ(DocumentPropertiesA(nullptr, printer, name, &dm, &dm, DM_IN_BUFFER | DM_OUT_BUFFER), -1);
    EXPECT_EQ(DeviceCapabilitiesA("Office", nullptr, DC_PAPERS, nullptr, &dm), -1);
    EXPECT_EQ(CreateDCA(nullptr, "Office", nullptr, &dm), nullptr);
    EXPECT_EQ(dm.dmDriverExtra, 200);
    EXPECT_TRUE(ClosePrinter(printer));
    // The first close ends the handle, so closing it again fails.
    EXPECT_FALSE(ClosePrinter(printer));
}

// A null DEVMODE selects the printer's default, Letter at 600 dpi, hence the same 4800 by 6120
// area as the fallback printer. Drawing calls for shapes and text must fail instead of silently
// losing output.
TEST_F(Spooler, PrinterContextTakesPicturesOnly) {
    HDC dc = CreateDCA(nullptr, "Office", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(g::GetDeviceCaps(dc, g::HORZRES), 4800);
    EXPECT_EQ(g::GetDeviceCaps(dc, g::VERTRES), 6120);
    EXPECT_EQ(g::GetDeviceCaps(dc, g::LOGPIXELSY), 600);
    EXPECT_EQ(g::GetDeviceCaps(dc, g::PHYSICALOFFSETY), 240);
    RECT r{0, 0, 10, 10};
    // The last error is reset before each check so that a code left by an earlier call cannot pass
    // for this one's.
    platform::win32::SetLastError(0);
    EXPECT_FALSE(g::Rectangle(dc, 0, 0, 10, 10));
    EXPECT_EQ(GetLastError(), platform::win32::ERROR_NOT_SUPPORTED);
    platform::win32::SetLastError(0);
    EXPECT_EQ(g::FillRect(dc, &r, static_cast<HBRUSH>(g::GetStockObject(g::WHITE_BRUSH))), 0);
    EXPECT_EQ(GetLastError(), platform::win32::ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(g::TextOutW(dc, 0, 0, u"x", 1));
    // The call returns the previous mode, and BLACKONWHITE is what a new context starts with.
    EXPECT_EQ(g::SetStretchBltMode(dc, g::COLORONCOLOR), g::BLACKONWHITE);
    EXPECT_TRUE(g::DeleteDC(dc));
}

TEST_F(Spooler, DocumentsAreWrittenWholeOrNotAtAll) {
    KV_NEED(kv::testing::HaveTools("pdfinfo pdfimages"))
        << "poppler-utils is not installed (scripts/deps.sh)";
    DOCINFOW doc{};
    doc.cbSize = sizeof(doc);
    // Both kinds of slash are in the title because it becomes part of a file name, where they must
    // turn into underscores.
    doc.lpszDocName = u"a/b\\c";
    g::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(g::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    // Four pixels of 3 bytes make 12 bytes a row, already a multiple of 4, so the two rows need no
    // padding.
    std::vector<BYTE> bits(2 * 12, 0x80);

    // An empty job, an aborted job and a deleted context leave nothing.
    for (int how = 0; how < 3; ++how) {
        HDC dc = CreateDCA(nullptr, "Office", nullptr, nullptr);
        ASSERT_GT(StartDocW(dc, &doc), 0);
        // Case 0 ends a job without pages, case 1 aborts after a page, and case 2 deletes the
        // context with the job still open.
        if (how > 0) {
            StartPage(dc);
            // The result is the number of source rows used, 2, not the 200 rows of the target.
            EXPECT_EQ(g::StretchDIBits(dc, 0, 0, 400, 200, 0, 0, 4, 2, bits.data(), &info, g::DIB_RGB_COLORS,
                                       g::SRCCOPY),
                      2);
            EndPage(dc);
        }
        if (how == 0) {
            // Ending a job without pages still reports success; it merely leaves no file.
            EXPECT_GT(EndDoc(dc), 0);
        }
        if (how == 1) {
            EXPECT_GT(AbortDoc(dc), 0);
        }
        g::DeleteDC(dc);
        EXPECT_TRUE(Outputs().empty()) << how;
    }

    HDC dc = CreateDCA(nullptr, "Office", nullptr, nullptr);
    int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0);
    for (int page = 0; page < 2; ++page) {
        ASSERT_GT(StartPage(dc), 0);
        EXPECT_EQ(g::StretchDIBits(dc, 0, 0, 400, 200, 0, 0, 4, 2, bits.data(), &info, g::DIB_RGB_COLORS,
                                   g::SRCCOPY),
                  2);
        ASSERT_GT(EndPage(dc), 0);
    }
    EXPECT_EQ(Outputs().size(), 1u);  // the hidden part file only
    ASSERT_GT(EndDoc(dc), 0);
    g::DeleteDC(dc);
    // The job id leads the file name, so two jobs with the same title do not collide.
    std::string expected = std::to_string(job) + " a_b_c.pdf";
    ASSERT_EQ(Outputs(), std::vector<std::string>{expected});
    EXPECT_EQ(LastPrintedDocument(), dir_ / ("out/" + expected));
    std::string infoText = kv::testing::RunShell("pdfinfo '" + LastPrintedDocument() + "'");
    EXPECT_NE(infoText.find("Pages:           2"), std::string::npos) << infoText;
    // PDF sizes are in points, 72 to the inch: 8.5 * 72 = 612 and 11 * 72 = 792.
    EXPECT_NE(infoText.find("612 x 792 pts"), std::string::npos) << infoText;
    std::string images = kv::testing::RunShell("pdfimages -list '" + LastPrintedDocument() + "'");
    // The row reads page 2, image 1 counted from 0, 4 by 2 pixels. The picture is thus stored at
    // its source size and not blown up to 400 by 200.
    EXPECT_NE(images.find("2     1 image       4     2"), std::string::npos) << images;

    // The next job takes the next id.
    dc = CreateDCA(nullptr, "Office", nullptr, nullptr);
    EXPECT_EQ(StartDocW(dc, &doc), job + 1);
    AbortDoc(dc);
    g::DeleteDC(dc);
}

TEST_F(Spooler, NoPrintableAreaStartsNoDocument) {
    // The output folder is the one Outputs reads; otherwise its being empty would prove nothing.
    Use("[Broken]\nDpi=0\nPaper=1,Letter,2159,2794\nOutput=" + dir_.path() + "/out\n");
    HDC dc = CreateDCA(nullptr, "Broken", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(g::GetDeviceCaps(dc, g::HORZRES), 0);
    DOCINFOW doc{};
    doc.cbSize = sizeof(doc);
    // The context can still be created and queried. The refusal comes at StartDocW, before any
    // file exists.
    EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR);
    g::DeleteDC(dc);
    EXPECT_TRUE(Outputs().empty());
}

}  // namespace

namespace {

using namespace platform::user;

// Runs one step each time the dialog's loop waits.
class Steps {
  public:
    // The hook keeps a pointer to this object, so it must stay in place while installed. Returning
    // false tells the loop that no steps are left.
    explicit Steps(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        setIdleHook([this] {
            if (next_ >= steps_.size()) return false;
            // next_ moves on before the step runs, so a step that itself waits in a loop gets the
            // next step and not itself again.
            steps_[next_++]();
            return true;
        });
    }
    // Unhooks before the members go, since the hook would otherwise call into a dead object.
    ~Steps() { setIdleHook(nullptr); }

  private:
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
};

// Each way of closing the dialog gets the same edits, and only OK may carry them into the record.
TEST_F(Spooler, PropertiesDialogEditsPaperOrientationAndCopies) {
    HANDLE printer = nullptr;
    char name[] = "Office";
    ASSERT_TRUE(OpenPrinterA(name, &printer, nullptr));
    DEVMODEA dm{};
    ASSERT_EQ(DocumentPropertiesA(nullptr, printer, name, &dm, nullptr, DM_OUT_BUFFER), 1);
    struct Case {
        const char* what;
        bool ok;
    } cases[] = {{"OK", true}, {"Cancel", false}, {"Escape", false}};
    for (const auto& c : cases) {
        DEVMODEA edited = dm;
        HWND dialog = nullptr;
        std::u16string shownPaper;
        // The steps must be installed before the call below, which returns only once the dialog
        // has closed. They capture locals by reference, so those are declared first and outlive
        // them.
        Steps steps({[&] {
                         dialog = findWindow(u"Office Properties");
                         // A failed assertion here leaves only this step, not the whole test.
                         ASSERT_NE(dialog, nullptr);
                         char16_t text[64] = {};
                         GetWindowTextW(GetDlgItem(dialog, kPropertiesPaper), text, 64);
                         // Read before the selection changes, so it shows what the dialog took
                         // from the record passed in.
                         shownPaper = text;
                         EXPECT_TRUE(select(GetDlgItem(dialog, kPropertiesPaper), u"A4"));
                         click(GetDlgItem(dialog, kPropertiesLandscape));
                         SetDlgItemInt(dialog, kPropertiesCopies, 3, FALSE);
                     },
                     [&] {
                         // Closing is a separate step, which lets the dialog's loop run between
                         // the edits and the close.
                         if (std::string(c.what) == "Escape") {
                             pressKey(VK_ESCAPE);
                         } else {
                             click(GetDlgItem(dialog, c.ok ? IDOK : IDCANCEL));
                         }
                     }});
        LONG result = DocumentPropertiesA(nullptr, printer, name, &edited, &edited,
                                          DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT);
        EXPECT_EQ(result, c.ok ? IDOK : IDCANCEL) << c.what;
        EXPECT_EQ(shownPaper, u"Letter") << c.what;
        // edited is a fresh copy of the defaults in each round, so after Cancel or Escape it must
        // still hold Letter, portrait and one copy.
        EXPECT_EQ(edited.dmPaperSize, c.ok ? DMPAPER_A4 : DMPAPER_LETTER) << c.what;
        EXPECT_EQ(edited.dmOrientation, c.ok ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT) << c.what;
        EXPECT_EQ(edited.dmCopies, c.ok ? 3 : 1) << c.what;
        // The window must be destroyed by the time the call returns, not just hidden.
        EXPECT_FALSE(IsWindow(dialog)) << c.what;
    }
    ClosePrinter(printer);
}

}  // namespace
