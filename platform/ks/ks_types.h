// Kernel-streaming records that cross the user/kernel boundary, with their flags and control codes.
#pragma once

#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/types.h"

// Set, item and flags of a property, method or event request.
struct KSIDENTIFIER {
    union {
        struct {
            GUID Set;
            ULONG Id;
            ULONG Flags;
        };
        // GUID and ULONG need only 4-byte alignment; this member raises the whole record to 8.
        // Records that embed it inherit that: KSPROPERTY_VIDEOPROCAMP_S has 36 bytes of members
        // but occupies 40.
        LONGLONG Alignment;
    };
};
static_assert(sizeof(KSIDENTIFIER) == 24);
static_assert(offsetof(KSIDENTIFIER, Id) == 16 && offsetof(KSIDENTIFIER, Flags) == 20);
using PKSIDENTIFIER = KSIDENTIFIER*;
using KSPROPERTY = KSIDENTIFIER;
using PKSPROPERTY = KSIDENTIFIER*;
using KSMETHOD = KSIDENTIFIER;
using KSEVENT = KSIDENTIFIER;
using PKSEVENT = KSIDENTIFIER*;
using KSPIN_INTERFACE = KSIDENTIFIER;
using KSPIN_MEDIUM = KSIDENTIFIER;

constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
constexpr ULONG KSPROPERTY_TYPE_DEFAULTVALUES = 0x00010000;
// Combined by OR with a verb such as GET or SET; it addresses the request to a topology node.
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

constexpr ULONG KSEVENT_TYPE_ENABLE = 0x00000001;
constexpr ULONG KSEVENT_TYPE_BASICSUPPORT = 0x00000200;

// A property addressed to one pin type of a filter.
struct KSP_PIN {
    // Must stay first: a pointer to the record then also serves as a pointer to its KSPROPERTY,
    // and PinId lands at offset 24, directly behind the common header.
    KSPROPERTY Property;
    ULONG PinId;
    ULONG Reserved;
};
static_assert(sizeof(KSP_PIN) == 32);
using PKSP_PIN = KSP_PIN*;

// Head of a list of variable-size items (Size counts the head as well).
struct KSMULTIPLE_ITEM {
    // Two 296-byte video ranges, for example, give Size 8 + 2 * 296 = 600 and Count 2.
    ULONG Size;
    ULONG Count;
};
static_assert(sizeof(KSMULTIPLE_ITEM) == 8);
using PKSMULTIPLE_ITEM = KSMULTIPLE_ITEM*;

// Basic-support answer: a description, then per members list a header and its members.
struct KSPROPERTY_DESCRIPTION {
    ULONG AccessFlags;
    // Counts the whole answer, not just this 40-byte head. With one stepped range it is 40 + 16
    // for the members header + 16 for KSPROPERTY_STEPPING_LONG = 72.
    ULONG DescriptionSize;
    KSIDENTIFIER PropTypeSet;
    ULONG MembersListCount;
    ULONG Reserved;
};
static_assert(sizeof(KSPROPERTY_DESCRIPTION) == 40);
static_assert(offsetof(KSPROPERTY_DESCRIPTION, PropTypeSet) == 8);
static_assert(offsetof(KSPROPERTY_DESCRIPTION, MembersListCount) == 32);

struct KSPROPERTY_MEMBERSHEADER {
    ULONG MembersFlags;
    ULONG MembersSize;
    ULONG MembersCount;
    ULONG Flags;
};
static_assert(sizeof(KSPROPERTY_MEMBERSHEADER) == 16);

constexpr ULONG KSPROPERTY_MEMBER_RANGES = 0x00000001;
constexpr ULONG KSPROPERTY_MEMBER_STEPPEDRANGES = 0x00000002;
constexpr ULONG KSPROPERTY_MEMBER_VALUES = 0x00000003;
// Belongs in Flags of a members header and marks the list as default values. It has the same value
// as KSPROPERTY_MEMBER_RANGES, which belongs in MembersFlags, so the two fields must not be
// swapped.
constexpr ULONG KSPROPERTY_MEMBER_FLAG_DEFAULT = 0x00000001;

struct KSPROPERTY_BOUNDS_LONG {
    // Both views share the same eight bytes, so the reader must know whether the property is
    // signed: a signed minimum of -1 reads as 4294967295 through the unsigned view.
    union {
        struct {
            LONG SignedMinimum;
            LONG SignedMaximum;
        };
        struct {
            ULONG UnsignedMinimum;
            ULONG UnsignedMaximum;
        };
    };
};
static_assert(sizeof(KSPROPERTY_BOUNDS_LONG) == 8);

