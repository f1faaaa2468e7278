// The driver's, the bus's and the camera's counters as report lines.
#include "tools/rig/counter_report.h"

#include <cstring>

namespace tools::capture {

// Asks the driver for its whole counter block in one property request, then prints it as a table.
// The table is driven by kCounterNames, whose entries carry a name, a byte offset into the block
// and a meaning, so printing needs no code per counter. A reply counts only when its length equals
// the size of DriverCounters, which keeps a driver built with another layout from being printed
// under the wrong names. The totals of the bus and the camera come from the rig itself and need no
// driver.
bool ReadDriverCounters(HANDLE filter, driver::core::DriverCounters* counters) {
    KSPROPERTY p{};
    p.Set = driver::core::PROPSETID_KVDIAG;
    p.Id = driver::core::KSPROPERTY_KVDIAG_COUNTERS;
    p.Flags = KSPROPERTY_TYPE_GET;
    ULONG returned = 0;
    return NT_SUCCESS(platform::ks::KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &p, sizeof(p),
                                                               counters, sizeof(*counters), &returned)) &&
           returned == sizeof(*counters);
}

void PrintCounterReport(std::FILE* to, HANDLE filter, const CameraRig& rig) {
    driver::core::DriverCounters counters{};
    // A null filter takes the same path as a failed request, so the report still goes on to the
    // rig's own counts.
    if (filter && ReadDriverCounters(filter, &counters)) {
        for (const driver::core::CounterName& c : driver::core::kCounterNames) {
            LONGLONG value = 0;
            // The offset is in bytes, hence the BYTE pointer; every counter named in the table
            // must be a 64-bit value.
            std::memcpy(&value, reinterpret_cast<const BYTE*>(&counters) + c.offset, sizeof(value));
            std::fprintf(to, "  %-30s %10lld  %s\n", c.name, static_cast<long long>(value), c.meaning);
        }
    } else {
        std::fprintf(to, "  the driver's counters could not be read\n");
    }
    if (!rig.bus || !rig.camera) return;
    const auto bus = rig.bus->stats();
    const auto camera = rig.camera->stats();
    std::fprintf(to,
                 "  bus: %llu packets delivered, %llu lost, %llu with an error status, %llu inverted, %llu "
                 "transfers; "
                 "camera: %llu frames sent, %llu failed\n",
                 static_cast<unsigned long long>(bus.packetsDelivered),
                 static_cast<unsigned long long>(bus.packetsLost),
                 static_cast<unsigned long long>(bus.packetErrors),
                 static_cast<unsigned long long>(bus.packetsCorrupted),
                 static_cast<unsigned long long>(bus.transfersCompleted),
                 static_cast<unsigned long long>(camera.framesSent),
                 static_cast<unsigned long long>(camera.framesFailed));
}

}  // namespace tools::capture
