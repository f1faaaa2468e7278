// The video sample stream: pictures onto DirectDraw surfaces (read) or from them (write).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/sample_stream.h"

namespace platform::dshow {

namespace {

using ddraw::DDSURFACEDESC;
using ddraw::IDirectDraw;
using ddraw::IDirectDrawSurface;

// Moves pictures between media samples and DirectDraw surfaces for a video stream. When reading,
// fill draws a picture at once and fillPending leaves the surface a closure that draws it later,
// both through drawPicture; when writing, send locks the surface and has fillFrame copy its
// rectangle into the outgoing sample. Size and pixel layout belong to the stream: SetFormat stores
// them under lock_, and until a size is set the connection's is used. CreateSample builds surfaces
// from that format, and outputType describes the same format as the media type that send delivers.
struct PixelLayout {
    int bits = 32;
    DWORD r = 0xFF0000, g = 0xFF00, b = 0xFF;
};

// Copies one picture (RGB24 or RGB32, bottom-up when its height is positive) into `rect` of a locked
// surface, nearest pixel when the sizes differ.
void drawPicture(const BYTE* data, LONG size, const VIDEOINFOHEADER& v, const DDSURFACEDESC& d, RECT rect) {
    const int bits = v.bmiHeader.biBitCount;
    if (bits != 24 && bits != 32) return;
    const LONG w = v.bmiHeader.biWidth, h = std::abs(v.bmiHeader.biHeight);
    if (w <= 0 || h <= 0) return;
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 9 bytes, so the stride
    // is 12.
    const LONG stride = ((w * bits / 8) + 3) & ~3;
    // A buffer shorter than the header promises is dropped whole, since the row pointers below are
    // computed from the header alone.
    if (size < stride * h) return;
    const bool bottomUp = v.bmiHeader.biHeight > 0;
    const LONG dw = rect.right - rect.left, dh = rect.bottom - rect.top;
    const int outBits = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount);
    // The green mask alone tells the two 16-bit layouts apart; whatever is not 0x07E0 is written
    // as 5-5-5.
    const bool is565 = d.ddpfPixelFormat.dwGBitMask == 0x07E0;
    auto* base = static_cast<BYTE*>(d.lpSurface);
    const LONG inBytes = bits / 8;
    // Nothing here clips against the surface, so `rect` must already lie inside it, as SetRect
    // ensures. An empty rectangle skips the loops, and with them the divisions by dh and dw.
    for (LONG y = 0; y < dh; ++y) {
        // Source row by integer scaling: with h = 480 and dh = 240, output row 1 reads source row
        // 2. In a bottom-up picture that is the row stored at index 477.
        LONG sy = y * h / dh;
        const BYTE* row = data + (bottomUp ? h - 1 - sy : sy) * stride;
        BYTE* out = base + (rect.top + y) * d.lPitch;
        // Rows of the same width: no per-pixel position; 24 to 24 bits is a plain copy.
        if (dw == w && outBits == 24 && bits == 24) {
            std::memcpy(out + rect.left * 3, row, static_cast<size_t>(w) * 3);
            continue;
        }
        // The four-byte copies stop one pixel short of the row's end. A fourth byte on the last
        // pixel would land on the surface to the right of the rectangle.
        if (dw == w && outBits == 24 && bits == 32) {
            // Four bytes a pixel, the fourth overwritten by the next pixel; the last one by three.
            BYTE* q = out + rect.left * 3;
            for (LONG x = 0; x + 1 < w; ++x, q += 3, row += 4) std::memcpy(q, row, 4);
            q[0] = row[0], q[1] = row[1], q[2] = row[2];
            continue;
        }
        // What is left at equal width is 24 to 32 and 32 to 32 bits. Only three bytes a pixel are
        // written, so the fourth byte of a 32-bit surface keeps its value.
        if (dw == w && (outBits == 24 || outBits == 32)) {
            const LONG outBytes = outBits / 8;
            BYTE* q = out + rect.left * outBytes;
            for (LONG x = 0; x < w; ++x, q += outBytes, row += inBytes)
                q[0] = row[0], q[1] = row[1], q[2] = row[2];
            continue;
        }
        // The general path, for rows that need scaling and for 16-bit surfaces. With w = 320 and
        // dw = 640, output pixels 0 and 1 both read source pixel 0.
        for (LONG x = 0; x < dw; ++x) {
            const BYTE* p = row + (x * w / dw) * (bits / 8);
            const LONG ox = rect.left + x;
            switch (outBits) {
                case 32: {
                    BYTE* q = out + ox * 4;
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    break;
                }
                case 24: {
                    BYTE* q = out + ox * 3;
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    break;
                }
                case 16: {
                    // Source bytes run blue, green, red. Red 255, green 128, blue 0 gives 31 << 11
                    // | 32 << 5 = 0xFC00 in 5-6-5, and 31 << 10 | 16 << 5 = 0x7E00 in 5-5-5.
                    WORD px = is565 ? static_cast<WORD>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3)
                                    : static_cast<WORD>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
                    std::memcpy(out + ox * 2, &px, 2);
                    break;
                }
                // A surface of another depth is left untouched; the depth is the same for each
                // pixel, so the first one ends the whole draw.
                default:
                    return;
            }
        }
    }
}

