// Video for Windows over the installed-compressor table: compressor enumeration and the AVIFile create
// path of the compressor test (the file is made empty; a compressed stream checks its encoder).
#include "platform/dshow/vfw.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/base/utf16.h"
#include "platform/dshow/compressor_table.h"
#include "platform/dshow/ffmpeg_encoders.h"
#include "platform/dshow/media_filters.h"

namespace platform::dshow {

// Answers compressor queries and builds AVI streams from the entries of
// installedVideoCompressors(). A HIC is a heap copy of one entry, made by ICOpen, read by
// ICGetInfo and freed by ICClose. AVIMakeCompressedStream binds a stream to an entry, and
// AVIStreamSetFormat then opens a temporary encoder to find out whether the format works. Files
// and streams share one reference-counting template and start with a single reference that belongs
// to the caller.
struct HicTag {
    VideoCompressorInfo info;
};

namespace {

void fill(const VideoCompressorInfo& c, ICINFO* info) {
    *info = ICINFO{};
    // The structure was cleared first, so the flags and both version fields read as zero. The
    // lengths passed below must stay equal to the array sizes in ICINFO.
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = c.handler;
    CopyName(info->szName, 16, c.name);
    CopyName(info->szDescription, 128, c.name);
    CopyName(info->szDriver, 128, base::toUtf16(c.codec));
}

// One reference-counted object of each kind.
template <typename I>
class Counted : public I {
  public:
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // The interfaces have protected, non-virtual destructors; this virtual one lets Release
    // destroy the full derived object.
    virtual ~Counted() = default;

  private:
    std::atomic<ULONG> refs_{1};
};

class AviFile final : public Counted<IAVIFile> {};

class AviStream final : public Counted<IAVIStream> {
  public:
    explicit AviStream(AVISTREAMINFOW info) : info_(info) {}
    AviStream(AVISTREAMINFOW info, VideoCompressorInfo compressor)
        : info_(info), compressor_(compressor), compressed_(true) {}
    HRESULT setFormat(const void* format, LONG bytes) {
        // The size is cast to LONG to keep the comparison signed: a negative byte count is refused
        // instead of turning into a huge unsigned one.
        if (!format || bytes < static_cast<LONG>(sizeof(gdi::BITMAPINFOHEADER))) return AVIERR_BADFORMAT;
        if (!compressed_) return S_OK;
        const auto* h = static_cast<const gdi::BITMAPINFOHEADER*>(format);
        VideoEncoder::Settings s;
        s.codec = compressor_.codec;
        s.tag = compressor_.handler;
        s.width = h->biWidth;
        // A negative height marks a top-down picture; the encoder gets the magnitude, so -480
        // becomes 480.
        s.height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
        s.bitsPerPixel = h->biBitCount == 32 ? 32 : 24;
        // Frame time in 100 ns units: scale 1 and rate 15 give 10,000,000 * 1 / 15 = 666,666. The
        // 64-bit factor keeps larger scales from overflowing, and a zero rate falls back to the
        // same 15 frames a second instead of dividing by zero.
        s.frameTime = info_.dwRate ? int64_t{10'000'000} * info_.dwScale / info_.dwRate : 666666;
        // The encoder lives just for this question and is destroyed on return.
        VideoEncoder probe;
        return probe.open(s) ? S_OK : AVIERR_BADFORMAT;
    }

  private:
    AVISTREAMINFOW info_;
    VideoCompressorInfo compressor_;
    bool compressed_ = false;
};

}  // namespace

BOOL ICInfo(DWORD fccType, DWORD index, ICINFO* info) {
    if (!info || fccType != ICTYPE_VIDEO) return FALSE;
    const auto list = installedVideoCompressors();
    if (index >= list.size()) return FALSE;
    fill(list[index], info);
    return TRUE;
}

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) {
    if (fccType != ICTYPE_VIDEO || mode != ICMODE_COMPRESS) return nullptr;
    for (const VideoCompressorInfo& c : installedVideoCompressors())
        if (c.handler == fccHandler) return new (std::nothrow) HicTag{c};
    return nullptr;
}

LRESULT ICGetInfo(HIC compressor, ICINFO* info, DWORD bytes) {
    // A larger buffer is fine, but a smaller one gets 0 and stays untouched.
    if (!compressor || !info || bytes < sizeof(ICINFO)) return 0;
    fill(compressor->info, info);
    return sizeof(ICINFO);
}

LRESULT ICClose(HIC compressor) {
    delete compressor;
    return 0;
}

HRESULT AVIFileOpenW(PAVIFILE* file, LPCWSTR path, UINT mode, const CLSID*) {
    if (!file || !path) return E_POINTER;
    *file = nullptr;
    // OF_CREATE | OF_WRITE (0x1001) passes; OF_WRITE alone does not, and no file is touched.
    if (!(mode & OF_CREATE)) return E_NOTIMPL;
    // Opening with "wb" creates the file or empties an existing one, which also shows that the
    // path can be written. Each failure to open is reported as Win32 error 5, access denied.
    FILE* f = std::fopen(MediaHostPath(path).c_str(), "wb");
    if (!f) return com::HRESULT_FROM_WIN32(5);
    std::fclose(f);
    *file = new (std::nothrow) AviFile;
    return *file ? S_OK : E_OUTOFMEMORY;
}

HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOW* info) {
    if (!file || !stream || !info) return E_POINTER;
    *stream = new (std::nothrow) AviStream(*info);
    return *stream ? S_OK : E_OUTOFMEMORY;
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, AVICOMPRESSOPTIONS* options,
                                const CLSID*) {
    if (!compressed || !source || !options) return E_POINTER;
    *compressed = nullptr;
    for (const VideoCompressorInfo& c : installedVideoCompressors())
        if (c.handler == options->fccHandler) {
            // A listed compressor without a usable encoder ends the search, and the caller gets
            // AVIERR_NOCOMPRESSOR as if the handler were unknown.
            if (!VideoEncoder::available(c.codec)) break;
            AVISTREAMINFOW info{};
            info.fccType = options->fccType;
            info.fccHandler = options->fccHandler;
            // 1/15 describes 15 frames a second; setFormat later turns it into the encoder's frame
            // time.
            info.dwScale = 1;
            info.dwRate = 15;
            *compressed = new (std::nothrow) AviStream(info, c);
            return *compressed ? S_OK : E_OUTOFMEMORY;
        }
    return AVIERR_NOCOMPRESSOR;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG, const void* format, LONG bytes) {
    if (!stream) return E_POINTER;
    // The cast is unchecked, so the stream must come from AVIFileCreateStream or
    // AVIMakeCompressedStream.
    return static_cast<AviStream*>(stream)->setFormat(format, bytes);
}

}  // namespace platform::dshow
