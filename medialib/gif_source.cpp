// CGifVideoSource: the whole file is decoded at Open; a frame is the canvas after composing images 0 to
// its index. The canvas of the last request is kept, so reading frame after frame costs one image each.
#include "medialib/gif_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "medialib/media_bytes.h"
#include "medialib/surface_helpers.h"
#include "platform/com/unknown.h"

namespace medialib {

// Serves a decoded GIF as timed video frames. Open reads and decodes the file and derives the
// delays, duration and average frame rate. After that a time goes through GetFrame to
// FrameIndexAt, which picks an image, then to compose, which brings the shared canvas up to that
// image, and is finally copied onto a new surface. UpdateFrame drives this from the playing
// position. Open must succeed before frames can be had, and Close drops the images, the canvas and
// the current surface together.
CStreamSource* CreateGifSource(const WCHAR* path) {
    return new (std::nothrow) CGifVideoSource(path);
}

}  // namespace medialib

namespace {

// Half-open rectangle: x1 and y1 lie one past the last column and row.
struct Clip {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Offsets are unsigned, so only the right and bottom edges need cutting. On a screen 100 wide, an
// image at left 95 with width 10 gives columns 95 to 99; one at left 120 gives 100 to 100, which
// is empty.
Clip clipTo(const medialib::GifImageFrame& f, int w, int h) {
    return {std::min<int>(f.left, w), std::min<int>(f.top, h), std::min<int>(f.left + f.width, w),
            std::min<int>(f.top + f.height, h)};
}

// Low byte first, the order of the palette entries: 0xFF8000 is stored as 00, 80, FF.
void putColour(uint8_t* p, uint32_t c) {
    p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c >> 16);
}

}  // namespace

CGifVideoSource::CGifVideoSource(const WCHAR* file) : CVideoSource(file) {
    pSurface = nullptr;
    nWidth = nHeight = nFrameCount = 0;
    dFrameRate = 24.0;
    bHasAudio = 0;
}

// Inside a destructor the virtual call resolves to this class's own Close.
CGifVideoSource::~CGifVideoSource() {
    Close();
}

int CGifVideoSource::Open(int mode, void*) {
    // A source that is already open keeps its images and its canvas.
    if (open_ && nFirstOpen == 0) return 1;
    Close();
    medialib::MediaBytes file;
    // The upper bound keeps the cast to size_t below from cutting the size short.
    if (!file.open(szFile) || file.size() == 0 || file.size() > SIZE_MAX / 2) return 0;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (file.read(0, bytes.data(), bytes.size()) != bytes.size()) return 0;
    if (!medialib::DecodeGif(bytes, image_, limits)) {
        image_ = {};
        // With image_ emptied, GetFrame finds no frames and refuses.
        return 0;
    }
    open_ = true;
    nWidth = image_.width;
    nHeight = image_.height;
    const medialib::GifImageFrame& first = image_.frames.front();
    // The screen's background index counts only if the first image's table has that entry: with
    // tableBits 2 the table holds 4 colours, so index 3 is taken and index 4 leaves background_ as
    // it is.
    if (background_ == 0 && image_.backgroundIndex < (1 << first.tableBits))
        background_ = image_.palettes[first.palette][image_.backgroundIndex];
    nFrameCount = static_cast<int>(image_.frames.size());
    LONGLONG hundredths = 0;
    delays_.clear();
    for (const medialib::GifImageFrame& f : image_.frames) {
        // A delay of 0 counts as 10 hundredths, here and in delays_, so the duration and the sum
        // of the delays agree.
        hundredths += f.delay ? f.delay : 10;
        delays_.push_back(f.delay ? f.delay * 10u : 100u);
    }
    LONGLONG ms = hundredths * 10;
    if (ms == 0) ms = 100LL * nFrameCount;
    // This is an average: two images of 50 and 150 ms last 200 ms and give 10 frames a second.
    dFrameRate = nFrameCount * 1000.0 / static_cast<double>(ms);
    llDuration = llRangeEnd = ms * kTimeUnitsPerMs;
    if (llDuration <= 0) return 0;
    nFirstOpen = 0;
    nOpenMode = mode;
    return 1;
}

int CGifVideoSource::Close() {
    image_ = {};
    delays_.clear();
    canvas_.clear();
    saved_.clear();
    // -1 means no valid canvas, so the next compose starts from the background.
    composed_ = -1;
    open_ = false;
    platform::com::SafeRelease(pSurface);
    return 1;
}

int CGifVideoSource::InitProperty() {
    return 1;
}
int CGifVideoSource::SetState(int) {
    return 1;
}
int CGifVideoSource::SetVolume(int, int) {
    return 1;
}
int CGifVideoSource::SetPlaySpeed(double) {
    return 1;
}
double CGifVideoSource::GetPlaySpeed() {
    return 1.0;
}

int CGifVideoSource::Seek(LONGLONG position) {
    // Both ends of the range are accepted; a position outside it leaves the old one in place.
    if (position < llRangeStart || position > llRangeEnd) return 0;
    llPosition = position;
    return 1;
}

int CGifVideoSource::UpdateFrame(LONGLONG) {
    if (dFrameRate <= 0) return 0;
    LONGLONG step = static_cast<LONGLONG>(static_cast<double>(kTimeUnitsPerSecond) / dFrameRate);
    // The last step is shortened to land exactly on the range end; the call after that finds a
    // step of 0 and returns 0.
    if (llPosition + step >= llRangeEnd) step = llRangeEnd - llPosition;
    if (step <= 0) return 0;
    // GetFrame overwrites the pointer, so the old surface must be released first. If GetFrame
    // fails, pSurface stays null and the position still moves on.
    platform::com::SafeRelease(pSurface);
    (void)GetFrame(llPosition, &pSurface);
    llPosition += step;
    return 1;
}

