// Printer settings and print jobs through the PDF spooler, the documents read back with pdfinfo,
// pdfimages and pdftoppm (at 100 dpi: six printer dots a pixel).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/shell/printing/printing.h"
#include "platform/gdi/gdi.h"
#include "platform/print/print.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/automation.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace {

namespace fs = std::filesystem;
using hubvane::CPrinterSettings;
using hubvane::CPrintJob;
using kv::testing::RunShell;

// Sizes are in tenths of a millimetre. At 600 dots per inch, 2159 by 2794 is 8.5 by 11 inches, or
// 5100 by 6600 dots; the margins leave 4800 by 6120 of them, the area most expected numbers below
// start from. There is no section line here, so a test puts its own "[name]" in front.
const std::string kLetter =
    "Dpi=600\nMargins=150,240,150,240\nPaper=1,Letter,2159,2794\nPaper=9,A4,2100,2970\n";

// Gives a test its own temporary folder holding the printer configuration, the source pictures and
// the printed documents. Use points KV_PRINTERS at a configuration, Picture writes a source file
// and remembers where it lies, and Printed and Page read the result back. Use must come before the
// settings or the job that should see its printers.
class PrintJob : public ::testing::Test {
  protected:
    void SetUp() override { Use("[Office]\n" + kLetter + "Default=1\n"); }
    void TearDown() override { ::unsetenv("KV_PRINTERS"); }
    // The Output line goes to the end of the text, so in a configuration of several printers it
    // belongs to the last section. A second call replaces the file of the first.
    void Use(const std::string& config) {
        ::setenv("KV_PRINTERS", dir_.write("printers.ini", config + "Output=" + Out() + "\n").c_str(), 1);
    }
    std::string Out() const { return dir_ / "out"; }
    // A smooth 24-bit picture as a BMP file; its Windows path.
    std::u16string Picture(const std::string& name, int w, int h) {
        HGLOBAL dib = platform::qwikit::QkDibNew(w, h, 24, 0, 0);
        auto* bits = static_cast<uint8_t*>(platform::win32::GlobalLock(dib)) + 40;
        // Rows of a DIB are padded to a multiple of four bytes: a width of 5 takes 15 bytes and is
        // stored as 16.
        size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The rows are stored bottom up, so y = 0, the top of the picture, goes into the
                // last row of the block.
                uint8_t* p = bits + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3;
                // Blue waves between 28 and 228, green grows from 40 at the top to at most 239 and
                // red from 30 at the left to at most 229. No value wraps in its byte, and a
                // flipped or shifted print differs clearly from the source.
                p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.01));
                p[1] = static_cast<uint8_t>(40 + 200 * y / h);
                p[2] = static_cast<uint8_t>(30 + 200 * x / w);
            }
        }
        platform::win32::GlobalUnlock(dib);
        std::string path = dir_ / name;
        std::u16string windows = platform::win32::exposeLinuxPath(path);
        EXPECT_TRUE(platform::qwikit::QkSaveFile(dib, windows.c_str(), platform::qwikit::QK_FILE_BMP, 0));
        platform::win32::GlobalFree(dib);
        // The job takes the Windows path, but the comparison script needs the host's path, so the
        // pair is kept for Page.
        sources_[windows] = path;
        return windows;
    }
    std::vector<std::string> Outputs() const {
        std::vector<std::string> names;
        // The output folder may not exist before something is printed, and directory_iterator
        // throws on a missing folder.
        if (fs::is_directory(Out())) {
            for (const auto& e : fs::directory_iterator(Out())) names.push_back(e.path().string());
        }
        return names;
    }
    std::string Printed() {
        auto names = Outputs();
        // A wrong count is recorded without stopping here. The caller gets an empty name when
        // nothing was printed and has to assert on it before running tools on it.
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : names[0];
    }
    // "box X Y W H gaps N psnr P" of a page at 100 dpi.
    std::string Page(const std::string& pdf, int page, const std::u16string& source) {
        std::string png = dir_ / ("page" + std::to_string(page));
        // With -singlefile pdftoppm adds just ".png" to the given name and no page number, which
        // makes the name for the script predictable.
        RunShell("pdftoppm -r 100 -png -f " + std::to_string(page) + " -l " + std::to_string(page) +
                 " -singlefile '" + pdf + "' '" + png + "'");
        // The source must come from Picture of the same test: for an unknown path the map's
        // operator[] would add an empty entry and pass that to the script.
        return RunShell("/usr/bin/python3 " KV_TEST_DATA "/printed_page.py '" + png + ".png' '" +
                        sources_[source] + "'");
    }
    kv::testing::TempFolder dir_{"printjob"};
    std::map<std::u16string, std::string> sources_;
};

