// The video renderer: draws each picture into its owner window's backing store at the window position
// it was given, and keeps the last picture for GetCurrentImage.
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/trace.h"
#include "platform/dshow/renderer_base.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"

namespace platform::dshow {

namespace {

// Stores each incoming RGB32 picture and draws it into the owner window, while IBasicVideo and
// IVideoWindow calls may come from other threads. Render first updates the kept picture and copies
// the owner and position under picture_, then draws without holding that lock. A picture may
// arrive as a PendingPicture; image_ then has the room but not yet the bytes, until
// writePendingImage fills it for scaled drawing or for GetCurrentImage. Position setters change
// the rectangle that the next Render reads and do not redraw.
class VideoRenderer final : public RendererBase, public IBasicVideo, public IVideoWindow {
  public:
    VideoRenderer(IUnknown* outer, HRESULT* hr)
        : RendererBase("Video Renderer", CLSID_VideoRenderer, outer, hr) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // The cast picks the right base part of the object; with several bases, each interface
        // pointer has its own address.
        if (iid == IID_IBasicVideo) return com::GetInterface(static_cast<IBasicVideo*>(this), object);
        if (iid == IID_IVideoWindow) return com::GetInterface(static_cast<IVideoWindow*>(this), object);
        return RendererBase::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT CheckType(const CMediaType* type) override {
        // The format block's size is checked before it is read as a VIDEOINFOHEADER. Render and
        // videoHeader rely on this and cast without checking again.
        if (type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_RGB32 ||
            type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        // Heights must be positive, so pictures are bottom-up. The upper bound keeps sizes in
        // range: 16384 * 16384 * 4 is 1,073,741,824 bytes, which still fits a LONG with the bitmap
        // header added in GetCurrentImage.
        if (vih->bmiHeader.biWidth <= 0 || vih->bmiHeader.biHeight <= 0 || vih->bmiHeader.biWidth > 16384 ||
            vih->bmiHeader.biHeight > 16384)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    void Render(IMediaSample* sample) override {
        const CMediaType& mt = input_->CurrentMediaType();
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        int w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
        // Widening the first factor makes the whole product size_t. A 640x480 picture takes
        // 1,228,800 bytes.
        size_t bytes = static_cast<size_t>(w) * h * 4;
        // A picture the decoder has not written yet stays so: shown unscaled it is written band by band
        // straight into the window, and whole only when GetCurrentImage asks for it.
        auto* own = dynamic_cast<CMediaSample*>(sample);
        std::shared_ptr<PendingPicture> pending = own ? own->TakePending() : nullptr;
        BYTE* p = nullptr;
        if (!pending) sample->GetPointer(&p);
        // A sample too short for its format is dropped before any state changes, so the previous
        // picture stays available.
        if (static_cast<size_t>(sample->GetActualDataLength()) < bytes) return;
        HWND owner;
        RECT place;
        {
            // Owner and position are copied out along with the picture update, so drawing below
            // uses one consistent pair and does not hold up callers of the window methods.
            std::lock_guard hold(picture_);
            // Assigned even when null: an older unwritten picture must be dropped here, or
            // writePendingImage would later put it over the newer bytes.
            pendingImage_ = pending;
            // The picture is kept for GetCurrentImage: a sample of the platform's own pool hands over its
            // bytes (and takes the old picture's buffer back); any other is copied.
            if (pending) {
                // The buffer grows but is not shrunk, which is why the valid length is kept apart
                // in imageBytes_.
                if (image_.size() < bytes) image_.resize(bytes);
            } else if (own) {
                own->ExchangeBuffer(&image_);
            } else {
                image_.assign(p, p + bytes);
            }
            imageBytes_ = bytes;
            width_ = w;
            height_ = h;
            frameTime_ = vih->AvgTimePerFrame;
            owner = owner_;
            place = place_;
        }
        // Checked after the picture is stored, so GetCurrentImage works with a hidden or missing
        // window too.
        if (!owner || !visible_) return;
        int dw = place.right - place.left, dh = place.bottom - place.top;
        // An empty rectangle, as before any position is set, means the picture's own size at the
        // rectangle's top left corner.
        if (dw <= 0 || dh <= 0) {
            dw = w;
            dh = h;
        }
        gdi::BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = w;
        bmi.bmiHeader.biHeight = h;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        HDC dc = user::GetDC(owner);
        if (!dc) return;
        bool drawn = false;
        if (pending && dw == w && dh == h) {
            // Room for one band: at 640 pixels wide, 640 * 4 * 32 = 81,920 bytes, reused for each
            // band and each picture.
            band_.resize(static_cast<size_t>(w) * 4 * kBandRows);
            gdi::BITMAPINFO band = bmi;
            // Bands come with their first row counted from the top, so the band starting at row 64
            // is drawn at place.top + 64.
            drawn = pending->writeBands(kBandRows, band_.data(), ptrdiff_t{w} * 4, [&](int first, int count) {
                band.bmiHeader.biHeight = -count;  // top-down
                gdi::StretchDIBits(dc, place.left, place.top + first, w, count, 0, 0, w, count, band_.data(),
                                   &band, gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
            });
        }
        // Reached for scaled pictures, for pictures that arrived already written, and when
        // writeBands reports false.
        if (!drawn) {
            if (pending) {
                // GetCurrentImage may want the same pending picture at this moment. Under the lock
                // whichever comes first writes it, and the other finds pendingImage_ empty.
                std::lock_guard hold(picture_);
                writePendingImage();
            }
            // Only this thread changes the picture's bytes once they are written.
            p = image_.data();
            gdi::StretchDIBits(dc, place.left, place.top, dw, dh, 0, 0, w, h, p, &bmi, gdi::DIB_RGB_COLORS,
                               gdi::SRCCOPY);
        }
        user::ReleaseDC(owner, dc);
        // Scripts and logs wait on this line for a live picture.
        if (!shown_.exchange(true)) base::trace("dshow: video renderer: first picture shown");
    }

    // Lets the first picture after the next start write the trace line again.
    void Stopped() override { shown_ = false; }

    // IBasicVideo
    HRESULT get_AvgTimePerFrame(double* seconds) override {
        if (!seconds) return E_POINTER;
        // The format header belongs to the connection, so it is not read without one.
        // AvgTimePerFrame counts 100 ns units; 666,666 becomes 0.0666666 seconds.
        if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
        *seconds = static_cast<double>(videoHeader()->AvgTimePerFrame) / 1e7;
        return S_OK;
    }
    HRESULT get_SourceWidth(LONG* width) override {
        LONG h;
        // A null width is caught by GetVideoSize; the local just receives the unwanted half.
        return GetVideoSize(width, &h);
    }
    HRESULT get_SourceHeight(LONG* height) override {
        LONG w;
        return GetVideoSize(&w, height);
    }
    HRESULT GetVideoSize(LONG* width, LONG* height) override {
        if (!width || !height) return E_POINTER;
        if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
        *width = videoHeader()->bmiHeader.biWidth;
        *height = videoHeader()->bmiHeader.biHeight;
        return S_OK;
    }
    HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override {
        // Destination and window position share one rectangle, so setting either one changes both.
        return SetWindowPosition(left, top, width, height);
    }
    HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
        return GetWindowPosition(left, top, width, height);
    }
    // Called twice by custom: with a null image it reports the size needed, then with a buffer
    // whose capacity is in *size it copies a header followed by the pixels.
    HRESULT GetCurrentImage(LONG* size, LONG* image) override {
        if (!size) return E_POINTER;
        std::lock_guard hold(picture_);
        // No picture has arrived yet.
        if (imageBytes_ == 0) return E_UNEXPECTED;
        // For 640x480 this is 40 + 1,228,800 = 1,228,840 bytes.
        LONG need = static_cast<LONG>(sizeof(gdi::BITMAPINFOHEADER) + imageBytes_);
        if (!image) {
            *size = need;
            return S_OK;
        }
        if (*size < need) return E_OUTOFMEMORY;
        // The picture may have been drawn in bands and so not be in image_ yet; it must be written
        // before the copy, and picture_ is already held as the call requires.
        writePendingImage();
        gdi::BITMAPINFOHEADER bih{};
        bih.biSize = sizeof bih;
        bih.biWidth = width_;
        bih.biHeight = height_;
        bih.biPlanes = 1;
        bih.biBitCount = 32;
        bih.biSizeImage = static_cast<DWORD>(imageBytes_);
        auto* out = reinterpret_cast<uint8_t*>(image);
        std::memcpy(out, &bih, sizeof bih);
        std::memcpy(out + sizeof bih, image_.data(), imageBytes_);
        *size = need;
        return S_OK;
    }

    // IVideoWindow
    HRESULT put_Owner(OAHWND owner) override {
        // Render reads the owner under the same lock; a change takes effect with the next picture.
        std::lock_guard hold(picture_);
        owner_ = reinterpret_cast<HWND>(owner);
        return S_OK;
    }
    HRESULT get_Owner(OAHWND* owner) override {
        if (!owner) return E_POINTER;
        std::lock_guard hold(picture_);
        *owner = reinterpret_cast<OAHWND>(owner_);
        return S_OK;
    }
    HRESULT put_WindowStyle(LONG style) override {
        style_ = style;
        return S_OK;
    }
    HRESULT get_WindowStyle(LONG* style) override {
        if (!style) return E_POINTER;
        *style = style_;
        return S_OK;
    }
    HRESULT put_Visible(LONG visible) override {
        // Any value but OAFALSE shows the video and reads back as OATRUE. The flag is atomic
        // because Render tests it without the lock.
        visible_ = visible != OAFALSE;
        return S_OK;
    }
    HRESULT get_Visible(LONG* visible) override {
        if (!visible) return E_POINTER;
        *visible = visible_ ? OATRUE : OAFALSE;
        return S_OK;
    }
    HRESULT put_AutoShow(LONG) override { return S_OK; }
    HRESULT put_MessageDrain(OAHWND drain) override {
        drain_ = drain;
        return S_OK;
    }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        // Zero is allowed and makes Render use the picture's own size.
        if (width < 0 || height < 0) return E_INVALIDARG;
        std::lock_guard hold(picture_);
        // Stored as edges, not sizes: left 10 and width 320 give right 330, and the getters
        // subtract to get 320 back.
        place_ = RECT{left, top, left + width, top + height};
        return S_OK;
    }
    HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
        if (!left || !top || !width || !height) return E_POINTER;
        std::lock_guard hold(picture_);
        *left = place_.left;
        *top = place_.top;
        *width = place_.right - place_.left;
        *height = place_.bottom - place_.top;
        return S_OK;
    }

