// Driver answers as the proxy reads them: property descriptions with members lists of any counts and
// sizes. A list found must lie inside the answer, with room for the member asked for.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ks/ks_types.h"
#include "platform/ksproxy/members_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: the member size asked for; the rest, in a buffer of exactly its size, the answer.
    ULONG minSize = data[0] % 24;
    std::vector<BYTE> answer(data + 1, data + size);
    for (ULONG kind : {KSPROPERTY_MEMBER_RANGES, KSPROPERTY_MEMBER_STEPPEDRANGES, KSPROPERTY_MEMBER_VALUES}) {
        const BYTE* found = platform::ksproxy::findMembersList(
            answer.data(), static_cast<ULONG>(answer.size()), kind, minSize);
        if (!found) continue;
        if (found < answer.data() || found + minSize > answer.data() + answer.size()) std::abort();
        volatile BYTE sink = 0;
        for (ULONG i = 0; i < minSize; ++i) sink = sink + found[i];
    }
    return 0;
}
