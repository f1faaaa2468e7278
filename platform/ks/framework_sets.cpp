// Pin-type queries, data intersection, connection state, format and framing.
#include "platform/ks/framework_sets.h"

#include <atomic>
#include <cstring>

#include "platform/ks/objects.h"
#include "platform/ks/pin.h"

namespace platform::ks {

namespace {

// Answers property requests about a filter's pin types and a pin's connection through two constant
// automation tables. Each table item names its handlers and the smallest request and data sizes
// that their casts rely on. A handler finds its filter or pin from the IRP, gathers the value and
// mostly returns it through answer, where an output length of zero asks for the size. Changes of
// state and format are passed on to the PinRecord.
constexpr ULONG align8(ULONG n) {
    return (n + 7u) & ~7u;
}

ULONG outputLength(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}
ULONG inputLength(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength;
}

// Returns null when the IRP addresses no filter or when PinId is out of range. The filter is
// stored in *filterOut before either check, so it may be null after a failure.
const KSPIN_DESCRIPTOR_EX* pinOfRequest(PIRP irp, PKSIDENTIFIER request, PKSFILTER* filterOut) {
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    if (filterOut) *filterOut = filter;
    if (!filter) return nullptr;
    ULONG id = reinterpret_cast<PKSP_PIN>(request)->PinId;
    const KSFILTER_DESCRIPTOR* d = filter->Descriptor;
    if (id >= d->PinDescriptorsCount) return nullptr;
    // Descriptors are stepped over by the size the filter declares, not by sizeof, so a driver may
    // use longer ones. With a declared size of 200, pin 2 starts at byte 400.
    const auto* base = reinterpret_cast<const BYTE*>(d->PinDescriptors);
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(base +
                                                        static_cast<size_t>(id) * d->PinDescriptorSize);
}

// Writes `size` bytes from `source`, or reports the size needed.
NTSTATUS answer(PIRP irp, PVOID data, const void* source, ULONG size) {
    ULONG out = outputLength(irp);
    // A size query reports the needed length in Information together with STATUS_BUFFER_OVERFLOW.
    // A buffer that is merely too short gets STATUS_BUFFER_TOO_SMALL and no length.
    if (out == 0) {
        irp->IoStatus.Information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (out < size) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(data, source, size);
    irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

NTSTATUS pinCount(PIRP irp, PKSIDENTIFIER, PVOID data) {
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    if (!filter) return STATUS_INVALID_DEVICE_REQUEST;
    ULONG count = filter->Descriptor->PinDescriptorsCount;
    return answer(irp, data, &count, sizeof(count));
}

NTSTATUS pinInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PKSFILTER filter;
    const KSPIN_DESCRIPTOR_EX* pin = pinOfRequest(irp, request, &filter);
    if (!pin) return STATUS_INVALID_PARAMETER;
    ULONG id = reinterpret_cast<PKSP_PIN>(request)->PinId;
    // The KSFILTER is the base part of a FilterRecord, which holds the counts per pin type. The id
    // is in range by now because pinOfRequest has accepted it.
    auto* record = static_cast<FilterRecord*>(filter);
    // Two properties share this handler: this one returns a single ULONG, the other a pair of
    // possible and current instances.
    if (request->Id == KSPROPERTY_PIN_NECESSARYINSTANCES)
        return answer(irp, data, &pin->InstancesNecessary, 4);
    KSPIN_CINSTANCES c{pin->InstancesPossible, record->pinCounts[id]};
    return answer(irp, data, &c, sizeof(c));
}

NTSTATUS pinValue(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = pinOfRequest(irp, request, nullptr);
    if (!pin) return STATUS_INVALID_PARAMETER;
    switch (request->Id) {
        case KSPROPERTY_PIN_DATAFLOW: {
            // Copied into a ULONG so that the answer is four bytes wide, whatever the enum's type.
            ULONG v = pin->PinDescriptor.DataFlow;
            return answer(irp, data, &v, sizeof(v));
        }
        case KSPROPERTY_PIN_COMMUNICATION: {
            ULONG v = pin->PinDescriptor.Communication;
            return answer(irp, data, &v, sizeof(v));
        }
        case KSPROPERTY_PIN_CATEGORY:
            // A pin type may have no category; the pointer is checked before the GUID is read
            // through it.
            if (!pin->PinDescriptor.Category) return STATUS_NOT_FOUND;
            return answer(irp, data, pin->PinDescriptor.Category, sizeof(GUID));
        default:
            return STATUS_NOT_FOUND;
    }
}

NTSTATUS pinDataRanges(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = pinOfRequest(irp, request, nullptr);
    if (!pin) return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
    // Summed in 64 bits so that a total beyond ULONG shows up in the check below instead of
    // wrapping.
    unsigned long long size = sizeof(KSMULTIPLE_ITEM);
    // Each range counts with its padding. Ranges of 88 and 90 bytes after the 8-byte header give 8
    // + 88 + 96 = 192.
    for (ULONG i = 0; i < d.DataRangesCount; ++i) size += align8(d.DataRanges[i]->FormatSize);
    if (size > 0xFFFFFFFFull) return STATUS_INTERNAL_ERROR;
    ULONG out = outputLength(irp);
    if (out == 0) {
        irp->IoStatus.Information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (out < size) return STATUS_BUFFER_TOO_SMALL;
    auto* bytes = static_cast<BYTE*>(data);
    // The size in the header covers the header itself and all padding, just as pinIntersection
    // expects of a caller's list.
    KSMULTIPLE_ITEM head{static_cast<ULONG>(size), d.DataRangesCount};
    std::memcpy(bytes, &head, sizeof(head));
    size_t at = sizeof(head);
    for (ULONG i = 0; i < d.DataRangesCount; ++i) {
        ULONG n = d.DataRanges[i]->FormatSize;
        // FormatSize is used because a range may continue past the KSDATARANGE part with details
        // of its format.
        std::memcpy(bytes + at, d.DataRanges[i], n);
        // The padding is cleared so that the caller does not receive leftover buffer contents
        // between ranges.
        std::memset(bytes + at + n, 0, align8(n) - n);
        at += align8(n);
    }
    irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

// GUID_NULL on either side acts as a wildcard, and all three GUIDs have to meet. This is only a
// first filter; the intersect handler can still turn the pair down.
bool rangesMeet(const KSDATARANGE& a, const KSDATARANGE& b) {
    auto meet = [](const GUID& x, const GUID& y) { return x == GUID_NULL || y == GUID_NULL || x == y; };
    return meet(a.MajorFormat, b.MajorFormat) && meet(a.SubFormat, b.SubFormat) &&
           meet(a.Specifier, b.Specifier);
}

// Input: KSP_PIN, then a KSMULTIPLE_ITEM of the caller's ranges (each 8-byte aligned). The first range
// pair that the pin's intersect handler accepts gives the format.
NTSTATUS pinIntersection(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    PKSFILTER filter;
    const KSPIN_DESCRIPTOR_EX* pin = pinOfRequest(irp, request, &filter);
    if (!pin) return STATUS_INVALID_PARAMETER;
    ULONG inLen = inputLength(irp);
    if (inLen < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) return STATUS_BUFFER_TOO_SMALL;
    auto* bytes = reinterpret_cast<BYTE*>(request);
    KSMULTIPLE_ITEM list;
    std::memcpy(&list, bytes + sizeof(KSP_PIN), sizeof(list));
    // list.Size includes its own header and must fit in what follows KSP_PIN. The subtraction
    // cannot wrap because the minimum input length was checked above.
    if (list.Size < sizeof(KSMULTIPLE_ITEM) || list.Size > inLen - sizeof(KSP_PIN))
        return STATUS_INVALID_PARAMETER;
    ULONG outLen = outputLength(irp);
    size_t at = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM);
    size_t end = sizeof(KSP_PIN) + list.Size;
    const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
    // The caller's ranges form the outer loop, so the caller's order of preference comes before
    // the pin's.
    for (ULONG r = 0; r < list.Count; ++r) {
        // `at` never exceeds `end` here, which keeps this unsigned subtraction from wrapping; the
        // break at the foot of the loop maintains that.
        if (end - at < sizeof(KSDATARANGE)) return STATUS_INVALID_PARAMETER;
        auto* caller = reinterpret_cast<PKSDATARANGE>(bytes + at);
        // A range must hold at least the common part and end inside the list, since the handler
        // receives it as a bare pointer.
        if (caller->FormatSize < sizeof(KSDATARANGE) || caller->FormatSize > end - at)
            return STATUS_INVALID_PARAMETER;
        for (ULONG i = 0; i < d.DataRangesCount; ++i) {
            PKSDATARANGE mine = d.DataRanges[i];
            if (!rangesMeet(*caller, *mine)) continue;
            ULONG size = 0;
            NTSTATUS status;
            if (pin->IntersectHandler) {
                status = pin->IntersectHandler(filter, irp, reinterpret_cast<PKSP_PIN>(request), caller, mine,
                                               outLen, data, &size);
            } else {
                // Without a handler, the common part of the pin's own range serves as the format.
                // FormatSize is rewritten after the copy because the range may have been longer
                // than a KSDATAFORMAT.
                size = sizeof(KSDATAFORMAT);
                status = outLen == 0     ? STATUS_BUFFER_OVERFLOW
                         : outLen < size ? STATUS_BUFFER_TOO_SMALL
                                         : STATUS_SUCCESS;
                if (status == STATUS_SUCCESS) {
                    std::memcpy(data, mine, size);
                    static_cast<PKSDATAFORMAT>(data)->FormatSize = size;
                }
            }
            // Only STATUS_NO_MATCH moves the search on to the next pair. Any other status, errors
            // included, ends it and goes back to the caller.
            if (status == STATUS_NO_MATCH) continue;
            if (status == STATUS_SUCCESS || status == STATUS_BUFFER_OVERFLOW)
                irp->IoStatus.Information = size;
            return status;
        }
        at += align8(caller->FormatSize);
        // The last range may lack its padding: with 90 bytes left and a FormatSize of 90, `at`
        // moves by 96 and passes `end`. Stopping here ends the search as no match.
        if (at > end) break;
    }
    return STATUS_NO_MATCH;
}

// Null when the IRP does not address a pin; the cast keeps a null pointer null, so callers test
// the result.
PinRecord* pinRecordOf(PIRP irp) {
    return static_cast<PinRecord*>(KsGetPinFromIrp(irp));
}

NTSTATUS getState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    PinRecord* pin = pinRecordOf(irp);
    if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
    // Read atomically, so a change made on another thread at the same time is seen either whole or
    // not at all.
    ULONG state = std::atomic_ref<KSSTATE>(pin->DeviceState).load();
    return answer(irp, data, &state, sizeof(state));
}

NTSTATUS setState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    PinRecord* pin = pinRecordOf(irp);
    if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
    ULONG state;
    std::memcpy(&state, data, sizeof(state));
    // KSSTATE_RUN is the highest state, and the value is unsigned, so one comparison covers the
    // range before the cast to the enum.
    if (state > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
    return pin->setState(static_cast<KSSTATE>(state));
}

NTSTATUS getFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    PinRecord* pin = pinRecordOf(irp);
    if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
    // The format's own FormatSize sets the length, so format details after the common part are
    // returned too.
    return answer(irp, data, pin->ConnectionFormat, pin->ConnectionFormat->FormatSize);
}

NTSTATUS setFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    PinRecord* pin = pinRecordOf(irp);
    if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
    // The data of a set request is described by the output buffer length, the input buffer being
    // the property request itself.
    return pin->setFormat(static_cast<const BYTE*>(data), outputLength(irp));
}

NTSTATUS getFraming(PIRP irp, PKSIDENTIFIER, PVOID data) {
    PinRecord* pin = pinRecordOf(irp);
    if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
    const KSALLOCATOR_FRAMING_EX* framing = pin->Descriptor->AllocatorFraming;
    // A count of zero has to be turned away here, or CountItems - 1 below would wrap to a huge
    // size.
    if (!framing || framing->CountItems == 0) return STATUS_NOT_FOUND;
    // The structure already contains one framing item, so three items add only two more.
    ULONG size = sizeof(KSALLOCATOR_FRAMING_EX) + (framing->CountItems - 1) * sizeof(KS_FRAMING_ITEM);
    return answer(irp, data, framing, size);
}

// Starts from a zeroed item, so the fields not set here stay null or 0. A null handler means that
// direction is not offered.
constexpr KSPROPERTY_ITEM item(ULONG id, PFNKSHANDLER get, PFNKSHANDLER set, ULONG minProperty,
                               ULONG minData) {
    KSPROPERTY_ITEM i{};
    i.PropertyId = id;
    i.GetPropertyHandler = get;
    i.SetPropertyHandler = set;
    i.MinProperty = minProperty;
    i.MinData = minData;
    return i;
}

// A minimum data size of 0 marks answers of variable length. It lets a size query with an empty
// buffer reach the handler, which checks the length itself.
const KSPROPERTY_ITEM kPinItems[] = {
    item(KSPROPERTY_PIN_CINSTANCES, pinInstances, nullptr, sizeof(KSP_PIN), sizeof(KSPIN_CINSTANCES)),
    item(KSPROPERTY_PIN_CTYPES, pinCount, nullptr, sizeof(KSPROPERTY), sizeof(ULONG)),
    item(KSPROPERTY_PIN_DATAFLOW, pinValue, nullptr, sizeof(KSP_PIN), sizeof(ULONG)),
    item(KSPROPERTY_PIN_DATARANGES, pinDataRanges, nullptr, sizeof(KSP_PIN), 0),
    item(KSPROPERTY_PIN_DATAINTERSECTION, pinIntersection, nullptr, sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM),
         0),
    item(KSPROPERTY_PIN_COMMUNICATION, pinValue, nullptr, sizeof(KSP_PIN), sizeof(ULONG)),
    item(KSPROPERTY_PIN_NECESSARYINSTANCES, pinInstances, nullptr, sizeof(KSP_PIN), sizeof(ULONG)),
    item(KSPROPERTY_PIN_CATEGORY, pinValue, nullptr, sizeof(KSP_PIN), sizeof(GUID)),
};