class VideoStream;

// One surface and the rectangle of it that pictures are read into or written from. The sample
// holds its own surface reference from constructor to destructor, so whoever passed the surface in
// may release theirs.
class VideoSample final : public StreamSampleAs<IDirectDrawStreamSample> {
  public:
    VideoSample(SampleStream* stream, IDirectDrawSurface* surface, RECT rect)
        : StreamSampleAs("VideoSample", stream, IID_IDirectDrawStreamSample), surface_(surface), rect_(rect) {
        surface_->AddRef();
    }
    ~VideoSample() override { surface_->Release(); }
    // Both outputs are optional. The surface goes out with a reference added, which the caller has
    // to release.
    HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) override {
        if (surface) {
            *surface = surface_;
            surface_->AddRef();
        }
        if (rect) *rect = rect_;
        return S_OK;
    }
    // Accepts only a non-empty rectangle within the surface; on a refusal the old one stays.
    // drawPicture and fillFrame compute addresses from rect_ without further checks, so this test
    // is what keeps them within the surface.
    HRESULT SetRect(const RECT* rect) override {
        if (!rect) return E_POINTER;
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        // The result needs no check: if the description stays zeroed, width and height are 0 and
        // any rectangle fails the test below.
        surface_->GetSurfaceDesc(&d);
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
            rect->right > static_cast<LONG>(d.dwWidth) || rect->bottom > static_cast<LONG>(d.dwHeight))
            return E_INVALIDARG;
        rect_ = *rect;
        return S_OK;
    }

    // Takes one whole picture per call, hence `full` is set on every path. The return value is
    // `size` even when the type is unusable or the lock fails: the bytes count as used and the
    // surface keeps its earlier content.
    LONG fill(const BYTE* data, LONG size, const CMediaType& type, REFERENCE_TIME start, REFERENCE_TIME end,
              bool* full) override {
        *full = true;
        start_ = start;
        end_ = end;
        if (type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat) return size;
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        if (FAILED(surface_->Lock(nullptr, &d, ddraw::DDLOCK_WAIT, nullptr))) return size;
        drawPicture(data, size, *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat), d, rect_);
        surface_->Unlock(nullptr);
        return size;
    }

    // The picture is drawn when the surface is next used: a reader that never looks at it costs no
    // conversion.
    LONG fillPending(const std::shared_ptr<PendingPicture>& picture, LONG size, const CMediaType& type,
                     REFERENCE_TIME start, REFERENCE_TIME end, bool* full) override {
        *full = true;
        start_ = start;
        end_ = end;
        if (type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat) return size;
        // The header is copied because the closure runs after this call, when `type` and its
        // format block may be gone.
        const VIDEOINFOHEADER v = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        // The closure owns or shares all it needs: the picture and the scratch buffer by shared
        // pointer, header and rectangle by value. It can therefore outlive this sample, and a
        // later SetRect does not move a picture already waiting.
        ddraw::SetPendingDraw(surface_, rect_,
                              [picture, size, v, rect = rect_, scratch = scratch_](const DDSURFACEDESC& d) {
                                  // Closures from successive pictures share one buffer, so the
                                  // lock is held until drawPicture has finished reading it.
                                  std::lock_guard hold(scratch->lock);
                                  scratch->bytes.resize(static_cast<size_t>(size));
                                  picture->write(scratch->bytes.data());
                                  drawPicture(scratch->bytes.data(), size, v, d, rect);
                              });
        return size;
    }

    // The sample's rectangle as a bottom-up picture of the stream's type (the same depth), nearest
    // pixel when the sizes differ.
    HRESULT send() override {
        CMediaType t = stream_->outputType();
        // An empty type means that no size is known yet, neither set by SetFormat nor given by a
        // connection.
        if (t.majortype == GUID_NULL) return MS_E_NOSTREAM;
        // `b` refers into the format block of `t`, so `t` has to stay alive until the end of the
        // call.
        const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader;
        const LONG w = b.biWidth, h = b.biHeight, bytes = b.biBitCount / 8;
        const LONG stride = (w * bytes + 3) & ~3;
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        HRESULT hr = surface_->Lock(nullptr, &d, ddraw::DDLOCK_WAIT | ddraw::DDLOCK_READONLY, nullptr);
        if (FAILED(hr)) return hr;
        // The rows go straight into the media sample; the surface is unlocked before it is delivered.
        bool locked = true;
        hr = stream_->deliverFilled(stride * h, start_, end_, [&](BYTE* frame) {
            fillFrame(d, w, h, b.biBitCount, stride, frame);
            surface_->Unlock(nullptr);
            locked = false;
        });
        // deliverFilled can return without having run the callback, for instance on an error. The
        // flag makes sure the surface is unlocked exactly once either way.
        if (locked) surface_->Unlock(nullptr);
        return hr;
    }

  private:
    // The locked surface's rectangle as bottom-up rows of `stride` bytes.
    void fillFrame(const DDSURFACEDESC& d, LONG w, LONG h, LONG bits, LONG stride, BYTE* frame) const {
        const LONG bytes = bits / 8;
        // There is no depth conversion on the write side: a surface whose depth differs from the
        // stream's is sent as an all-zero picture.
        if (static_cast<LONG>(d.ddpfPixelFormat.dwRGBBitCount) != bits) {
            std::memset(frame, 0, static_cast<size_t>(stride * h));
            return;
        }
        // Every row is written, so only the row padding needs clearing.
        const LONG rw = rect_.right - rect_.left, rh = rect_.bottom - rect_.top;
        const auto* base = static_cast<const BYTE*>(d.lpSurface);
        for (LONG y = 0; y < h; ++y) {
            // Scales rows and flips them in one step: with rh = 480 and h = 240, output row 1
            // comes from row 2 of the rectangle and is stored at index 238, as the last row comes
            // first in a bottom-up picture.
            const BYTE* in = base + (rect_.top + y * rh / h) * d.lPitch;
            BYTE* out = frame + (h - 1 - y) * stride;
            if (rw == w) {
                std::memcpy(out, in + rect_.left * bytes, static_cast<size_t>(w * bytes));
            } else {
                for (LONG x = 0; x < w; ++x)
                    std::memcpy(out + x * bytes, in + (rect_.left + x * rw / w) * bytes,
                                static_cast<size_t>(bytes));
            }
            // With 3 pixels of 3 bytes the stride is 12, so bytes 9 to 11 are cleared; otherwise
            // they would carry over whatever the buffer held.
            std::memset(out + w * bytes, 0, static_cast<size_t>(stride - w * bytes));
        }
    }

    // Where a waiting picture is written before it is drawn, reused from picture to picture.
    struct Scratch {
        std::mutex lock;
        std::vector<BYTE> bytes;
    };
    // Counted reference, never null: the constructor uses it without a test.
    IDirectDrawSurface* surface_;
    RECT rect_;
    // Shared with the waiting closures, which may still need the buffer after the sample is gone.
    std::shared_ptr<Scratch> scratch_ = std::make_shared<Scratch>();
};

