// Hostile driver answers to the capture library: device names and paths of any length and content
// made into records, and property answers with any status, length and bytes passed through.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_camera.h"
#include "platform/grabora/devices.h"
#include "platform/grabora/grabora.h"
#include "platform/grabora/session.h"
#include "platform/ks/camera_properties.h"

using namespace platform::grabora;

namespace {

// Each read advances data and shrinks size by what it took, so reads past the end give zeros or
// empty text.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint32_t u32() {
        uint32_t v = 0;
        const size_t n = size < 4 ? size : 4;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
    std::u16string text(size_t max) {
        // The modulus max + 1 lets max itself occur. The count is then cut to the whole characters
        // left, so 5 remaining bytes give at most 2 and one byte stays.
        const size_t wanted = u32() % (max + 1);
        const size_t chars = std::min<size_t>(wanted, size / 2);
        std::u16string s(chars, u'\0');
        std::memcpy(s.data(), data, chars * 2);
        data += chars * 2;
        size -= chars * 2;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    std::vector<DeviceEntry> entries(in.u32() % 24);
    for (DeviceEntry& e : entries) {
        e.friendlyName = in.text(600);
        e.devicePath = in.text(600);
    }
    CaptureDeviceRecord records[kGraboraMaxDevices];
    const int n = fillRecords(entries, kVideoReferenceBase, records, kGraboraMaxDevices);
    // The last character of both fields must be zero even for names of 600 characters, so that
    // callers find a terminator.
    for (int i = 0; i < n; ++i)
        if (records[i].friendlyName[kGraboraNameChars - 1] || records[i].devicePath[kGraboraNameChars - 1])
            abort();

    static const bool ready = GraboraInitialize() == 1;
    (void)ready;
    auto camera = std::make_unique<kvtest::FakeCamera>();
    const uint32_t status = in.u32();
    const uint32_t claimed = in.u32();
    const std::vector<uint8_t> answer(in.data, in.data + in.size);
    // The callback refers to answer, claimed and status, so these locals must outlive the
    // installed camera.
    camera->answer = [&](void*, ULONG, void* out, ULONG outLength, ULONG* returned) {
        // The copy stops at outLength, but the length reported next is the claimed one, however
        // large.
        if (!answer.empty()) std::memcpy(out, answer.data(), std::min<size_t>(answer.size(), outLength));
        *returned = claimed;
        return static_cast<NTSTATUS>(status);
    };
    installCameraForTesting(std::move(camera), kVideoReferenceBase);
    const GUID set = PROPSETID_CAMEFFECTS;
    // Both lengths come from claimed: 5000 gives an inLength of 200 and an outLength of 4, so the
    // answer claims far more than the reply holds.
    const ULONG inLength = claimed % 600, outLength = (claimed >> 10) % 33000;
    // The extra byte keeps data() pointing at real storage when a length is 0.
    std::vector<BYTE> request(inLength + 1), reply(outLength + 1);
    ULONG bytes = 0;
    // A successful call must not pass on a byte count larger than the caller's buffer.
    if (GraboraGetProperty(&set, status & 0xFF, request.data(), inLength, reply.data(), outLength, &bytes) >=
            0 &&
        bytes > outLength)
        abort();
    GraboraSetProperty(&set, status & 0xFF, request.data(), inLength, reply.data(), outLength);
    // Takes the camera out before the locals its callback refers to are destroyed.
    installCameraForTesting(nullptr, 0);
    return 0;
}
