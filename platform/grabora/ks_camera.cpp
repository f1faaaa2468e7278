// The kernel-streaming camera: data ranges to sizes, an I420 pin, overlapped stream reads.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/base/trace.h"
#include "platform/grabora/camera.h"
#include "platform/grabora/grabora.h"
#include "platform/ks/user_api.h"
#include "platform/win32/sync.h"

namespace platform::grabora {

using namespace platform::ks;
using platform::win32::DeviceIoControl;
using platform::win32::GetOverlappedResult;

namespace {

// Streams I420 pictures from a kernel-streaming filter. Starting picks a data range of the wanted
// size, creates a pin, pauses it, queues one overlapped read per buffer and then runs it. Reading
// waits for the buffers in the order they were queued, copies a whole picture out and queues the
// buffer again. Stopping only raises a flag and stops the pin; the reads are collected and the
// handles closed on the next start or on destruction.
constexpr DWORD kFourCCI420 = 0x30323449;
constexpr ULONG kPinId = 0;
constexpr int kBuffers = 2;

class KsCamera final : public Camera {
  public:
    // Takes ownership of the filter handle, which the destructor closes after the pin made from
    // it.
    explicit KsCamera(HANDLE filter) : filter_(filter) {}
    ~KsCamera() override {
        closePin();
        CloseHandle(filter_);
    }
    int kind() const override { return GRABORA_KIND_KS; }

    std::vector<FrameSize> sizes() override {
        std::vector<FrameSize> out;
        for (const KS_DATARANGE_VIDEO& r : ranges()) {
            // A bitmap height may be negative to mark top-down rows, so only its magnitude counts
            // as the size.
            const FrameSize s{r.VideoInfoHeader.bmiHeader.biWidth,
                              std::abs(r.VideoInfoHeader.bmiHeader.biHeight)};
            if (s.width > 0 && s.height > 0 && std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
        }
        // Orders by area, then by width for equal areas: 320x240 (76800) comes before 640x480
        // (307200).
        std::sort(out.begin(), out.end(), [](FrameSize a, FrameSize b) {
            return a.width * a.height != b.width * b.height ? a.width * a.height < b.width * b.height
                                                            : a.width < b.width;
        });
        return out;
    }

    bool start(FrameSize size, double fps) override {
        closePin();
        // Cleared only after the old pin is closed; left set by an earlier stop, it would make
        // every read return at once.
        stopping_ = false;
        for (KS_DATARANGE_VIDEO r : ranges()) {
            const KS_BITMAPINFOHEADER& b = r.VideoInfoHeader.bmiHeader;
            if (b.biWidth != size.width || std::abs(b.biHeight) != size.height) continue;
            if (fps > 0) {
                // Frame intervals are in 100-ns units: 30 frames per second gives 333333. The
                // inner maximum keeps the upper bound from falling below the lower one, which
                // std::clamp requires.
                const auto interval = static_cast<LONGLONG>(10000000.0 / fps);
                r.VideoInfoHeader.AvgTimePerFrame =
                    std::clamp(interval, r.ConfigCaps.MinFrameInterval,
                               std::max(r.ConfigCaps.MinFrameInterval, r.ConfigCaps.MaxFrameInterval));
            }
            std::vector<BYTE> format;
            if (!NT_SUCCESS(KsIntersectDataRange(filter_, kPinId, &r.DataRange, &format))) continue;
            if (format.size() < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) continue;
            const auto* f = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
            frameBytes_ = f->VideoInfoHeader.bmiHeader.biSizeImage;
            // A range whose agreed picture size differs from a plain I420 frame is passed over,
            // since reading copies exactly this many bytes into the frame.
            if (frameBytes_ != Frame::bytesFor(size.width, size.height)) continue;
            if (const NTSTATUS st = KsCreatePin(filter_, kPinId, format, GENERIC_READ, &pin_);
                !NT_SUCCESS(st)) {
                base::trace("grabora: the camera's pin was refused (0x%08x)", static_cast<unsigned>(st));
                return false;
            }
            size_ = size;
            if (const NTSTATUS st = KsSetPinState(pin_, KSSTATE_PAUSE); st != STATUS_SUCCESS) {
                base::trace("grabora: the camera's pin did not pause (0x%08x)", static_cast<unsigned>(st));
                closePin();
                return false;
            }
            // The reads are queued while the pin is paused, so buffers are already waiting when it
            // starts to run.
            for (int i = 0; i < kBuffers; ++i) {
                buffers_[i].resize(frameBytes_);
                events_[i] = platform::win32::CreateEventW(nullptr, FALSE, FALSE, nullptr);
                queue(i);
            }
            if (const NTSTATUS st = KsSetPinState(pin_, KSSTATE_RUN); !NT_SUCCESS(st)) {
                base::trace("grabora: the camera's pin did not run (0x%08x)", static_cast<unsigned>(st));
                closePin();
                return false;
            }
            // Buffer 0 was queued first, so it is the first to be waited for.
            next_ = 0;
            return true;
        }
        return false;
    }

    bool read(Frame* frame) override {
        while (pin_ && !stopping_) {
            const int i = next_;
            DWORD bytes = 0;
            if (!GetOverlappedResult(pin_, &overlapped_[i], &bytes, TRUE)) {
                if (!stopping_)
                    base::trace("grabora: a stream read failed (0x%08x)",
                                static_cast<unsigned>(static_cast<ULONG>(overlapped_[i].Internal)));
                return false;
            }
            // A read can also complete successfully while the stop is under way; its picture is
            // then discarded.
            if (stopping_) return false;
            next_ = (next_ + 1) % kBuffers;
            // An incomplete picture leaves the caller's frame untouched; its buffer is queued
            // again and the loop waits for the next one.
            const bool whole = headers_[i].Header.DataUsed == frameBytes_;
            if (whole) {
                frame->width = size_.width;
                frame->height = size_.height;
                frame->data.resize(frameBytes_);
                std::memcpy(frame->data.data(), buffers_[i].data(), frameBytes_);
            }
            // Must follow the copy, because the driver may overwrite the buffer once it is queued.
            queue(i);
            if (whole) return true;
            if (++partial_ == 1)
                base::trace("grabora: a picture of %lu bytes where %lu were due",
                            static_cast<unsigned long>(headers_[i].Header.DataUsed),
                            static_cast<unsigned long>(frameBytes_));
        }
        return false;
    }

    void stop() override {
        // Raised before the pin is stopped, so a reader woken by the ending read sees it and
        // leaves without tracing a failure.
        stopping_ = true;
        if (pin_) KsSetPinState(pin_, KSSTATE_STOP);
    }

    // Goes to the filter rather than the pin, so properties work with no stream running.
    NTSTATUS property(void* in, ULONG inLength, void* out, ULONG outLength, ULONG* returned) override {
        return KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, in, inLength, out, outLength, returned);
    }
    void* handle() override { return filter_; }