struct KSPROPERTY_STEPPING_LONG {
    // Distance between legal values, counted from the minimum: bounds 0 to 255 with a delta of 5
    // allow 0, 5, 10 and so on up to 255.
    ULONG SteppingDelta;
    ULONG Reserved;
    KSPROPERTY_BOUNDS_LONG Bounds;
};
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16);
static_assert(offsetof(KSPROPERTY_STEPPING_LONG, Bounds) == 8);

// Data format and data range (the same head).
struct KSDATAFORMAT {
    union {
        struct {
            // Covers this head and the format block behind it: 152 for a
            // KS_DATAFORMAT_VIDEOINFOHEADER, 296 for a KS_DATARANGE_VIDEO. A list of ranges is
            // walked by this value, rounded up to a multiple of 8.
            ULONG FormatSize;
            ULONG Flags;
            ULONG SampleSize;
            ULONG Reserved;
            GUID MajorFormat;
            GUID SubFormat;
            GUID Specifier;
        };
        LONGLONG Alignment;
    };
};
static_assert(sizeof(KSDATAFORMAT) == 64);
static_assert(offsetof(KSDATAFORMAT, MajorFormat) == 16 && offsetof(KSDATAFORMAT, Specifier) == 48);
using PKSDATAFORMAT = KSDATAFORMAT*;
using KSDATARANGE = KSDATAFORMAT;
using PKSDATARANGE = KSDATAFORMAT*;

// The numeric order matters: a stream climbs from stop through acquire and pause to run and comes
// down the same way, so neighbouring states differ by one.
enum KSSTATE { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };
using PKSSTATE = KSSTATE*;

enum KSPIN_DATAFLOW { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };
enum KSPIN_COMMUNICATION {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    KSPIN_COMMUNICATION_BRIDGE = 4
};

struct KSPRIORITY {
    ULONG PriorityClass;
    ULONG PrioritySubClass;
};

// Pin creation request; the data format follows it directly.
struct KSPIN_CONNECT {
    KSPIN_MEDIUM Medium;
    KSPIN_INTERFACE Interface;
    HANDLE PinToHandle;
    ULONG PinId;
    KSPRIORITY Priority;
};
// The members take 48 + 8 + 4 + 8 = 68 bytes, rounded up to 72 for 8-byte alignment. The data
// format therefore starts at offset 72, not right behind Priority.
static_assert(sizeof(KSPIN_CONNECT) == 72);
static_assert(offsetof(KSPIN_CONNECT, PinId) == 56);
using PKSPIN_CONNECT = KSPIN_CONNECT*;

struct KSPIN_CINSTANCES {
    ULONG PossibleCount;
    ULONG CurrentCount;
};

using REFERENCE_TIME = LONGLONG;

// The time in 100-nanosecond units is Time * Numerator / Denominator. With a fraction of 1/1, a
// Time of 10000000 is one second; a zero Denominator has no meaning.
struct KSTIME {
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
};
static_assert(sizeof(KSTIME) == 16);

// Header of one stream buffer; an extension (for video, KS_FRAME_INFO) may follow it.
struct KSSTREAM_HEADER {
    // Counts the extension too: 56 for a bare header, 56 + 72 = 128 with a KS_FRAME_INFO behind
    // it. The next header of a list is found by this value.
    ULONG Size;
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    ULONG FrameExtent;
    // Valid bytes at Data, while FrameExtent is the capacity of the buffer, so this must not
    // exceed FrameExtent.
    ULONG DataUsed;
    PVOID Data;
    ULONG OptionsFlags;
    ULONG Reserved;
};
static_assert(sizeof(KSSTREAM_HEADER) == 56);
static_assert(offsetof(KSSTREAM_HEADER, Duration) == 24 && offsetof(KSSTREAM_HEADER, FrameExtent) == 32);
static_assert(offsetof(KSSTREAM_HEADER, Data) == 40 && offsetof(KSSTREAM_HEADER, OptionsFlags) == 48);
using PKSSTREAM_HEADER = KSSTREAM_HEADER*;

constexpr ULONG KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT = 0x00000001;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_PREROLL = 0x00000002;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY = 0x00000004;
// PresentationTime has meaning only while this bit is set; Duration depends on DURATIONVALID in
// the same way.
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TIMEVALID = 0x00000010;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DURATIONVALID = 0x00000100;
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM = 0x00000200;

