// Camera and effect properties of the capture filter by name, as --set takes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"

namespace tools::capture {

// Sets `name` to `value` on the open filter; *error gets a message when it fails.
// Whole-number items refuse a fractional value.
NTSTATUS SetPropertyByName(HANDLE filter, std::string_view name, double value, std::string* error);
// The temporal enhancer's output counts: interpolated, repeated, copied.
NTSTATUS GetEnhancerOutputs(HANDLE filter, long long (&counts)[3]);
// "name  meaning" lines for --help.
std::string PropertyHelp();
// One get or set of an item of the effect property set; `record` is the whole request, its first bytes
// the property header (filled here), and takes the answer.
NTSTATUS EffectRequest(HANDLE filter, ULONG id, ULONG flags, std::vector<BYTE>& record);

}  // namespace tools::capture
