// Members lists of property descriptions.
#include "platform/ksproxy/members_list.h"

#include <cstring>

#include "platform/ks/ks_types.h"

namespace platform::ksproxy {

// Walks the lists in order and returns a pointer into the caller's answer, so it lives only as
// long as that buffer. The offset never passes length, which keeps the unsigned subtractions from
// wrapping.
const BYTE* findMembersList(const BYTE* answer, ULONG length, ULONG kind, ULONG minMemberSize) {
    if (!answer || length < sizeof(KSPROPERTY_DESCRIPTION)) return nullptr;
    KSPROPERTY_DESCRIPTION d;
    std::memcpy(&d, answer, sizeof(d));
    size_t at = sizeof(KSPROPERTY_DESCRIPTION);
    for (ULONG i = 0; i < d.MembersListCount; ++i) {
        if (length - at < sizeof(KSPROPERTY_MEMBERSHEADER)) return nullptr;
        KSPROPERTY_MEMBERSHEADER h;
        std::memcpy(&h, answer + at, sizeof(h));
        at += sizeof(h);
        // Multiplied in 64 bits: 0x10000 members of 0x10000 bytes would be 0 in 32 bits and pass
        // the check.
        unsigned long long bytes = static_cast<unsigned long long>(h.MembersSize) * h.MembersCount;
        if (bytes > length - at) return nullptr;
        if (h.MembersFlags == kind && h.MembersCount > 0 && h.MembersSize >= minMemberSize)
            return answer + at;
        at += static_cast<size_t>(bytes);
    }
    return nullptr;
}

}  // namespace platform::ksproxy