bool HaveReaders() {
    return kv::testing::HaveTools("pdfinfo pdfimages pdftoppm") && kv::testing::HavePythonModule("PIL") &&
           kv::testing::HavePythonModule("numpy");
}

// The smaller of the two ratios decides the fit. For 640 x 480 they are 4800/640 = 7.5 and
// 6120/480 = 12.75, so the box is 4800 x 3600 and its top is (6120 - 3600) / 2 = 1260. At 1 % the
// float scale lies just under 0.01, so 48 x 36 is cut to 47 x 35.
TEST(PrintPlacement, TheExamples) {
    struct Case {
        int pw, ph, w, h, percent;
        hubvane::PicturePlacement expected;
    } cases[] = {
        {4800, 6120, 640, 480, 100, {0, 1260, 4800, 3600}},
        {4800, 6120, 640, 480, 250, {0, 1260, 4800, 3600}},    // never larger than fitted
        {4800, 6120, 640, 480, 50, {1200, 2160, 2400, 1800}},  // half, centred
        {4800, 6120, 640, 480, 0, {2376, 3042, 47, 35}},       // 1 %, truncated
        {4800, 6120, 480, 640, 100, {105, 0, 4590, 6120}},
        {6120, 4800, 640, 480, 100, {0, 105, 6120, 4590}},
    };
    for (const auto& c : cases) {
        // PlacePicture expects a scale already in range, so the percentage is limited here: 250
        // becomes 1 and 0 becomes 0.01.
        float scale = std::clamp(static_cast<float>(c.percent * 0.01), 0.01f, 1.0f);
        auto p = hubvane::PlacePicture(c.pw, c.ph, c.w, c.h, scale);
        EXPECT_EQ(p.x, c.expected.x) << c.w << "x" << c.h << " at " << c.percent;
        EXPECT_EQ(p.y, c.expected.y) << c.w << "x" << c.h << " at " << c.percent;
        EXPECT_EQ(p.width, c.expected.width) << c.w << "x" << c.h << " at " << c.percent;
        EXPECT_EQ(p.height, c.expected.height) << c.w << "x" << c.h << " at " << c.percent;
    }
}

// The height 3601 does not divide evenly by four, so a rounding that lost or doubled a page row
// would show in the sums.
TEST(PrintPlacement, BandsFillTheBoxFromTheBottom) {
    EXPECT_EQ(hubvane::PictureBands(1023, 1024, 500).size(), 1u);
    auto bands = hubvane::PictureBands(2048, 1536, 3601);
    ASSERT_EQ(bands.size(), 4u);
    // Starts at the lower edge of the box and follows the bands upwards while the source rows
    // count up from 0. At the end the edge must have reached 0 and the rows 1536, with no gap or
    // overlap on either side.
    int covered = 0, bottom = 3601, rows = 0;
    for (const auto& b : bands) {
        EXPECT_EQ(b.top + b.height, bottom);  // each band sits on the one before
        bottom = b.top;
        covered += b.height;
        EXPECT_EQ(b.s0, rows);
        rows = b.s1;
    }
    EXPECT_EQ(bottom, 0);
    EXPECT_EQ(covered, 3601);
    EXPECT_EQ(rows, 1536);
}

