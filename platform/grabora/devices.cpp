// Device lists: the video capture category's cameras, V4L2 capture nodes and the null audio source.
#include "platform/grabora/devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/base/utf16.h"
#include "platform/ksproxy/video_devices.h"

namespace platform::grabora {

namespace {

// Builds the device lists and turns them into fixed-size records for callers. Kernel-streaming
// cameras come first, then the V4L2 nodes that report video capture, and the audio list is one
// constant entry. A device's position in its list becomes its reference number in fillRecords, so
// the order matters to whoever resolves a reference later.
std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

bool hex4(const std::string& s) {
    // A missing sysfs file reads as an empty string and fails here, which sends a node that is not
    // on USB to the v4l2: form of path.
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
}

// A capture node with its card name; the USB ids come from sysfs when the node sits on USB.
void addV4l2Node(const std::string& name, std::vector<DeviceEntry>* out) {
    const std::string node = "/dev/" + name;
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    v4l2_capability cap{};
    const bool ok = ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    close(fd);
    // device_caps describes this node alone, while capabilities covers the whole device, so a
    // camera's metadata node is left out.
    const uint32_t caps = cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities;
    if (!ok || !(caps & V4L2_CAP_VIDEO_CAPTURE)) return;
    // The extra zero byte terminates a card name that fills its field.
    char card[sizeof cap.card + 1] = {};
    std::memcpy(card, cap.card, sizeof cap.card);
    const std::string sys = "/sys/class/video4linux/" + name + "/device/../";
    std::string vid = readLine(sys + "idVendor"), pid = readLine(sys + "idProduct");
    std::string path =
        hex4(vid) && hex4(pid) ? "\\\\?\\usb#vid_" + vid + "&pid_" + pid + "#" + name : "v4l2:" + node;
    std::transform(path.begin(), path.end(), path.begin(),
                   [](char c) { return char(std::tolower(uint8_t(c))); });
    out->push_back({GRABORA_KIND_V4L2, platform::base::toUtf16(card), platform::base::toUtf16(path), node});
}

}  // namespace

std::vector<DeviceEntry> listVideoDevices() {
    std::vector<DeviceEntry> out;
    for (const platform::ksproxy::VideoDevice& d : platform::ksproxy::videoCaptureDevices())
        out.push_back({GRABORA_KIND_KS, d.friendlyName, d.devicePath, d.filterPath});
    // V4L2 nodes only fill the room the kernel-streaming cameras left below the maximum.
    for (int i = 0; i < 64 && out.size() < size_t(kGraboraMaxDevices); ++i) {
        const std::string name = "video" + std::to_string(i);
        if (access(("/dev/" + name).c_str(), F_OK) == 0) addV4l2Node(name, &out);
    }
    return out;
}

std::vector<DeviceEntry> listAudioDevices() {
    return {{kAudioKind, kNullAudioName, kNullAudioPath, ""}};
}

int fillRecords(const std::vector<DeviceEntry>& entries, DWORD referenceBase, CaptureDeviceRecord* records,
                int capacity) {
    if (!records || capacity <= 0) return 0;
    const int n = static_cast<int>(std::min<size_t>(entries.size(), static_cast<size_t>(capacity)));
    for (int i = 0; i < n; ++i) {
        CaptureDeviceRecord& r = records[i];
        std::memset(&r, 0, sizeof r);
        const auto copy = [](const std::u16string& s, WCHAR* to) {
            // One character stays free for the terminator, which the memset has already written.
            const size_t len = std::min<size_t>(s.size(), kGraboraNameChars - 1);
            std::copy_n(s.data(), len, to);
            std::replace(to, to + len, u'\0', u'?');  // an embedded terminator would hide the rest
        };
        copy(entries[i].friendlyName, r.friendlyName);
        copy(entries[i].devicePath, r.devicePath);
        // With base 0x100 the third entry gets reference 0x102.
        r.reference = referenceBase + static_cast<DWORD>(i);
    }
    return n;
}

}  // namespace platform::grabora
