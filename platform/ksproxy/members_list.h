// Reading a basic-support or default-values answer (a description, then per members list a header and
// its members), checking every length against what the driver returned.
#pragma once

#include "platform/base/types.h"

namespace platform::ksproxy {

// The members of the first list of `kind` (KSPROPERTY_MEMBER_*) that has at least one member of at
// least `minMemberSize` bytes, or null; the members lie wholly inside answer[0, length).
const BYTE* findMembersList(const BYTE* answer, ULONG length, ULONG kind, ULONG minMemberSize);

}  // namespace platform::ksproxy
