// An ordinary V4L2 webcam: YUYV or YU12 frames by memory-mapped streaming, proc-amp items as controls.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/grabora/camera.h"
#include "platform/grabora/grabora.h"
#include "platform/ks/ksmedia.h"

namespace platform::grabora {

namespace {

// Both the number of buffers asked for and the size of maps_, so start never maps more than this
// even if the driver grants more.
constexpr int kBuffers = 4;

struct ProcAmpControl {
    ULONG item;
    uint32_t cid;
};
// An item that is not in this table is answered with STATUS_NOT_FOUND by property, without asking
// the device.
constexpr ProcAmpControl kProcAmp[] = {
    {KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, V4L2_CID_BRIGHTNESS},
    {KSPROPERTY_VIDEOPROCAMP_CONTRAST, V4L2_CID_CONTRAST},
    {KSPROPERTY_VIDEOPROCAMP_HUE, V4L2_CID_HUE},
    {KSPROPERTY_VIDEOPROCAMP_SATURATION, V4L2_CID_SATURATION},
    {KSPROPERTY_VIDEOPROCAMP_SHARPNESS, V4L2_CID_SHARPNESS},
    {KSPROPERTY_VIDEOPROCAMP_GAMMA, V4L2_CID_GAMMA},
    {KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, V4L2_CID_WHITE_BALANCE_TEMPERATURE},
    {KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION, V4L2_CID_BACKLIGHT_COMPENSATION},
    {KSPROPERTY_VIDEOPROCAMP_GAIN, V4L2_CID_GAIN},
};

// Repeats a call that a signal interrupted. Any other failure is returned with errno intact, which
// read depends on.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// Owns the device descriptor and the mapped buffers. start negotiates the format, maps and queues
// the buffers and turns streaming on. read then waits for a filled buffer, copies it into a planar
// frame and gives the buffer back. stop only wakes a waiting read; the stream and its buffers are
// released by unmap, from the next start or the destructor.
class V4l2Camera final : public Camera {
  public:
    // Takes over the descriptor. The eventfd can fail and leave wake_ negative, which is why its
    // uses in stop and the destructor are guarded.
    V4l2Camera(int fd, uint32_t pixelFormat)
        : fd_(fd), pixelFormat_(pixelFormat), wake_(eventfd(0, EFD_CLOEXEC)) {}
    ~V4l2Camera() override {
        // Must come before the descriptor is closed, because turning the stream off and freeing
        // the buffers are calls on it.
        unmap();
        if (wake_ >= 0) close(wake_);
        close(fd_);
    }
    int kind() const override { return GRABORA_KIND_V4L2; }

    std::vector<FrameSize> sizes() override {
        std::vector<FrameSize> out;
        v4l2_frmsizeenum e{};
        e.pixel_format = pixelFormat_;
        // The limit of 64 ends the loop even if a driver never reports the end of its list.
        for (e.index = 0; e.index < 64 && xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &e) == 0; ++e.index) {
            // Stepwise and continuous ranges are not expanded: the list ends at the first entry
            // that is not a single size.
            if (e.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
            const FrameSize s{static_cast<int>(e.discrete.width), static_cast<int>(e.discrete.height)};
            // Width and height must be even because the frame stores one chroma sample for each 2
            // by 2 pixels. The upper limit keeps the areas compared below within an int: 8192 *
            // 8192 is 67108864.
            if (s.width > 0 && s.height > 0 && s.width <= 8192 && s.height <= 8192 && s.width % 2 == 0 &&
                s.height % 2 == 0 && std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
        }
        std::sort(out.begin(), out.end(),
                  [](FrameSize a, FrameSize b) { return a.width * a.height < b.width * b.height; });
        return out;
    }

    bool start(FrameSize size, double fps) override {
        // A driver refuses a new format while buffers are allocated, so what an earlier start left
        // is released first.
        unmap();
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = static_cast<uint32_t>(size.width);
        f.fmt.pix.height = static_cast<uint32_t>(size.height);
        f.fmt.pix.pixelformat = pixelFormat_;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        // VIDIOC_S_FMT may succeed with a different size or format than asked for, so the values
        // it wrote back are compared. Any difference is a failure, since convert works with the
        // requested size.
        if (xioctl(fd_, VIDIOC_S_FMT, &f) < 0 || f.fmt.pix.pixelformat != pixelFormat_ ||
            static_cast<int>(f.fmt.pix.width) != size.width ||
            static_cast<int>(f.fmt.pix.height) != size.height)
            return false;
        // Rows may be padded, so the driver's row length is used, but never less than the pixels
        // need. For YUYV, 640 pixels need at least 1280 bytes.
        stride_ =
            std::max(f.fmt.pix.bytesperline, f.fmt.pix.width * (pixelFormat_ == V4L2_PIX_FMT_YUYV ? 2 : 1));
        if (fps > 0) {
            v4l2_streamparm p{};
            p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // The interval is a fraction of a second: 12.5 pictures per second become 1000/12500.
            // The result is ignored, so a camera that cannot change its rate still starts.
            p.parm.capture.timeperframe = {1000, static_cast<uint32_t>(fps * 1000)};
            xioctl(fd_, VIDIOC_S_PARM, &p);
        }
        v4l2_requestbuffers req{};
        req.count = kBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 1) return false;
        // The driver may change the count, so both its answer and the size of maps_ limit the
        // loop.
        for (uint32_t i = 0; i < req.count && i < kBuffers; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &b) < 0) return unmap(), false;
            void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
            if (p == MAP_FAILED) return unmap(), false;
            // Counted before the buffer is queued, so that unmap also releases this one if queuing
            // fails.
            maps_[count_++] = {p, b.length};
            if (xioctl(fd_, VIDIOC_QBUF, &b) < 0) return unmap(), false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return unmap(), false;
        // Set only once streaming has begun: read runs only while streaming_ is true, and unmap
        // turns off only a stream that was started.
        size_ = size;
        streaming_ = true;
        return true;
    }

