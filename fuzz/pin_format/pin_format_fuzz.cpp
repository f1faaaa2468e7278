// Formats and ranges from user mode: the pin's format checks and its intersection with every
// declared range, over hostile sizes and bitmap headers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/core/ks_filter_pin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace driver::core;
    if (size < 1) return 0;
    const int range = data[0] % kDataRangeCount;
    // The caller's bytes over a declared range, as a real client starts from one; the framework has
    // checked that FormatSize lies within what the caller sent.
    std::vector<uint8_t> bytes(sizeof(KS_DATARANGE_VIDEO) + 64);
    std::memcpy(bytes.data(), &PinDataRange(range), sizeof(KS_DATARANGE_VIDEO));
    const size_t n = std::min(size - 1, bytes.size());
    for (size_t i = 0; i < n; ++i) bytes[i] ^= data[1 + i];
    auto* head = reinterpret_cast<KSDATAFORMAT*>(bytes.data());
    head->FormatSize = std::min<ULONG>(head->FormatSize, static_cast<ULONG>(bytes.size()));
    if (head->FormatSize < sizeof(KSDATAFORMAT)) head->FormatSize = sizeof(KSDATAFORMAT);

    (void)CheckVideoFormat(head, &PinDataRange(range).DataRange);

    KS_DATARANGE_VIDEO mine = PinDataRange(range);
    std::vector<uint8_t> answer(data[0] < 128 ? 152 : 400, 0xA5);
    ULONG needed = 0;
    for (ULONG bufferSize : {0u, static_cast<ULONG>(answer.size())}) {
        NTSTATUS status = VideoInfoIntersect(nullptr, nullptr, nullptr, head, &mine.DataRange, bufferSize,
                                             bufferSize ? answer.data() : nullptr, &needed);
        if (status == STATUS_SUCCESS && needed > bufferSize) __builtin_trap();
    }
    return 0;
}
