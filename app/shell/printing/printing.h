// Printing of the capture album's pictures: CPrinterSettings keeps the printers, the chosen one with its
// DEVMODE and papers, and the page metrics of its device context; CPrintJob prints picture files through
// one, a picture a page, fitted to the printable area, scaled and centred.
#pragma once

#include <string>
#include <vector>

#include "platform/print/print.h"

namespace hubvane {

struct PaperEntry {
    int index = 0;
    char name[64] = {};
    WORD paperId = 0;
    float width = 0;  // inches
    float height = 0;
};

class CPrinterSettings {
  public:
    CPrinterSettings();
    virtual ~CPrinterSettings();
    CPrinterSettings(const CPrinterSettings&) = delete;
    CPrinterSettings& operator=(const CPrinterSettings&) = delete;

    bool EnumeratePrinters();
    bool LoadPrinter(bool dcOnly);
    bool SelectPrinter(int index);
    const char* GetPrinterName(int index) const;
    const char* GetPortName() const;
    int GetPaperCount() const { return paperCount_; }
    const char* GetPaperName(int i) const;
    int GetSelectedPaper() const { return selectedPaper_; }
    int GetPaperId(int i) const;
    int FindPaper(int paperId) const;
    bool SetPaper(int value, bool byIndex);
    bool SetOrientation(bool portrait);
    bool SetCopies(int count);
    bool ShowPrinterProperties(HWND parent);
    // A printer context the caller deletes, or null; refreshes the page metrics.
    HDC CreatePrinterDC();
    bool GetPhysicalSize(int* width, int* height) const;
    bool GetPrintableRect(RECT* rect) const;

    int PrinterCount() const { return printerCount_; }
    int PrinterIndex() const { return printerIndex_; }
    const char* PrinterName() const { return printerName_; }
    bool Portrait() const { return portrait_ != 0; }
    int Copies() const { return copies_; }
    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }
    const platform::print::DEVMODEA* DevMode() const;

  private:
    HDC createPrinterDC(bool mayReload);
    bool loadPrinter(bool dcOnly, bool mayReload);
    bool queryPapers(const platform::print::DEVMODEA* devMode, std::vector<PaperEntry>& out) const;
    bool changeField(DWORD field, int value);
    void freeInfo();

    int printerCount_ = 0;
    char printerName_[260] = {};
    HGLOBAL printerList_ = nullptr;
    int printerIndex_ = 0;
    HANDLE printerHandle_ = nullptr;
    HGLOBAL printerInfoBlock_ = nullptr;
    platform::print::PRINTER_INFO_2A* printerInfo_ = nullptr;
    int portrait_ = 1;
    int copies_ = 1;
    int paperCount_ = 0;
    int selectedPaper_ = 0;
    int defaultPaper_ = 0;
    std::vector<PaperEntry> paperList_;
    int printableWidth_ = 0, printableHeight_ = 0;
    int dpiX_ = 0, dpiY_ = 0;
    int offsetX_ = 0, offsetY_ = 0;
    int physicalWidth_ = 0, physicalHeight_ = 0;
};

// Where a picture of w x h goes in a printable area of pw x ph at scale (already 0.01 .. 1).
struct PicturePlacement {
    int x, y, width, height;
};
PicturePlacement PlacePicture(int pw, int ph, int w, int h, float scale);
// The bands of a picture of biWidth x biHeight drawn into a destination height: source rows [s0, s1)
// from the bottom, and the band's top and height on the page relative to the destination's top.
struct PictureBand {
    int s0, s1, top, height;
};
std::vector<PictureBand> PictureBands(int biWidth, int biHeight, int height);

// A packed picture as 24 bits per pixel for printing: the same block when it is 24-bit, else a new one
// (the old one freed) or null (freed: a depth that cannot be printed). 32-bit pictures are laid over white.
HGLOBAL PictureToTrueColor(HGLOBAL picture);

class CPrintJob {
  public:
    explicit CPrintJob(CPrinterSettings* settings);
    virtual ~CPrintJob();
    bool EnsureSettings(bool dcOnly);
    void PrintPictures(std::vector<std::u16string> paths, int scalePercent, int copies, int spare);
    CPrinterSettings* Settings() const { return settings_; }
    // The id StartDocW gave the last document (0: none started).
    int LastJobId() const { return lastJob_; }
    static void DrawDibBanded(HDC dc, HGLOBAL picture, int x, int y, int width, int height);

  private:
    CPrinterSettings* settings_;
    bool owned_ = false;
    int lastJob_ = 0;
};

}  // namespace hubvane