    // Blocks until a usable frame arrives, and returns false on a stop or a device error.
    bool read(Frame* frame) override {
        while (streaming_) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // Looked at before the camera, so a stop wins over a frame that is ready at the same
            // moment.
            if (p[1].revents) return false;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &b) < 0) return errno == EAGAIN ? true : false;
            // The index is checked before it selects a map, and the byte count is cut to the
            // mapped length, so the driver's numbers cannot lead the copy outside the buffer.
            const bool ok =
                b.index < count_ && convert(static_cast<const uint8_t*>(maps_[b.index].address),
                                            std::min<size_t>(b.bytesused, maps_[b.index].length), frame);
            // Given back only after convert has copied the pixels, since the driver may then
            // overwrite them. Rejected frames go back too, or the driver would run out of buffers;
            // the loop then waits for the next frame.
            xioctl(fd_, VIDIOC_QBUF, &b);
            if (ok) return true;
        }
        return false;
    }

    void stop() override {
        const uint64_t one = 1;
        // Makes the eventfd readable, which ends the poll in read. Nothing is unmapped here, so a
        // read that is just copying keeps its buffer.
        if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
    }

    NTSTATUS property(void* in, ULONG inLength, void* out, ULONG outLength, ULONG* returned) override {
        *returned = 0;
        if (inLength < sizeof(KSPROPERTY) || outLength < sizeof(KSPROPERTY_VIDEOPROCAMP_S))
            return STATUS_BUFFER_TOO_SMALL;
        KSPROPERTY p;
        std::memcpy(&p, in, sizeof p);
        if (!(p.Set == PROPSETID_VIDCAP_VIDEOPROCAMP)) return STATUS_NOT_FOUND;
        const ProcAmpControl* c = nullptr;
        for (const ProcAmpControl& k : kProcAmp) c = k.item == p.Id ? &k : c;
        if (!c) return STATUS_NOT_FOUND;
        KSPROPERTY_VIDEOPROCAMP_S record;
        // The record is taken from the input if that is long enough to hold all of it. Otherwise
        // the input is just the request header and the values are in the output buffer.
        std::memcpy(&record, inLength >= sizeof record ? in : out, sizeof record);
        v4l2_control ctl{c->cid, 0};
        if (p.Flags & KSPROPERTY_TYPE_SET) {
            ctl.value = record.Value;
            // A set returns no data, so the returned size stays at the zero written on entry.
            return xioctl(fd_, VIDIOC_S_CTRL, &ctl) == 0 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
        }
        if (xioctl(fd_, VIDIOC_G_CTRL, &ctl) < 0) return STATUS_NOT_FOUND;
        record.Property = p;
        record.Value = ctl.value;
        // Control values are reported as manual only; automatic mode is not offered for any item.
        record.Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
        record.Capabilities = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
        std::memcpy(out, &record, sizeof record);
        *returned = sizeof record;
        return STATUS_SUCCESS;
    }
    // The descriptor itself, disguised as a pointer. It still belongs to the camera, so the caller
    // must not close it.
    void* handle() override { return reinterpret_cast<void*>(static_cast<intptr_t>(fd_)); }

  private:
    bool convert(const uint8_t* src, size_t bytes, Frame* frame) const {
        const int w = size_.width, h = size_.height;
        const size_t need = pixelFormat_ == V4L2_PIX_FMT_YUYV ? size_t{stride_} * h : Frame::bytesFor(w, h);
        // A frame cut short is rejected before the output is touched. For YUYV at 320 by 240 with
        // rows of 640 bytes, 153600 bytes are needed.
        if (bytes < need) return false;
        frame->width = w;
        frame->height = h;
        frame->data.resize(Frame::bytesFor(w, h));
        if (pixelFormat_ != V4L2_PIX_FMT_YUYV) {
            std::memcpy(frame->data.data(), src, frame->data.size());
            return true;
        }
        uint8_t* y = frame->data.data();
        uint8_t* u = y + size_t(w) * h;
        uint8_t* v = u + size_t(w / 2) * (h / 2);
        // YUYV packs two pixels into four bytes: Y0, U, Y1, V. Luma is therefore every second
        // byte, and pair x has U at 4x + 1 and V at 4x + 3. Each source row carries chroma but the
        // frame keeps half as many chroma rows, so odd rows give only luma.
        for (int row = 0; row < h; ++row) {
            const uint8_t* s = src + size_t(row) * stride_;
            for (int x = 0; x < w; ++x) y[size_t(row) * w + x] = s[2 * x];
            if (row % 2) continue;
            for (int x = 0; x < w / 2; ++x) {
                u[size_t(row / 2) * (w / 2) + x] = s[4 * x + 1];
                v[size_t(row / 2) * (w / 2) + x] = s[4 * x + 3];
            }
        }
        return true;
    }
    // Can be called in any state, also twice or after a start that failed halfway. The order
    // matters: streaming stops first, then the mappings go, and last a request for zero buffers
    // makes the driver free its own, which it may refuse while they are still mapped.
    void unmap() {
        if (streaming_) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (uint32_t i = 0; i < count_; ++i) munmap(maps_[i].address, maps_[i].length);
        count_ = 0;
        if (fd_ >= 0) {
            v4l2_requestbuffers req{};
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            xioctl(fd_, VIDIOC_REQBUFS, &req);
        }
    }

    struct Map {
        void* address;
        size_t length;
    };
    int fd_;
    uint32_t pixelFormat_;
    int wake_;
    uint32_t stride_ = 0;
    FrameSize size_;
    Map maps_[kBuffers]{};
    uint32_t count_ = 0;
    bool streaming_ = false;
};

}  // namespace

