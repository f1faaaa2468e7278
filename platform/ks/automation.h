// Property and event automation: the framework's checks and answers before a driver's handler runs.
#pragma once

#include "platform/ks/ks.h"

namespace platform::ks {

// One property request against an automation table (null: no sets). `property` holds the caller's
// input, `data` the output buffer (the data of a set). Checks, in order: header size, request type,
// set, item, minimum property size, direction, minimum data size; then the item's handler runs with
// `irp` (its IoStatus.Information preset to 0) or the framework answers basic-support and
// default-value requests from the item's declared values. *information receives the answer's length
// (for STATUS_BUFFER_OVERFLOW the length needed).
NTSTATUS dispatchProperty(const KSAUTOMATION_TABLE* table, PIRP irp, BYTE* property, ULONG propertyLength,
                          BYTE* data, ULONG dataLength, ULONG_PTR* information);

// Looks up an event of the table; STATUS_NOT_FOUND for an unknown set or event.
NTSTATUS findEvent(const KSAUTOMATION_TABLE* table, const KSEVENT& event, const KSEVENT_ITEM** item);

// The framework's basic-support and default-value answer for an item (exposed for tests and fuzzing).
NTSTATUS describeProperty(const KSPROPERTY_ITEM& item, bool defaults, BYTE* data, ULONG dataLength,
                          ULONG_PTR* information);

}  // namespace platform::ks