TEST(PrintPicture, ThirtyTwoBitsOverWhite) {
    // Alpha 0, 128 and 255 over white; a picture whose alpha bytes are all 0 is taken as opaque.
    HGLOBAL dib = platform::qwikit::QkDibNew(3, 1, 32, 0, 0);
    auto* px = static_cast<uint8_t*>(platform::win32::GlobalLock(dib)) + 40;
    // The bytes are blue, green, red, alpha. For the middle pixel white adds 255 * 127 / 255 = 127
    // to each colour and red adds 200 * 128 / 255 = 100, which gives 127, 127, 227.
    const uint8_t bgra[12] = {0, 0, 200, 0, 0, 0, 200, 128, 0, 0, 200, 255};
    std::memcpy(px, bgra, sizeof(bgra));
    platform::win32::GlobalUnlock(dib);
    // The call takes over the 32-bit block and frees it, so from here on only the returned block
    // may be used and freed.
    HGLOBAL out = hubvane::PictureToTrueColor(dib);
    ASSERT_NE(out, nullptr);
    auto* p = static_cast<const uint8_t*>(platform::win32::GlobalLock(out));
    EXPECT_EQ(reinterpret_cast<const platform::gdi::BITMAPINFOHEADER*>(p)->biBitCount, 24);
    const uint8_t expected[9] = {255, 255, 255, 127, 127, 227, 0, 0, 200};
    // The three pixels fill 9 bytes and the row is padded to 12; the padding is left out of the
    // comparison.
    EXPECT_EQ(std::vector<uint8_t>(p + 40, p + 49), std::vector<uint8_t>(expected, expected + 9));
    platform::win32::GlobalUnlock(out);
    platform::win32::GlobalFree(out);

    HGLOBAL opaque = platform::qwikit::QkDibNew(1, 1, 32, 0, RGB(10, 20, 30));
    HGLOBAL flat = hubvane::PictureToTrueColor(opaque);
    ASSERT_NE(flat, nullptr);
    auto* q = static_cast<const uint8_t*>(platform::win32::GlobalLock(flat));
    // Blue comes first and red third. Blending with alpha 0 would have given 255 for both.
    EXPECT_EQ(q[40], 30);
    EXPECT_EQ(q[42], 10);
    platform::win32::GlobalUnlock(flat);
    platform::win32::GlobalFree(flat);
}

TEST_F(PrintJob, SettingsOfThePrinter) {
    CPrinterSettings s;
    EXPECT_EQ(s.PrinterCount(), 1);
    ASSERT_TRUE(s.LoadPrinter(true));
    EXPECT_STREQ(s.GetPortName(), "PDF:");
    EXPECT_EQ(s.GetPaperCount(), 2);
    EXPECT_STREQ(s.GetPaperName(1), "A4");
    EXPECT_EQ(s.GetPaperName(2), nullptr);
    EXPECT_EQ(s.GetPaperId(1), 9);
    // An index out of range answers -1, whereas an unknown paper id, in the next line, falls back
    // to entry 0.
    EXPECT_EQ(s.GetPaperId(5), -1);
    EXPECT_EQ(s.FindPaper(77), 0);
    RECT r{};
    ASSERT_TRUE(s.GetPrintableRect(&r));
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 240);
    // The right and bottom edges are page positions, not sizes: 5100 - 150 = 4950, and 6600 - 240
    // = 6360 below.
    EXPECT_EQ(r.right, 4950);
    EXPECT_EQ(r.bottom, 6360);
    int w = 0, h = 0;
    EXPECT_FALSE(s.GetPhysicalSize(&w, nullptr));
    ASSERT_TRUE(s.GetPhysicalSize(&w, &h));
    EXPECT_EQ(w, 5100);
    EXPECT_EQ(h, 6600);
    EXPECT_TRUE(s.SetOrientation(false));
    // Setting the orientation it already has answers false, so false does not have to mean a
    // failure.
    EXPECT_FALSE(s.SetOrientation(false));
    ASSERT_TRUE(s.GetPhysicalSize(&w, &h));
    EXPECT_EQ(w, 6600);
    // With byIndex true the 1 is a position in the paper list, here A4; as a paper id it would be
    // Letter.
    EXPECT_TRUE(s.SetPaper(1, true));
    EXPECT_EQ(s.GetSelectedPaper(), 1);
    EXPECT_FALSE(s.SetPaper(9, true));  // no such entry
    EXPECT_TRUE(s.SetCopies(3));
    EXPECT_EQ(s.Copies(), 3);
}