std::unique_ptr<Camera> openV4l2Camera(const std::string& node) {
    // Non-blocking, so that taking a buffer never waits inside the driver. All waiting happens in
    // the poll of read, which stop can interrupt.
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    v4l2_capability cap{};
    // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole device and device_caps just
    // this node, so the latter decides. A failed query counts as no capabilities.
    const uint32_t caps = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0
                              ? (cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities)
                              : 0;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        close(fd);
        return nullptr;
    }
    uint32_t chosen = 0;
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (d.index = 0; d.index < 64 && xioctl(fd, VIDIOC_ENUM_FMT, &d) == 0; ++d.index) {
        // YU12 wins wherever it stands in the list, as it overwrites an earlier YUYV, while YUYV
        // is taken only if nothing was chosen before. It is preferred because its planes need no
        // unpacking.
        if (d.pixelformat == V4L2_PIX_FMT_YUV420) chosen = d.pixelformat;
        if (d.pixelformat == V4L2_PIX_FMT_YUYV && !chosen) chosen = d.pixelformat;
    }
    if (!chosen) {
        close(fd);
        return nullptr;
    }
    // From here on the camera owns the descriptor and closes it; the refusals above have to close
    // it themselves.
    return std::make_unique<V4l2Camera>(fd, chosen);
}

}  // namespace platform::grabora
