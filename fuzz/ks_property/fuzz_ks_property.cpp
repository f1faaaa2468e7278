// Property requests from outside: the automation's checks and answers, and the framework's pin set
// (data ranges, intersection) on a filter, with random headers, lengths and range lists.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ks/automation.h"
#include "platform/ks/camera_properties.h"
#include "platform/ks/framework_sets.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/objects.h"

namespace {

using namespace platform::ks;

constexpr GUID kSet = PROPSETID_CAMCTRL;

// A handler that checks what the automation promised it.
NTSTATUS checkingHandler(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // Every item in kItems sets MinData to 40, so a shorter or absent buffer here means the
    // automation let a request through that it had to refuse.
    ULONG out = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    if (out < 40 || !data) std::abort();
    std::memset(data, 0x5A, 40);
    irp->IoStatus.Information = 40;
    return STATUS_SUCCESS;
}

// Steps of 1 from -100 to 100; kLists pairs this range with a separate default value of 0.
const KSPROPERTY_STEPPING_LONG kRange{1, 0, {{{-100, 100}}}};
const LONG kDefault = 0;
const KSPROPERTY_MEMBERSLIST kLists[] = {
    {{KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(kRange), 1, 0}, &kRange},
    {{KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &kDefault},
};
const KSPROPERTY_VALUES kValues{{{{KSPROPTYPESETID_General, 3, 0}}}, 2, kLists};

KSPROPERTY_ITEM makeItem(ULONG id, bool get, bool set, const KSPROPERTY_VALUES* values) {
    KSPROPERTY_ITEM i{};
    i.PropertyId = id;
    i.GetPropertyHandler = get ? checkingHandler : nullptr;
    i.SetPropertyHandler = set ? checkingHandler : nullptr;
    // Both minimums are enforced by the automation before a handler runs; MinData must stay in
    // step with the 40 bytes checkingHandler writes.
    i.MinProperty = 40;
    i.MinData = 40;
    i.Values = values;
    return i;
}
// The three items cover get and set, get alone and set alone; the middle one has no values
// description, so that path is met as well.
const KSPROPERTY_ITEM kItems[] = {makeItem(0, true, true, &kValues), makeItem(1, true, false, nullptr),
                                  makeItem(2, false, true, &kValues)};
const KSPROPERTY_SET kSets[] = {{&kSet, 3, kItems, 0, nullptr}};
const KSAUTOMATION_TABLE kTable{1, sizeof(KSPROPERTY_ITEM), kSets, 0, 0, nullptr, 0, 0, nullptr, nullptr};

NTSTATUS intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE caller, PKSDATARANGE matching, ULONG size, PVOID data,
                   PULONG dataSize) {
    // A caller's range too short to be a video range is turned down before anything is written.
    if (caller->FormatSize < sizeof(KS_DATARANGE_VIDEO)) return STATUS_NO_MATCH;
    *dataSize = sizeof(KSDATAFORMAT);
    // The needed size is already in dataSize here, so a call with size 0 works as a size query; a
    // nonzero size that is too small gets a different status.
    if (size == 0) return STATUS_BUFFER_OVERFLOW;
    if (size < *dataSize) return STATUS_BUFFER_TOO_SMALL;
    // Stays inside matching because makeRange builds a range of this very size.
    std::memcpy(data, matching, sizeof(KSDATAFORMAT));
    return STATUS_SUCCESS;
}

KSDATARANGE makeRange() {
    KSDATARANGE r{};
    // The bare header with no video fields behind it, and FormatSize says so.
    r.FormatSize = sizeof(KSDATARANGE);
    r.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.SubFormat = KSDATAFORMAT_SUBTYPE_YUY2;
    r.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    return r;
}
const KSDATARANGE kPinRange = makeRange();
const PKSDATARANGE kPinRanges[] = {const_cast<PKSDATARANGE>(&kPinRange)};

KSPIN_DESCRIPTOR_EX makePin() {
    KSPIN_DESCRIPTOR_EX p{};
    p.PinDescriptor.DataRangesCount = 1;
    p.PinDescriptor.DataRanges = kPinRanges;
    p.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    p.PinDescriptor.Category = &PINNAME_VIDEO_CAPTURE;
    p.InstancesPossible = 1;
    p.IntersectHandler = intersect;
    return p;
}
const KSPIN_DESCRIPTOR_EX kPins[] = {makePin()};
const KSFILTER_DESCRIPTOR kFilter{nullptr,
                                  &kTable,
                                  KSFILTER_DESCRIPTOR_VERSION,
                                  0,
                                  nullptr,
                                  1,
                                  sizeof(KSPIN_DESCRIPTOR_EX),
                                  kPins,
                                  0,
                                  nullptr,
                                  0,
                                  0,
                                  nullptr,
                                  0,
                                  nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and kept for the life of the process, so all inputs share one filter and its pin
    // counts.
    static FilterRecord* filter = [] {
        auto* f = new FilterRecord;
        f->Descriptor = &kFilter;
        f->Bag = &f->bag;
        // FsContext is an untyped pointer, so the cast to KSFILTER comes first: the reader must
        // get the address of that base, which may differ from that of the whole record.
        f->file.FsContext = static_cast<KSFILTER*>(f);
        f->file.FsContext2 = reinterpret_cast<PVOID>(kFilterFileKind);
        // One count, for the single pin in kFilter.
        f->pinCounts.assign(1, 0);
        return f;
    }();
    if (size < 4) return 0;
    // Byte 0: which table and set; byte 1: output length; the rest is the property buffer.
    bool framework = data[0] & 1;
    // Multiples of 4 from 0 to 1020, so both sides of the 40-byte minimum are reached.
    ULONG outLength = data[1] * 4u;
    ULONG propertyLength = static_cast<ULONG>(size - 2);
    // Eight-byte elements align the header. The extra element keeps the vector from being empty:
    // 10 bytes take 3 elements.
    std::vector<LONGLONG> property((propertyLength + 7) / 8 + 1, 0);
    std::memcpy(property.data(), data + 2, propertyLength);
    if (propertyLength >= sizeof(KSPROPERTY)) {
        auto* header = reinterpret_cast<KSPROPERTY*>(property.data());
        // Random bytes would hardly ever match a set's GUID, so bit 0 forces the pin set and bit 1
        // the camera set; with both clear the input's own GUID stays, which covers unknown sets.
        // The rest of the header is left as it came.
        header->Set = framework ? KSPROPSETID_Pin : (data[0] & 2) ? kSet : header->Set;
    }
    std::vector<LONGLONG> out((outLength + 7) / 8 + 1, 0);
    PIRP irp = makeIrp(IRP_MJ_DEVICE_CONTROL, 0, &filter->file);
    if (!irp) return 0;
    auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    p.InputBufferLength = propertyLength;
    p.OutputBufferLength = outLength;
    ULONG_PTR information = 0;
    // An output length of 0 is passed with a null pointer, not with a pointer to the spare
    // element.
    NTSTATUS status = dispatchProperty(
        framework ? filterFrameworkTable() : &kTable, irp, reinterpret_cast<BYTE*>(property.data()),
        propertyLength, outLength ? reinterpret_cast<BYTE*>(out.data()) : nullptr, outLength, &information);
    IoFreeIrp(irp);
    // A success must not report more bytes than the caller had room for; a failure may, since it
    // can name the size needed.
    if (NT_SUCCESS(status) && information > outLength) std::abort();
    return 0;
}