// Holds the format that samples are created with and sent in. lock_ guards directDraw_, pixels_,
// width_ and height_; methods that need several of these take it in short blocks and call other
// members outside them.
class VideoStream final : public SampleStreamAs<IDirectDrawMediaStream> {
  public:
    VideoStream(IMultiMediaStream* owner, IDirectDraw* directDraw, bool write)
        : SampleStreamAs("VideoStream", owner, MSPID_PrimaryVideo, write, IID_IDirectDrawMediaStream),
          directDraw_(directDraw) {
        if (directDraw_) directDraw_->AddRef();
    }
    ~VideoStream() override { com::SafeRelease(directDraw_); }

    const GUID& major() const override { return MEDIATYPE_Video; }
    // Only a reading stream can put off drawing; a written picture is taken from the surface when
    // it is sent.
    bool takesPending() const override { return !write_; }
    // Uncompressed 24 or 32-bit RGB pictures.
    HRESULT checkType(const CMediaType& t) override {
        // The length test matters because the format block is later read through a VIDEOINFOHEADER
        // pointer.
        if (t.majortype != MEDIATYPE_Video || t.formattype != FORMAT_VideoInfo ||
            t.cbFormat < sizeof(VIDEOINFOHEADER) || !t.pbFormat)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (t.subtype != MEDIASUBTYPE_RGB32 && t.subtype != MEDIASUBTYPE_RGB24)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    // Reports one format as both current and desired, built as a system memory surface description
    // that CreateSample can pass straight to CreateSurface. Each output may be null.
    HRESULT GetFormat(DDSURFACEDESC* current, IUnknown** palette, DDSURFACEDESC* desired,
                      DWORD* flags) override {
        if (palette) *palette = nullptr;
        if (flags) *flags = 0;
        LONG w = 0, h = 0;
        // size() takes lock_ itself, so it is called before the block below that holds it.
        if (!size(&w, &h)) return MS_E_NOSTREAM;
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = ddraw::DDSD_CAPS | ddraw::DDSD_WIDTH | ddraw::DDSD_HEIGHT | ddraw::DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = ddraw::DDSCAPS_OFFSCREENPLAIN | ddraw::DDSCAPS_SYSTEMMEMORY;
        d.ddpfPixelFormat.dwSize = sizeof(d.ddpfPixelFormat);
        d.ddpfPixelFormat.dwFlags = ddraw::DDPF_RGB;
        {
            std::lock_guard hold(lock_);
            d.ddpfPixelFormat.dwRGBBitCount = static_cast<DWORD>(pixels_.bits);
            d.ddpfPixelFormat.dwRBitMask = pixels_.r;
            d.ddpfPixelFormat.dwGBitMask = pixels_.g;
            d.ddpfPixelFormat.dwBBitMask = pixels_.b;
        }
        if (current) *current = d;
        if (desired) *desired = d;
        return S_OK;
    }
    // Takes over only the parts whose flags are set, so a caller can change the pixel format and
    // keep the size, or the reverse. Palettes are not supported.
    HRESULT SetFormat(const DDSURFACEDESC* format, IUnknown* palette) override {
        if (!format) return E_POINTER;
        if (palette) return E_NOTIMPL;
        PixelLayout p;
        if (format->dwFlags & ddraw::DDSD_PIXELFORMAT) {
            const auto& f = format->ddpfPixelFormat;
            if (!(f.dwFlags & ddraw::DDPF_RGB)) return DDERR_INVALIDSURFACETYPE;
            p.bits = static_cast<int>(f.dwRGBBitCount);
            if (p.bits == 16) {
                // 16-bit masks are normalised to one of two layouts by the green mask. For 24 and
                // 32 bits the caller's masks are ignored and the defaults of PixelLayout stay.
                const bool is565 = f.dwGBitMask == 0x07E0;
                p.r = is565 ? 0xF800 : 0x7C00;
                p.g = is565 ? 0x07E0 : 0x03E0;
                p.b = 0x1F;
            } else if (p.bits != 24 && p.bits != 32) {
                return DDERR_INVALIDSURFACETYPE;
            }
        }
        std::lock_guard hold(lock_);
        if (format->dwFlags & ddraw::DDSD_PIXELFORMAT) pixels_ = p;
        // Width and height count only as a pair, and zero is refused, because size() takes a
        // positive width_ to mean that both have been set.
        if ((format->dwFlags & ddraw::DDSD_WIDTH) && (format->dwFlags & ddraw::DDSD_HEIGHT)) {
            if (format->dwWidth == 0 || format->dwHeight == 0) return E_INVALIDARG;
            width_ = static_cast<LONG>(format->dwWidth);
            height_ = static_cast<LONG>(format->dwHeight);
        }
        return S_OK;
    }
    // Succeeds with a null pointer when no object has been set; CreateSample relies on this to
    // tell that it must create one.
    HRESULT GetDirectDraw(IDirectDraw** directDraw) override {
        if (!directDraw) return E_POINTER;
        std::lock_guard hold(lock_);
        *directDraw = directDraw_;
        if (directDraw_) directDraw_->AddRef();
        return S_OK;
    }
    HRESULT SetDirectDraw(IDirectDraw* directDraw) override {
        std::lock_guard hold(lock_);
        // The new object is referenced before the old one is released; in the other order, setting
        // the same object again could destroy it in between.
        if (directDraw) directDraw->AddRef();
        com::SafeRelease(directDraw_);
        directDraw_ = directDraw;
        return S_OK;
    }
    // Wraps the caller's surface, or a new one in the stream's format when `surface` is null. A
    // null `rect` stands for the whole surface.
    HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD,
                         IDirectDrawStreamSample** sample) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        IDirectDrawSurface* s = surface;
        if (s) {
            // Both branches leave `s` with one reference owned by this method, so the single
            // Release further down serves either case.
            s->AddRef();
        } else {
            DDSURFACEDESC d{};
            HRESULT hr = GetFormat(&d, nullptr, nullptr, nullptr);
            if (FAILED(hr)) return hr;
            IDirectDraw* dd = nullptr;
            GetDirectDraw(&dd);
            if (!dd) {
                hr = ddraw::DirectDrawCreate(nullptr, &dd, nullptr);
                if (FAILED(hr)) return hr;
                dd->SetCooperativeLevel(nullptr, ddraw::DDSCL_NORMAL);
                // The stream adds its own reference and reuses the object for later samples; the
                // one held in `dd` is still released below.
                SetDirectDraw(dd);
            }
            hr = dd->CreateSurface(&d, &s, nullptr);
            dd->Release();
            if (FAILED(hr)) return hr;
        }
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        s->GetSurfaceDesc(&d);
        RECT whole{0, 0, static_cast<LONG>(d.dwWidth), static_cast<LONG>(d.dwHeight)};
        auto* v = new (std::nothrow) VideoSample(this, s, whole);
        // The sample has taken its own reference by now. If its allocation failed, this release
        // frees a surface created above.
        s->Release();
        if (!v) return E_OUTOFMEMORY;
        // This is the reference the caller receives; a rectangle that SetRect refuses gives it up
        // again, and *sample stays null.
        v->NonDelegatingAddRef();
        HRESULT hr = rect ? v->SetRect(rect) : S_OK;
        if (FAILED(hr)) {
            v->NonDelegatingRelease();
            return hr;
        }
        *sample = v;
        return S_OK;
    }
    HRESULT AllocateSample(DWORD flags, IStreamSample** sample) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        // No allocation flags are supported, so any non-zero value is refused.
        if (flags) return E_INVALIDARG;
        IDirectDrawStreamSample* s = nullptr;
        HRESULT hr = CreateSample(nullptr, nullptr, 0, &s);
        if (SUCCEEDED(hr)) *sample = s;
        return hr;
    }
    // The type that send() delivers: set or connected size, with the layout from SetFormat.
    // Without a size it returns an empty type, which send() reports as MS_E_NOSTREAM.
    CMediaType outputType() override {
        LONG w = 0, h = 0;
        if (!size(&w, &h)) return CMediaType();
        PixelLayout p;
        {
            std::lock_guard hold(lock_);
            p = pixels_;
        }
        CMediaType mt(MEDIATYPE_Video);
        // Both 16-bit layouts have the same bit count, so the green mask picks the subtype.
        mt.subtype = p.bits == 32    ? MEDIASUBTYPE_RGB32
                     : p.bits == 24  ? MEDIASUBTYPE_RGB24
                     : p.g == 0x07E0 ? MEDIASUBTYPE_RGB565
                                     : MEDIASUBTYPE_RGB555;
        mt.formattype = FORMAT_VideoInfo;
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        // For 320 by 240 at 16 bits the stride is 640 and the picture size 153600 bytes. The
        // height stays positive, matching the bottom-up rows of fillFrame.
        const LONG stride = (w * (p.bits / 8) + 3) & ~3;
        if (v) {
            v->bmiHeader.biSize = 40;
            v->bmiHeader.biWidth = w;
            v->bmiHeader.biHeight = h;
            v->bmiHeader.biPlanes = 1;
            v->bmiHeader.biBitCount = static_cast<WORD>(p.bits);
            v->bmiHeader.biSizeImage = static_cast<DWORD>(stride * h);
        }
        mt.SetSampleSize(static_cast<ULONG>(stride * h));
        return mt;
    }
    // The duration comes from the connection alone, in units of 100 ns: 25 pictures a second give
    // 400000. A size set through SetFormat does not help here.
    HRESULT GetTimePerFrame(STREAM_TIME* frameTime) override {
        if (!frameTime) return E_POINTER;
        *frameTime = 0;
        CMediaType t = connection();
        if (t.majortype == GUID_NULL) return MS_E_NOSTREAM;
        *frameTime = reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat)->AvgTimePerFrame;
        return S_OK;
    }

  private:
    static constexpr HRESULT DDERR_INVALIDSURFACETYPE = static_cast<HRESULT>(0x88760250);

    // The size set, else the connection's.
    bool size(LONG* w, LONG* h) {
        {
            std::lock_guard hold(lock_);
            // The lock covers both fields, so a width is never paired with the height of another
            // SetFormat call. It is released before connection() is called.
            if (width_ > 0) {
                *w = width_;
                *h = height_;
                return true;
            }
        }
        CMediaType t = connection();
        if (t.majortype == GUID_NULL) return false;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat);
        *w = v->bmiHeader.biWidth;
        *h = std::abs(v->bmiHeader.biHeight);
        return *w > 0 && *h > 0;
    }

    // Counted reference, or null until one is passed in or CreateSample makes one.
    IDirectDraw* directDraw_;
    PixelLayout pixels_;
    LONG width_ = 0, height_ = 0;
};

}  // namespace

// Returns null when memory runs out. `directDraw` may be null, in which case the first sample that
// needs a surface creates the object.
SampleStream* NewVideoStream(IMultiMediaStream* owner, IDirectDraw* directDraw, bool write) {
    return new (std::nothrow) VideoStream(owner, directDraw, write);
}

}  // namespace platform::dshow