// State and format can be read and set, while framing is read-only. The format's minimum is 0
// because its length varies.
const KSPROPERTY_ITEM kConnectionItems[] = {
    item(KSPROPERTY_CONNECTION_STATE, getState, setState, sizeof(KSPROPERTY), sizeof(ULONG)),
    item(KSPROPERTY_CONNECTION_DATAFORMAT, getFormat, setFormat, sizeof(KSPROPERTY), 0),
    item(KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, getFraming, nullptr, sizeof(KSPROPERTY), 0),
};

const KSPROPERTY_SET kFilterSets[] = {
    {&KSPROPSETID_Pin, sizeof(kPinItems) / sizeof(kPinItems[0]), kPinItems, 0, nullptr},
};
const KSPROPERTY_SET kPinSets[] = {
    {&KSPROPSETID_Connection, sizeof(kConnectionItems) / sizeof(kConnectionItems[0]), kConnectionItems, 0,
     nullptr},
};

// Holds one property set and no method or event sets, hence the zero counts and null pointers.
const KSAUTOMATION_TABLE kFilterTable{
    1, sizeof(KSPROPERTY_ITEM), kFilterSets, 0, 0, nullptr, 0, 0, nullptr, nullptr};
const KSAUTOMATION_TABLE kPinTable{1,      sizeof(KSPROPERTY_ITEM), kPinSets, 0, 0, nullptr, 0, 0, nullptr,
                                   nullptr};

}  // namespace

// Points to a constant with static lifetime, so the caller may keep the pointer and must not free
// it.
const KSAUTOMATION_TABLE* filterFrameworkTable() {
    return &kFilterTable;
}
const KSAUTOMATION_TABLE* pinFrameworkTable() {
    return &kPinTable;
}

}  // namespace platform::ks