// Allocator framing of a pin.
struct KS_FRAMING_RANGE {
    ULONG MinFrameSize;
    ULONG MaxFrameSize;
    ULONG Stepping;
};

struct KS_FRAMING_RANGE_WEIGHTED {
    KS_FRAMING_RANGE Range;
    ULONG InPlaceWeight;
    ULONG NotInPlaceWeight;
};

struct KS_COMPRESSION {
    ULONG RatioNumerator;
    ULONG RatioDenominator;
    ULONG RatioConstantMargin;
};

struct KS_FRAMING_ITEM {
    GUID MemoryType;
    GUID BusType;
    ULONG MemoryFlags;
    ULONG BusFlags;
    ULONG Flags;
    ULONG Frames;
    union {
        ULONG FileAlignment;
        LONG FramePitch;
    };
    ULONG MemoryTypeWeight;
    KS_FRAMING_RANGE PhysicalRange;
    KS_FRAMING_RANGE_WEIGHTED FramingRange;
};
static_assert(sizeof(KS_FRAMING_ITEM) == 88);

struct KSALLOCATOR_FRAMING_EX {
    ULONG CountItems;
    ULONG PinFlags;
    KS_COMPRESSION OutputCompression;
    ULONG PinWeight;
    // Declared with one item but used as the start of CountItems items. The head takes 24 bytes,
    // so n items need 24 + n * 88: 112 for one, 200 for two.
    KS_FRAMING_ITEM FramingItem[1];
};
static_assert(sizeof(KSALLOCATOR_FRAMING_EX) == 112);
using PKSALLOCATOR_FRAMING_EX = KSALLOCATOR_FRAMING_EX*;

constexpr ULONG KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER = 0x00000001;
constexpr ULONG KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY = 0x00000002;
constexpr ULONG KSALLOCATOR_REQUIREMENTF_FRAME_INTEGRITY = 0x00000004;
constexpr ULONG KSALLOCATOR_REQUIREMENTF_MUST_ALLOCATE = 0x00000008;
constexpr ULONG KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY = 0x80000000;
constexpr ULONG KSALLOCATOR_FLAG_PARTIAL_READ_SUPPORT = 0x00000010;

// Device control codes of kernel-streaming objects.
constexpr ULONG KS_FILE_DEVICE = 0x0000002F;
constexpr ULONG KsControlCode(ULONG function, ULONG method, ULONG access) {
    // Packs device type, access, function and method into bits 16, 14, 2 and 0 upward. Function 1
    // with method 3 and access 0 gives 0x002F0007. Method 3 passes the caller's buffer pointers on
    // without copying, so a handler must validate them itself.
    return (KS_FILE_DEVICE << 16) | (access << 14) | (function << 2) | method;
}
constexpr ULONG IOCTL_KS_PROPERTY = KsControlCode(0x000, 3, 0);
constexpr ULONG IOCTL_KS_ENABLE_EVENT = KsControlCode(0x001, 3, 0);
constexpr ULONG IOCTL_KS_DISABLE_EVENT = KsControlCode(0x002, 3, 0);
constexpr ULONG IOCTL_KS_METHOD = KsControlCode(0x003, 3, 0);
// The stream codes also demand access rights on the handle: 2 is write and gives 0x002F8013, while
// 1 is read and gives 0x002F4017 for the next code.
constexpr ULONG IOCTL_KS_WRITE_STREAM = KsControlCode(0x004, 3, 2);
constexpr ULONG IOCTL_KS_READ_STREAM = KsControlCode(0x005, 3, 1);
static_assert(IOCTL_KS_PROPERTY == 0x002F0003);

// Event enable data: the notification kinds this platform supports.
constexpr ULONG KSEVENTF_EVENT_HANDLE = 0x00000001;

struct KSEVENTDATA {
    ULONG NotificationType;
    ULONG Reserved0;
    // NotificationType selects the view; with KSEVENTF_EVENT_HANDLE it is EventHandle. Both views
    // are 24 bytes, which keeps the record at 32.
    union {
        struct {
            HANDLE Event;
            ULONG_PTR Reserved[2];
        } EventHandle;
        LONGLONG Alignment[3];
    };
};
static_assert(sizeof(KSEVENTDATA) == 32);
using PKSEVENTDATA = KSEVENTDATA*;
