// The PDF page back end of printer contexts.
#include "platform/print/pdf_page_device.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/utf16.h"
#include "platform/print/jpeg_band.h"
#include "platform/win32/error.h"

namespace platform::print {

namespace {

// Turns printer pages into PDF documents: a PdfPageDevice draws pictures through cairo, whose
// output reaches the job's file by way of writeStream and writeToFile. A job runs StartDoc, then
// StartPage, DrawPicture and EndPage for a page, then EndDoc or AbortDoc. jobId_ above 0 marks an
// open job and inPage_ an open page, and the calls are refused in the wrong state. Write errors
// inside cairo's callback are kept in writeFailed_, which EndDoc consults before it renames the
// hidden part file or deletes it. The mutex guards the process-wide path of the last finished
// document.
std::mutex gLastMutex;
std::string gLastPrinted;

// The highest job id among "<id> *.pdf" documents and ".<id>.part" jobs of the folder.
int highestJobId(const std::string& folder) {
    int highest = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (dirent* e = ::readdir(dir)) {
        const char* s = e->d_name;
        if (*s == '.') ++s;
        char* end = nullptr;
        long id = std::strtol(s, &end, 10);
        // Takes a number followed by a space or a dot: "12 Letter.pdf" gives 12 and ".13.part"
        // gives 13. The upper bound keeps the id within int, even after StartDoc's increments.
        if (end != s && id > highest && id < 1000000000 && (*end == ' ' || *end == '.')) {
            highest = static_cast<int>(id);
        }
    }
    ::closedir(dir);
    return highest;
}

// A document name as a file name: separators and control characters become '_', at most 200 bytes.
std::string fileNameOf(const std::u16string& name) {
    std::string utf8 = base::toUtf8(name);
    std::string out;
    for (char c : utf8) {
        unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || c == '/' || c == '\\' || u == 0x7F) ? '_' : c;
    }
    if (out.size() > 200) {
        // Backs up to the start of a character when the cut would split it: with a 3-byte
        // character at bytes 199 to 201, out[200] is a continuation byte, so n drops to 199 and
        // the whole character goes.
        size_t n = 200;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
        out.resize(n);
    }
    if (out.empty() || out == "." || out == "..") out = "document";
    return out;
}

// Passed to cairo as the destroy callback of the JPEG data, so the vector lives until cairo lets
// go of it.
void freeJpeg(void* data) {
    delete static_cast<std::vector<uint8_t>*>(data);
}

// Creates the levels in turn: "/a/b" makes "/a", then "/a/b". mkdir reports EEXIST for a plain
// file too, so the closing stat decides whether the path really is a directory.
bool makeFolders(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    for (size_t p = 1; p <= folder.size(); ++p) {
        if (p == folder.size() || folder[p] == '/') {
            std::string part = folder.substr(0, p);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

cairo_status_t writeStream(void* closure, const unsigned char* data, unsigned int length);

// Records a failed write in writeFailed_, where EndPage and EndDoc find it. Its signature has no
// cairo types, so the header can name it as a friend without including cairo.
int writeToFile(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<PdfPageDevice*>(closure);
    if (!self->file_ || std::fwrite(data, 1, length, self->file_) != length) {
        self->writeFailed_ = true;
        return 0;
    }
    return 1;
}

cairo_status_t writeStream(void* closure, const unsigned char* data, unsigned int length) {
    return writeToFile(closure, data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

std::string LastPrintedFile() {
    std::lock_guard<std::mutex> lock(gLastMutex);
    return gLastPrinted;
}

PdfPageDevice::PdfPageDevice(const PageMetrics& metrics, std::string folder, int photoQuality)
    : m_(metrics), folder_(std::move(folder)), photoQuality_(photoQuality) {}

// Abandoning an open job here also removes its part file.
PdfPageDevice::~PdfPageDevice() {
    if (jobId_ > 0) AbortDoc();
}

int PdfPageDevice::DeviceCaps(int index) const {
    switch (index) {
        case gdi::DRIVERVERSION:
            return 0x4000;
        case gdi::TECHNOLOGY:
            return 2;  // a raster printer
        case gdi::HORZSIZE:
            return m_.widthMm;
        case gdi::VERTSIZE:
            return m_.heightMm;
        case gdi::HORZRES:
            return m_.horzRes;
        case gdi::VERTRES:
            return m_.vertRes;
        case gdi::BITSPIXEL:
            return 24;
        case gdi::PLANES:
            return 1;
        case gdi::NUMCOLORS:
            return -1;
        case gdi::RASTERCAPS:
            return gdi::RC_STRETCHDIB | gdi::RC_DIBTODEV;
        case gdi::LOGPIXELSX:
            return m_.dpiX;
        case gdi::LOGPIXELSY:
            return m_.dpiY;
        case gdi::COLORRES:
            return 24;
        case gdi::PHYSICALWIDTH:
            return m_.physicalWidth;
        case gdi::PHYSICALHEIGHT:
            return m_.physicalHeight;
        case gdi::PHYSICALOFFSETX:
            return m_.offsetX;
        case gdi::PHYSICALOFFSETY:
            return m_.offsetY;
        default:
            return 0;
    }
}

int PdfPageDevice::StartDoc(const std::u16string& name) {
    // Resolution and physical size define the PDF page, so metrics that MetricsOf left at zero are
    // refused before any file is created.
    if (jobId_ > 0 || m_.dpiX < 1 || m_.dpiY < 1 || m_.physicalWidth < 1 || m_.physicalHeight < 1) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (!makeFolders(folder_)) {
        win32::SetLastError(win32::ERROR_PATH_NOT_FOUND);
        return SP_ERROR;
    }
    // The hidden part file reserves the id among processes printing to the same folder.
    int id = highestJobId(folder_) + 1;
    int fd = -1;
    // O_EXCL makes the open fail when the part file already exists; the next id is then tried, up
    // to 100 times, while any other error ends the loop. jobId_ is taken inside the body because
    // the loop increments id even after a success.
    for (int tries = 0; tries < 100 && fd < 0; ++tries, ++id) {
        tempPath_ = folder_ + "/." + std::to_string(id) + ".part";
        fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
        if (fd >= 0) jobId_ = id;
    }
    if (fd < 0) {
        win32::SetLastError(win32::ERROR_ACCESS_DENIED);
        return SP_ERROR;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(tempPath_.c_str());
        jobId_ = 0;
        return SP_ERROR;
    }
    name_ = fileNameOf(name);
    writeFailed_ = false;
    pages_ = 0;
    // PDF sizes are in points: 4961 dots at 600 dpi are 595.32. cairo keeps `this` for its write
    // callback, so the device must stay at its address while the job is open, and file_ has to be
    // set by now.
    surface_ = cairo_pdf_surface_create_for_stream(writeStream, this, m_.physicalWidth * 72.0 / m_.dpiX,
                                                   m_.physicalHeight * 72.0 / m_.dpiY);
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        AbortDoc();
        win32::SetLastError(win32::ERROR_NOT_ENOUGH_MEMORY);
        return SP_ERROR;
    }
    return jobId_;
}

int PdfPageDevice::StartPage() {
    if (jobId_ <= 0 || inPage_) return SP_ERROR;
    cairo_pdf_surface_set_size(surface_, m_.physicalWidth * 72.0 / m_.dpiX,
                               m_.physicalHeight * 72.0 / m_.dpiY);
    inPage_ = true;
    return 1;
}

int PdfPageDevice::EndPage() {
    if (jobId_ <= 0 || !inPage_) return SP_ERROR;
    cairo_show_page(cr_);
    inPage_ = false;
    // The page counts even if writing it failed; the error is returned, and the job still has to
    // be ended or aborted.
    ++pages_;
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || writeFailed_) return SP_ERROR;
    return 1;
}

// Also copes with a job that is only partly set up. The order matters: finishing the surface
// writes the rest of the PDF through writeStream, so file_ must still be open, and the blank
// blocks are released only once cairo is done with the images.
void PdfPageDevice::closeDocument() {
    if (cr_) cairo_destroy(cr_);
    cr_ = nullptr;
    if (surface_) {
        cairo_surface_finish(surface_);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) writeFailed_ = true;
        cairo_surface_destroy(surface_);
    }
    surface_ = nullptr;
    blanks_.clear();
    blankBytes_ = 0;
    if (file_) {
        // fflush hands stdio's buffer to the kernel and fsync pushes it to storage, so EndDoc
        // learns of a late write error before giving the file its visible name.
        if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) writeFailed_ = true;
        if (std::fclose(file_) != 0) writeFailed_ = true;
    }
    file_ = nullptr;
}

int PdfPageDevice::EndDoc() {
    if (jobId_ <= 0) return SP_ERROR;
    if (inPage_) EndPage();
    bool empty = pages_ == 0;
    // pages_ is read first, after an open page has been ended and counted. writeFailed_ is tested
    // after this call, since closing can set it too.
    closeDocument();
    int id = jobId_;
    jobId_ = 0;
    if (empty || writeFailed_) {
        ::unlink(tempPath_.c_str());
        if (writeFailed_) {
            win32::SetLastError(win32::ERROR_CANTWRITE);
            return SP_ERROR;
        }
        return 1;  // an empty job prints nothing
    }
    std::string final = folder_ + "/" + std::to_string(id) + " " + name_ + ".pdf";
    // Both paths are in the same folder, so the rename is a single step and the final name never
    // shows a half-written document.
    if (::rename(tempPath_.c_str(), final.c_str()) != 0) {
        ::unlink(tempPath_.c_str());
        win32::SetLastError(win32::ERROR_CANTWRITE);
        return SP_ERROR;
    }
    std::lock_guard<std::mutex> lock(gLastMutex);
    gLastPrinted = final;
    return 1;
}

int PdfPageDevice::AbortDoc() {
    if (jobId_ <= 0) return SP_ERROR;
    inPage_ = false;
    closeDocument();
    ::unlink(tempPath_.c_str());
    jobId_ = 0;
    return 1;
}

bool PdfPageDevice::DrawPicture(const gdi::Surface& picture, int srcX, int srcY, int srcWidth, int srcHeight,
                                int x, int y, int width, int height) {
    if (!inPage_ || width < 1 || height < 1 || srcWidth < 1 || srcHeight < 1) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return false;
    }
    // The source part outside the picture is left out, the destination shrinking with it.
    int x0 = std::max(srcX, 0), y0 = std::max(srcY, 0);
    int x1 = std::min(srcX + srcWidth, picture.width()), y1 = std::min(srcY + srcHeight, picture.height());
    // A source part wholly outside the picture counts as drawn.
    if (x1 <= x0 || y1 <= y0) return true;
    // The scale uses the full source size, not the clipped one. With srcX -10, srcWidth 110, width
    // 220 and a picture 100 wide, sx is 2: the 100 remaining columns cover 200 dots and start 20
    // dots further right.
    double sx = static_cast<double>(width) / srcWidth, sy = static_cast<double>(height) / srcHeight;
    int w = x1 - x0, h = y1 - y0;
    // A large picture goes in as JPEG data. cairo's PDF surface then writes that data and never reads the
    // image's pixels, so the image stands on shared zeroed memory instead of a copy of the picture.
    std::vector<uint8_t>* jpeg = nullptr;
    if (photoQuality_ > 0 && static_cast<long>(w) * h >= kPhotoPixels) {
        jpeg = new std::vector<uint8_t>(EncodeJpegPart(picture, x0, y0, w, h, photoQuality_));
        // When encoding yields nothing, the picture is copied as pixels below instead.
        if (jpeg->empty()) {
            delete jpeg;
            jpeg = nullptr;
        }
    }
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    cairo_surface_t* image = nullptr;
    if (jpeg) {
        size_t bytes = static_cast<size_t>(stride) * h;
        // A new block is added only when it is larger than the last, so blanks_.back() is the
        // largest and can be shared by images that fit.
        if (blankBytes_ < bytes) {
            // Older images may still stand on the previous block: it stays until the job ends.
            blanks_.push_back(std::make_unique<uint8_t[]>(bytes));
            blankBytes_ = bytes;
        }
        image = cairo_image_surface_create_for_data(blanks_.back().get(), CAIRO_FORMAT_RGB24, w, h, stride);
    } else {
        image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    }
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        delete jpeg;
        win32::SetLastError(win32::ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // On success cairo owns the vector and releases it through freeJpeg; on failure it still
    // belongs to this method.
    if (jpeg && cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, jpeg->data(), jpeg->size(), freeJpeg,
                                            jpeg) != CAIRO_STATUS_SUCCESS) {
        delete jpeg;
        cairo_surface_destroy(image);
        win32::SetLastError(win32::ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (!jpeg) {
        // cairo requires a flush before its pixels are touched directly and
        // cairo_surface_mark_dirty afterwards.
        cairo_surface_flush(image);
        uint8_t* data = cairo_image_surface_get_data(image);
        for (int r = 0; r < h; ++r) {
            auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(r) * stride);
            if (picture.format() == gdi::PixelFormat::Bgr24) {
                const uint8_t* in = picture.row(y0 + r) + static_cast<size_t>(x0) * 3;
                for (int c = 0; c < w; ++c, in += 3) {
                    out[c] =
                        in[0] | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16);
                }
            } else {
                for (int c = 0; c < w; ++c) out[c] = picture.pixel(x0 + c, y0 + r) & 0xFFFFFF;
            }
        }
        cairo_surface_mark_dirty(image);
    }
    double px = 72.0 / m_.dpiX, py = 72.0 / m_.dpiY;
    cairo_save(cr_);
    // x and y count from the printable area, so the offsets move them to the sheet's corner. px
    // and py turn dots into points, 0.12 per dot at 600 dpi.
    cairo_translate(cr_, (m_.offsetX + x + (x0 - srcX) * sx) * px, (m_.offsetY + y + (y0 - srcY) * sy) * py);
    cairo_scale(cr_, sx * px, sy * py);
    cairo_set_source_surface(cr_, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

}  // namespace platform::print