    HRESULT put_Width(LONG width) override {
        if (width < 0) return E_INVALIDARG;
        std::lock_guard hold(picture_);
        // The left edge stays and the right one moves.
        place_.right = place_.left + width;
        return S_OK;
    }
    HRESULT get_Width(LONG* width) override {
        if (!width) return E_POINTER;
        std::lock_guard hold(picture_);
        *width = place_.right - place_.left;
        return S_OK;
    }
    HRESULT put_Height(LONG height) override {
        if (height < 0) return E_INVALIDARG;
        std::lock_guard hold(picture_);
        place_.bottom = place_.top + height;
        return S_OK;
    }
    HRESULT get_Height(LONG* height) override {
        if (!height) return E_POINTER;
        std::lock_guard hold(picture_);
        *height = place_.bottom - place_.top;
        return S_OK;
    }

  private:
    // Call this only while the input is connected; the pointer leads into the connection's media
    // type and is not a copy.
    const VIDEOINFOHEADER* videoHeader() const {
        return reinterpret_cast<const VIDEOINFOHEADER*>(input_->CurrentMediaType().pbFormat);
    }

    // Under picture_: the last picture's bytes from the picture not written yet, if any.
    void writePendingImage() {
        if (!pendingImage_) return;
        // Render has already made image_ large enough for this picture. Resetting the pointer
        // afterwards makes later calls do nothing.
        pendingImage_->write(image_.data());
        pendingImage_.reset();
    }
    static constexpr int kBandRows = 32;  // a band of a picture stays in the processor's cache

    // Guards the kept picture, its dimensions, the owner and the position. The one exception is
    // Render reading image_ while drawing, which works because no other thread alters the bytes
    // after they are written.
    std::mutex picture_;
    std::vector<uint8_t> image_;                    // the last picture, at least imageBytes_ long
    std::shared_ptr<PendingPicture> pendingImage_;  // what image_ holds when set, not written yet
    // Zero until the first picture is stored.
    size_t imageBytes_ = 0;
    std::vector<uint8_t> band_;  // the streaming thread's
    int width_ = 0, height_ = 0;
    REFERENCE_TIME frameTime_ = 0;
    HWND owner_ = nullptr;
    RECT place_{0, 0, 0, 0};
    LONG style_ = 0;
    std::atomic<bool> visible_{true};
    std::atomic<bool> shown_{false};  // a picture was drawn since the last stop
    OAHWND drain_ = 0;
};

}  // namespace

HRESULT CreateVideoRenderer(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) VideoRenderer(outer, &hr), iid, object);
}

}  // namespace platform::dshow