TEST_F(PrintJob, LongNamesEmptyLastPaperAndNoDefault) {
    std::string longName(40, 'L');
    Use("[First]\n" + kLetter + "[" + longName + "]\n" + kLetter + "Paper=5,,2159,3556\nDefault=1\n");
    CPrinterSettings s;
    EXPECT_EQ(s.PrinterIndex(), 1);  // its 31-character DEVMODE name matched
    EXPECT_EQ(std::string(s.PrinterName()), longName);
    ASSERT_TRUE(s.LoadPrinter(true));
    EXPECT_EQ(s.GetPaperCount(), 2);  // the unnamed last paper dropped

    // Without a Default line both printers are still counted, but none is chosen and loading
    // fails.
    Use("[First]\n" + kLetter + "[Second]\n" + kLetter);
    CPrinterSettings none;
    EXPECT_EQ(none.PrinterCount(), 2);
    EXPECT_FALSE(none.LoadPrinter(true));
}

TEST_F(PrintJob, HostilePrinterConfigurations) {
    std::string many;
    // The ids repeat after 500 entries while the names stay distinct, so the list is both long and
    // full of duplicate ids.
    for (int i = 0; i < 10000; ++i)
        many += "Paper=" + std::to_string(i % 500 + 1) + ",P" + std::to_string(i) + ",2159,2794\n";
    struct Case {
        const char* what;
        std::string config;
        bool loads;
    } cases[] = {
        {"no papers", "[P]\nDefault=1\n", false},
        {"sizes 0 and 10^9", "[P]\nDefault=1\nPaper=1,A,0,10\nPaper=2,B,1000000000,1000000000\n", false},
        {"10,000 papers", "[P]\nDefault=1\n" + many, true},
        {"dpi 0", "[P]\nDefault=1\nDpi=0\nPaper=1,Letter,2159,2794\n", true},
        {"no printers", "", false},
    };
    auto picture = Picture("p.bmp", 64, 48);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.config);
        CPrinterSettings s;
        EXPECT_EQ(s.LoadPrinter(true), c.loads);
        // The job also runs on settings that failed to load, and must then end without leaving a
        // document.
        CPrintJob job(&s);
        job.PrintPictures({picture}, 100, 1, 1);
        if (std::string(c.what) != "10,000 papers") {
            EXPECT_TRUE(Outputs().empty());
        }
        // Leftover documents would be counted in the next case, which may expect none.
        for (const auto& f : Outputs()) fs::remove(f);
    }
}

