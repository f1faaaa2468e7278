// The page back end of a printer context: each job is a PDF document drawn through cairo's PDF
// surface, one PDF page per StartPage/EndPage, pictures placed as images at 72/dpi points per dot
// (never rasterised). EndDoc writes "<folder>/<job id> <document name>.pdf" through a hidden
// temporary file and a rename; AbortDoc, a job without pages or a failed write leave no file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/print/devmode.h"

struct _cairo;
struct _cairo_surface;

namespace platform::print {

class PdfPageDevice : public gdi::PageDevice {
  public:
    // photoQuality: pictures of at least kPhotoPixels go in as JPEG of this quality (0: never).
    PdfPageDevice(const PageMetrics& metrics, std::string folder, int photoQuality);
    ~PdfPageDevice() override;

    int DeviceCaps(int index) const override;
    bool DrawPicture(const gdi::Surface& picture, int srcX, int srcY, int srcWidth, int srcHeight, int x,
                     int y, int width, int height) override;

    // The job id (> 0), or SP_ERROR when the document cannot be started.
    int StartDoc(const std::u16string& name);
    int StartPage();
    int EndPage();
    int EndDoc();
    int AbortDoc();

    static constexpr long kPhotoPixels = 500000;

  private:
    void closeDocument();

    PageMetrics m_;
    std::string folder_;
    int photoQuality_;
    int jobId_ = 0;
    std::string name_;
    std::string tempPath_;
    FILE* file_ = nullptr;
    bool writeFailed_ = false;
    _cairo_surface* surface_ = nullptr;
    _cairo* cr_ = nullptr;
    bool inPage_ = false;
    int pages_ = 0;
    // Zeroed memory the images of JPEG data stand on (never read), kept until the document closes.
    std::vector<std::unique_ptr<uint8_t[]>> blanks_;
    size_t blankBytes_ = 0;

    friend int writeToFile(void*, const unsigned char*, unsigned int);
};

// The path of the last document this process finished printing ("" before the first).
std::string LastPrintedFile();

}  // namespace platform::print
