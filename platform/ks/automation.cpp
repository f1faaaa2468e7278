// Property and event automation of kernel-streaming objects.
#include "platform/ks/automation.h"

#include <cstring>

namespace platform::ks {

namespace {

// Handler fields hold either a handler or the Supported byte of the same union.
bool offered(PFNKSHANDLER h) {
    // A Supported byte of 1 passes this test too, so describeProperty advertises the direction
    // although there is no routine to call.
    return h != nullptr;
}
bool callable(PFNKSHANDLER h) {
    // A Supported byte is at most 0xFF, so only a larger value is taken as a code address; 1 fails
    // here and is not called.
    return reinterpret_cast<uintptr_t>(h) > 0xFF;
}

// A null result with *setFound true means the set exists but lacks the item; dispatchProperty
// answers STATUS_NOT_FOUND either way.
const KSPROPERTY_ITEM* findItem(const KSAUTOMATION_TABLE* table, const KSPROPERTY& request, bool* setFound) {
    *setFound = false;
    if (!table || !table->PropertySets) return nullptr;
    // The table gives the step between items, so a driver can append its own fields to each one.
    // Zero means plain items; a step below the item's size would make neighbours overlap and is
    // refused.
    ULONG stride = table->PropertyItemSize ? table->PropertyItemSize : sizeof(KSPROPERTY_ITEM);
    if (stride < sizeof(KSPROPERTY_ITEM)) return nullptr;
    for (ULONG s = 0; s < table->PropertySetsCount; ++s) {
        const KSPROPERTY_SET& set = table->PropertySets[s];
        if (!set.Set || *set.Set != request.Set) continue;
        *setFound = true;
        const auto* base = reinterpret_cast<const BYTE*>(set.PropertyItem);
        for (ULONG i = 0; base && i < set.PropertiesCount; ++i) {
            const auto* item =
                reinterpret_cast<const KSPROPERTY_ITEM*>(base + static_cast<size_t>(i) * stride);
            if (item->PropertyId == request.Id) return item;
        }
        // The first set with a matching GUID decides; a later set with the same GUID is not
        // searched.
        return nullptr;
    }
    return nullptr;
}

// Bytes of one members list in an answer, saturating far above any buffer.
unsigned long long listBytes(const KSPROPERTY_MEMBERSLIST& list) {
    // The product is formed in 64 bits: 0x10000 members of 0x10000 bytes would wrap to 0 in 32.
    return sizeof(KSPROPERTY_MEMBERSHEADER) +
           static_cast<unsigned long long>(list.MembersHeader.MembersSize) * list.MembersHeader.MembersCount;
}

// A list goes into exactly one of the two answers: flagged lists into default values, the others
// into basic support.
bool included(const KSPROPERTY_MEMBERSLIST& list, bool defaults) {
    bool isDefault = (list.MembersHeader.Flags & KSPROPERTY_MEMBER_FLAG_DEFAULT) != 0;
    return isDefault == defaults;
}

// With MinData 8, a length of 8 or more passes, 0 is a size query that reports 8, and 4 is too
// small and leaves *information as the caller set it.
NTSTATUS checkData(const KSPROPERTY_ITEM& item, ULONG dataLength, ULONG_PTR* information) {
    if (dataLength >= item.MinData) return STATUS_SUCCESS;
    if (dataLength == 0) {
        *information = item.MinData;
        return STATUS_BUFFER_OVERFLOW;
    }
    return STATUS_BUFFER_TOO_SMALL;
}

}  // namespace

// Works in two passes over the member lists: the first sums sizes and collects access flags, the
// second copies. Both must select with included() and measure with listBytes(), or the copy would
// no longer match the total checked against dataLength.
NTSTATUS describeProperty(const KSPROPERTY_ITEM& item, bool defaults, BYTE* data, ULONG dataLength,
                          ULONG_PTR* information) {
    *information = 0;
    const KSPROPERTY_VALUES* values = item.Values;
    if (defaults && !values) return STATUS_NOT_SUPPORTED;

    ULONG access = KSPROPERTY_TYPE_BASICSUPPORT;
    if (offered(item.GetPropertyHandler)) access |= KSPROPERTY_TYPE_GET;
    if (offered(item.SetPropertyHandler)) access |= KSPROPERTY_TYPE_SET;
    unsigned long long total = sizeof(KSPROPERTY_DESCRIPTION);
    ULONG lists = 0;
    if (values && values->MembersList) {
        for (ULONG i = 0; i < values->MembersListCount; ++i) {
            const KSPROPERTY_MEMBERSLIST& list = values->MembersList[i];
            // Noted before the filter below, so a basic-support answer tells that defaults exist
            // even though it leaves their lists out.
            if (list.MembersHeader.Flags & KSPROPERTY_MEMBER_FLAG_DEFAULT)
                access |= KSPROPERTY_TYPE_DEFAULTVALUES;
            if (!included(list, defaults)) continue;
            total += listBytes(list);
            ++lists;
        }
    }
    // DescriptionSize is a ULONG, so a larger total could not be reported.
    if (total > 0xFFFFFFFFull) return STATUS_INTERNAL_ERROR;

    if (dataLength == 0) {
        *information = total;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (dataLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
    // A buffer of at least one ULONG but shorter than the description gets the access flags alone.
    if (dataLength < sizeof(KSPROPERTY_DESCRIPTION)) {
        std::memcpy(data, &access, sizeof(access));
        *information = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    KSPROPERTY_DESCRIPTION description{};
    description.AccessFlags = access;
    // Holds the full length even when only the description fits, so the caller can ask again with
    // a large enough buffer.
    description.DescriptionSize = static_cast<ULONG>(total);
    if (values) description.PropTypeSet = values->PropTypeSet;
    description.MembersListCount = lists;
    std::memcpy(data, &description, sizeof(description));
    if (dataLength < total) {
        *information = sizeof(KSPROPERTY_DESCRIPTION);
        return STATUS_SUCCESS;
    }
    size_t at = sizeof(KSPROPERTY_DESCRIPTION);
    if (values && values->MembersList) {
        for (ULONG i = 0; i < values->MembersListCount; ++i) {
            const KSPROPERTY_MEMBERSLIST& list = values->MembersList[i];
            if (!included(list, defaults)) continue;
            std::memcpy(data + at, &list.MembersHeader, sizeof(list.MembersHeader));
            at += sizeof(list.MembersHeader);
            size_t n = static_cast<size_t>(listBytes(list) - sizeof(KSPROPERTY_MEMBERSHEADER));
            if (n) {
                if (list.Members) {
                    std::memcpy(data + at, list.Members, n);
                } else {
                    // The header already announced these bytes and the total counts them, so a
                    // list without member data is filled with zeros.
                    std::memset(data + at, 0, n);
                }
            }
            at += n;
        }
    }
    *information = total;
    return STATUS_SUCCESS;
}

NTSTATUS dispatchProperty(const KSAUTOMATION_TABLE* table, PIRP irp, BYTE* property, ULONG propertyLength,
                          BYTE* data, ULONG dataLength, ULONG_PTR* information) {
    *information = 0;
    if (!property || propertyLength < sizeof(KSPROPERTY)) return STATUS_BUFFER_TOO_SMALL;
    if (dataLength && !data) return STATUS_INVALID_PARAMETER;
    auto* request = reinterpret_cast<KSPROPERTY*>(property);
    // The topology flag is only a modifier and is masked out; what remains must be exactly one
    // type, so GET and SET combined are refused.
    ULONG type = request->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
    if (type != KSPROPERTY_TYPE_GET && type != KSPROPERTY_TYPE_SET && type != KSPROPERTY_TYPE_BASICSUPPORT &&
        type != KSPROPERTY_TYPE_DEFAULTVALUES) {
        return STATUS_INVALID_PARAMETER;
    }
    bool setFound = false;
    const KSPROPERTY_ITEM* item = findItem(table, *request, &setFound);
    if (!item) return STATUS_NOT_FOUND;
    if (propertyLength < item->MinProperty) return STATUS_BUFFER_TOO_SMALL;

    PFNKSHANDLER handler = nullptr;
    if (type == KSPROPERTY_TYPE_GET || type == KSPROPERTY_TYPE_SET) {
        PFNKSHANDLER h = type == KSPROPERTY_TYPE_GET ? item->GetPropertyHandler : item->SetPropertyHandler;
        if (!offered(h)) return STATUS_NOT_SUPPORTED;
        // Runs before the callable() test, so a size query on an item with only a Supported byte
        // still learns MinData.
        NTSTATUS status = checkData(*item, dataLength, information);
        if (status != STATUS_SUCCESS) return status;
        if (!callable(h)) return STATUS_NOT_SUPPORTED;
        handler = h;
    } else if (item->SupportHandler) {
        // A support handler replaces the framework's answer for basic support and default values
        // alike, and runs without checkData().
        handler = item->SupportHandler;
    } else {
        return describeProperty(*item, type == KSPROPERTY_TYPE_DEFAULTVALUES, data, dataLength, information);
    }

    // A handler that leaves IoStatus alone thus reports zero bytes. The status passed back is its
    // return value, not IoStatus.Status.
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    NTSTATUS status = handler(irp, request, dataLength ? data : nullptr);
    *information = irp->IoStatus.Information;
    return status;
}

// Searches as findItem does, with the same step rule and the first matching set deciding; *item
// stays null on failure.
NTSTATUS findEvent(const KSAUTOMATION_TABLE* table, const KSEVENT& event, const KSEVENT_ITEM** item) {
    *item = nullptr;
    if (!table || !table->EventSets) return STATUS_NOT_FOUND;
    ULONG stride = table->EventItemSize ? table->EventItemSize : sizeof(KSEVENT_ITEM);
    if (stride < sizeof(KSEVENT_ITEM)) return STATUS_NOT_FOUND;
    for (ULONG s = 0; s < table->EventSetsCount; ++s) {
        const KSEVENT_SET& set = table->EventSets[s];
        if (!set.Set || *set.Set != event.Set) continue;
        const auto* base = reinterpret_cast<const BYTE*>(set.EventItem);
        for (ULONG i = 0; base && i < set.EventsCount; ++i) {
            const auto* candidate =
                reinterpret_cast<const KSEVENT_ITEM*>(base + static_cast<size_t>(i) * stride);
            if (candidate->EventId == event.Id) {
                *item = candidate;
                return STATUS_SUCCESS;
            }
        }
        return STATUS_NOT_FOUND;
    }
    return STATUS_NOT_FOUND;
}

}  // namespace platform::ks