// Expected boxes are printer dots divided by six. The first picture starts at 150 / 6 = 25 across
// and (240 + 1260) / 6 = 250 down, and measures 4800 / 6 = 800 by 3600 / 6 = 600. In landscape the
// side margin is the 240 one, hence x = 40.
TEST_F(PrintJob, PicturesOnPages) {
    KV_NEED(HaveReaders()) << "poppler-utils or python3-pil is not installed (scripts/deps.sh)";
    auto small = Picture("small.bmp", 640, 480);
    auto large = Picture("large.bmp", 2048, 1536);
    struct Case {
        const char* what;
        std::u16string picture;
        int percent;
        const char* paper;
        bool landscape;
        const char* size;  // pdfinfo's page size
        int x, y, w, h;    // the box at 100 dpi
        int images;        // pdfimages entries
    } cases[] = {
        {"640 x 480 at 100", small, 100, nullptr, false, "612 x 792 pts", 25, 250, 800, 600, 1},
        {"250 is fitted", small, 250, nullptr, false, "612 x 792 pts", 25, 250, 800, 600, 1},
        {"50 is half, centred", small, 50, nullptr, false, "612 x 792 pts", 225, 400, 400, 300, 1},
        {"0 is 1 %", small, 0, nullptr, false, "612 x 792 pts", 421, 547, 8, 6, 1},
        {"2048 x 1536 in 4 bands", large, 100, nullptr, false, "612 x 792 pts", 25, 250, 800, 600, 4},
        {"landscape", small, 100, nullptr, true, "792 x 612 pts", 40, 42, 1020, 765, 1},
        {"A4", small, 100, "A4", false, "595.", 25, 293, 777, 583, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPrinterSettings s;
        ASSERT_TRUE(s.LoadPrinter(true));
        if (c.paper) s.SetPaper(1, true);
        if (c.landscape) s.SetOrientation(false);
        CPrintJob job(&s);
        job.PrintPictures({c.picture}, c.percent, 1, 1);
        std::string pdf = Printed();
        ASSERT_FALSE(pdf.empty());
        std::string info = RunShell("pdfinfo '" + pdf + "'");
        EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Page size:       ") + c.size), std::string::npos) << info;
        // The list begins with two heading lines, which tail skips. What remains is a line per
        // image, so a picture drawn in four bands counts as four.
        std::string images = RunShell("pdfimages -list '" + pdf + "' | tail -n +3 | wc -l");
        EXPECT_EQ(std::stoi(images), c.images);
        std::string page = Page(pdf, 1, c.picture);
        int x, y, w, h, gaps;
        double psnr;
        ASSERT_EQ(std::sscanf(page.c_str(), "box %d %d %d %d gaps %d psnr %lf", &x, &y, &w, &h, &gaps, &psnr),
                  6)
            << page;
        // A box edge can fall between two pixels at 100 dpi, so one pixel of difference is
        // allowed.
        EXPECT_NEAR(x, c.x, 1) << page;
        EXPECT_NEAR(y, c.y, 1) << page;
        EXPECT_NEAR(w, c.w, 1) << page;
        EXPECT_NEAR(h, c.h, 1) << page;
        EXPECT_EQ(gaps, 0) << page;
        // The 1 % picture covers only about 8 x 6 pixels, too few for a meaningful comparison with
        // its source.
        if (w > 50) {
            EXPECT_GT(psnr, 35) << page;
        }
        // Printed expects exactly one document, so this one must go before the next case prints.
        fs::remove(pdf);
    }
}

TEST_F(PrintJob, ThreePicturesThreePages) {
    KV_NEED(HaveReaders()) << "poppler-utils or python3-pil is not installed (scripts/deps.sh)";
    auto a = Picture("a.bmp", 640, 480), b = Picture("b.bmp", 300, 600), c = Picture("c.bmp", 1000, 200);
    CPrintJob job(nullptr);  // the job's own settings
    // The missing file is passed over without ending the job: four paths give three pages in one
    // document.
    job.PrintPictures({a, u"C:\\no\\such.bmp", b, c}, 100, 1, 1);
    std::string pdf = Printed();
    ASSERT_FALSE(pdf.empty());
    EXPECT_NE(RunShell("pdfinfo '" + pdf + "'").find("Pages:           3"), std::string::npos);
    EXPECT_EQ(fs::path(pdf).filename().string(),
              std::to_string(job.LastJobId()) + " Lumora Orvane Hubvane.pdf");
}

TEST_F(PrintJob, EscapeStopsBeforeTheFirstPage) {
    auto a = Picture("a.bmp", 64, 48);
    // The key is held down before the job starts, so the job finds it pressed before any picture
    // is drawn.
    platform::user::holdKey(platform::user::VK_ESCAPE, true);
    CPrintJob job(nullptr);
    job.PrintPictures({a, a}, 100, 1, 1);
    platform::user::holdKey(platform::user::VK_ESCAPE, false);
    // GetAsyncKeyState also reports a press since the last call. This read uses that up, or the
    // next job could still see the Esc.
    platform::user::GetAsyncKeyState(platform::user::VK_ESCAPE);
    EXPECT_GT(job.LastJobId(), 0);  // the document was started and ended
    EXPECT_TRUE(Outputs().empty());
    // Without Esc the next job prints.
    CPrintJob next(nullptr);
    next.PrintPictures({a}, 100, 1, 1);
    EXPECT_EQ(Outputs().size(), 1u);
}

}  // namespace