int CGifVideoSource::GetAudioData(BYTE** data, DWORD* length, DWORD* actual) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (actual) *actual = 0;
    return 1;
}

int CGifVideoSource::ReadAudio(LONGLONG, LONGLONG, BYTE** data, DWORD* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return 1;
}

int CGifVideoSource::GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    if (start) *start = 0;
    if (end) *end = 0;
    if (current) *current = 0;
    return 0;
}

int CGifVideoSource::GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    return GetVSampleTimes(start, end, current);
}

// Subtracts delays until the time falls inside one. With delays of 100 and 50 ms, 99 gives 0, 100
// gives 1 and 150 gives 2, which is past the last image; GetFrame clamps that.
size_t CGifVideoSource::FrameIndexAt(LONGLONG ms) const {
    for (size_t i = 0; i < delays_.size(); ++i) {
        ms -= delays_[i];
        if (ms < 0) return i;
    }
    return delays_.size();
}

// Clipped at the right and bottom; a rectangle wholly off the screen runs no loop.
void CGifVideoSource::fillRect(int left, int top, int width, int height) {
    const int x1 = std::min(left + width, nWidth), y1 = std::min(top + height, nHeight);
    for (int y = top; y < y1; ++y)
        for (int x = left; x < x1; ++x) putColour(&canvas_[(size_t(y) * nWidth + x) * 3], background_);
}

// Moves the canvas from composed_ to `index`, which must be a valid frame index. From 4 to 6 it
// draws images 5 and 6; from 4 to 2 it refills the background and draws 0 to 2; from 4 to 4 it
// draws nothing.
bool CGifVideoSource::compose(size_t index) {
    const size_t w = static_cast<size_t>(nWidth);
    try {
        if (composed_ < 0 || static_cast<long long>(index) < composed_) {
            canvas_.resize(w * nHeight * 3);
            composed_ = -1;
            fillRect(0, 0, nWidth, nHeight);
        }
        for (size_t i = static_cast<size_t>(composed_ + 1); i <= index; ++i) {
            // The previous image's disposal is carried out only now, so that the canvas kept
            // between calls still shows that image.
            if (i > 0) {
                const medialib::GifImageFrame& prev = image_.frames[i - 1];
                const Clip c = clipTo(prev, nWidth, nHeight);
                if (prev.disposal == 2) {
                    fillRect(prev.left, prev.top, prev.width, prev.height);
                } else if (prev.disposal == 3 && !c.empty()) {
                    const size_t span = size_t(c.x1 - c.x0) * 3;
                    for (int y = c.y0; y < c.y1; ++y)
                        std::memcpy(&canvas_[(y * w + c.x0) * 3], &saved_[(y - c.y0) * span], span);
                }
            }
            const medialib::GifImageFrame& f = image_.frames[i];
            const Clip c = clipTo(f, nWidth, nHeight);
            // The area is saved before drawing, and before the skip of an off-screen transparent
            // image, because the next round restores from saved_ in either case. Rows are packed
            // without gaps, and both rounds compute the same clip.
            if (f.disposal == 3 && !c.empty()) {
                const size_t span = size_t(c.x1 - c.x0) * 3;
                saved_.resize(span * (c.y1 - c.y0));
                for (int y = c.y0; y < c.y1; ++y)
                    std::memcpy(&saved_[(y - c.y0) * span], &canvas_[(y * w + c.x0) * 3], span);
            }
            const std::vector<uint32_t>& pal = image_.palettes[f.palette];
            // A transparent image is drawn only when it lies wholly on the screen.
            const bool inside = f.left + f.width <= nWidth && f.top + f.height <= nHeight;
            if (f.transparent && !inside) continue;
            for (int y = c.y0; y < c.y1; ++y) {
                // Source rows advance by the full image width even when the right part is clipped
                // away.
                const uint8_t* src = f.pixels.data() + size_t(y - f.top) * f.width;
                uint8_t* dst = &canvas_[y * w * 3];
                for (int x = c.x0; x < c.x1; ++x) {
                    const uint8_t v = src[x - f.left];
                    if (!f.transparent || v != f.transparentIndex) putColour(dst + x * 3, pal[v]);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // The canvas may be half drawn, so it is dropped and the next request rebuilds it from
        // image 0.
        canvas_.clear();
        composed_ = -1;
        return false;
    }
    composed_ = static_cast<long long>(index);
    return true;
}

// On success the caller owns the surface in `*frame`; on failure it is null.
int CGifVideoSource::GetFrame(LONGLONG time, IDirectDrawSurface** frame) {
    if (!frame) return 0;
    *frame = nullptr;
    if (image_.frames.empty() || nWidth < 1 || nHeight < 1) return 0;
    const LONGLONG ms = llRangeStart / kTimeUnitsPerMs + time / kTimeUnitsPerMs;
    const size_t index = std::min(FrameIndexAt(ms), image_.frames.size() - 1);
    if (!compose(index)) return 0;
    IDirectDrawSurface* s = medialib::CreateSurface(nWidth, nHeight, 24, 1);
    if (!s) return 0;
    platform::ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (FAILED(s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr))) {
        s->Release();
        return 0;
    }
    const size_t span = size_t(nWidth) * 3;
    // Copied row by row because the surface's pitch may exceed the 3 bytes per pixel of a canvas
    // row.
    for (int y = 0; y < nHeight; ++y)
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch, &canvas_[y * span], span);
    s->Unlock(nullptr);
    *frame = s;
    return 1;
}