  private:
    std::vector<KS_DATARANGE_VIDEO> ranges() {
        std::vector<BYTE> raw;
        std::vector<KS_DATARANGE_VIDEO> out;
        if (!NT_SUCCESS(KsGetPinDataRanges(filter_, kPinId, &raw))) return out;
        for (const KS_DATARANGE_VIDEO& r : KsVideoDataRanges(raw)) {
            // Even sides suit I420's halved chroma planes, and the 8192 limit keeps width times
            // height (at most 67108864) within an int when sizes are sorted.
            if (r.VideoInfoHeader.bmiHeader.biCompression == kFourCCI420 &&
                r.VideoInfoHeader.bmiHeader.biWidth % 2 == 0 &&
                r.VideoInfoHeader.bmiHeader.biHeight % 2 == 0 &&
                r.VideoInfoHeader.bmiHeader.biWidth <= 8192 &&
                std::abs(r.VideoInfoHeader.bmiHeader.biHeight) <= 8192)
                out.push_back(r);
        }
        return out;
    }
    void queue(int i) {
        KsInitVideoFrameHeader(&headers_[i], buffers_[i].data(), frameBytes_);
        overlapped_[i] = {};
        overlapped_[i].hEvent = events_[i];
        DeviceIoControl(pin_, IOCTL_KS_READ_STREAM, nullptr, 0, &headers_[i], sizeof(headers_[i]), nullptr,
                        &overlapped_[i]);
    }
    void closePin() {
        if (!pin_) return;
        KsSetPinState(pin_, KSSTATE_STOP);
        for (int i = 0; i < kBuffers; ++i) {
            DWORD bytes = 0;
            if (events_[i]) {
                // Waits for the outstanding read to end, since the driver may still write to the
                // buffer, header and OVERLAPPED until then. An event is null where no read was
                // queued, as after a refused pause, and that slot is skipped.
                GetOverlappedResult(pin_, &overlapped_[i], &bytes, TRUE);
                CloseHandle(events_[i]);
                events_[i] = nullptr;
            }
        }
        CloseHandle(pin_);
        pin_ = nullptr;
    }

    HANDLE filter_;
    HANDLE pin_ = nullptr;
    FrameSize size_;
    ULONG frameBytes_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<BYTE> buffers_[kBuffers];
    KsVideoFrameHeader headers_[kBuffers]{};
    OVERLAPPED overlapped_[kBuffers]{};
    HANDLE events_[kBuffers]{};
    int next_ = 0;
    unsigned long partial_ = 0;
};

}  // namespace

// Answers null when the filter cannot be opened; otherwise the returned camera owns the handle.
std::unique_ptr<Camera> openKsCamera(const std::string& filterPath) {
    HANDLE filter = nullptr;
    if (!NT_SUCCESS(KsOpenFilter(filterPath, &filter))) return nullptr;
    return std::make_unique<KsCamera>(filter);
}

}  // namespace platform::grabora
