// The automation's own checks and answers, run before (or instead of) a driver's property handler.
#include "platform/ks/automation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ks/camera_properties.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/objects.h"

namespace platform::ks {
namespace {

// Builds a small static property table and sends hand-made requests through dispatchProperty,
// checking the status, the reported length and the bytes that come back. Four items cover the
// combinations of get, set, declared range and declared default. One handler serves both
// directions and counts its calls, so a test can tell an answer made by the automation from one
// made by the driver. Each test describes a request, and the fixture turns it into a property
// header, a data buffer and an IRP.
constexpr GUID kSetA = PROPSETID_CAMCTRL;
constexpr GUID kUnknownSet{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

int gHandlerCalls = 0;
ULONG gSeenOutputLength = 0;

// Stands in for a driver's get and set routine. It notes the output length found in the IRP's
// stack location, and on a get it writes 77 at offset 28, where the test reads it back. A set
// leaves the data alone, and both report 40 bytes.
NTSTATUS handler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    ++gHandlerCalls;
    gSeenOutputLength = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    if (request->Flags & KSPROPERTY_TYPE_GET) {
        LONG v = 77;
        std::memcpy(static_cast<BYTE*>(data) + 28, &v, sizeof(v));
    }
    irp->IoStatus.Information = 40;
    return STATUS_SUCCESS;
}

// Step 1 with bounds 1 to 32. The basic support test finds these three numbers again in the reply.
const KSPROPERTY_STEPPING_LONG kRange{1, 0, {{{1, 32}}}};
const LONG kDefault = 15;
// The range comes first and the default second, so that kDefaultOnly can point at the second entry
// alone.
const KSPROPERTY_MEMBERSLIST kRangeAndDefault[] = {
    {{KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(kRange), 1, 0}, &kRange},
    {{KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &kDefault},
};
const KSPROPERTY_VALUES kValues{{{{KSPROPTYPESETID_General, 3, 0}}}, 2, kRangeAndDefault};
// Shares the default entry with kValues but declares no range, which separates having values from
// having a range.
const KSPROPERTY_VALUES kDefaultOnly{{{{KSPROPTYPESETID_General, 3, 0}}}, 1, &kRangeAndDefault[1]};

// A direction that is switched off gets a null handler, which is how the table says that the item
// cannot be read or written. Both minimum lengths are 40 bytes, so 39 is the largest length that
// is too short.
KSPROPERTY_ITEM makeItem(ULONG id, bool get, bool set, const KSPROPERTY_VALUES* values) {
    KSPROPERTY_ITEM i{};
    i.PropertyId = id;
    i.GetPropertyHandler = get ? handler : nullptr;
    i.SetPropertyHandler = set ? handler : nullptr;
    i.MinProperty = 40;
    i.MinData = 40;
    i.Values = values;
    return i;
}

const KSPROPERTY_ITEM kItems[] = {
    makeItem(1, true, true, &kValues),   // range and default
    makeItem(10, true, false, nullptr),  // get only, nothing declared
    makeItem(17, false, true, nullptr),  // set only
    makeItem(27, false, true, &kDefaultOnly),
};
// The count must match the number of entries in kItems; a new item needs both changed.
const KSPROPERTY_SET kSets[] = {{&kSetA, 4, kItems, 0, nullptr}};
const KSAUTOMATION_TABLE kTable{1, sizeof(KSPROPERTY_ITEM), kSets, 0, 0, nullptr, 0, 0, nullptr, nullptr};

struct Request {
    GUID set;
    ULONG id;
    ULONG flags;
    ULONG propertyLength;
    ULONG dataLength;
};

struct Outcome {
    NTSTATUS status;
    ULONG_PTR information;
    std::vector<BYTE> data;
};

class AutomationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kernel state and the call counter are shared by the whole process, so each test starts
        // by clearing them.
        platform::kernel::reset();
        gHandlerCalls = 0;
    }

    // Runs one request and returns everything the caller would see. The lengths in the request are
    // only claims: the storage behind them is larger, so a short property length can be tested
    // without a short buffer. The data length must stay within the 256 bytes allotted here.
    Outcome run(const Request& r) {
        // Elements of eight bytes keep both buffers aligned for the structures laid over them: 8
        // make 64 bytes of property, 32 make 256 bytes of data.
        std::vector<LONGLONG> property(8, 0), data(32, 0);
        KSPROPERTY header{};
        header.Set = r.set;
        header.Id = r.id;
        header.Flags = r.flags;
        std::memcpy(property.data(), &header, sizeof(header));
        PIRP irp = makeIrp(IRP_MJ_DEVICE_CONTROL, 0, nullptr);
        // The lengths are given twice, here and as arguments, because the handler reads the output
        // length from the stack location.
        auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
        p.InputBufferLength = r.propertyLength;
        p.OutputBufferLength = r.dataLength;
        Outcome o{};
        auto* bytes = reinterpret_cast<BYTE*>(data.data());
        // A data length of zero is passed with a null pointer, the form of a size query.
        o.status = dispatchProperty(&kTable, irp, reinterpret_cast<BYTE*>(property.data()), r.propertyLength,
                                    r.dataLength ? bytes : nullptr, r.dataLength, &o.information);
        IoFreeIrp(irp);
        o.data.assign(bytes, bytes + r.dataLength);
        return o;
    }
};

// Each row breaks one rule and leaves the rest of the request valid. A property of 20 bytes cannot
// hold the 24-byte header, while 32 bytes hold it but miss the item's minimum of 40. The size
// query is the one row with a length in the answer: it fails with an overflow status and reports
// the 40 bytes needed.
TEST_F(AutomationTest, RefusesBeforeTheHandler) {
    struct Case {
        const char* what;
        Request request;
        NTSTATUS status;
        ULONG_PTR information;
    } cases[] = {
        {"unknown set", {kUnknownSet, 1, KSPROPERTY_TYPE_GET, 40, 40}, STATUS_NOT_FOUND, 0},
        {"unknown item", {kSetA, 2, KSPROPERTY_TYPE_GET, 40, 40}, STATUS_NOT_FOUND, 0},
        {"get of a set-only item", {kSetA, 17, KSPROPERTY_TYPE_GET, 40, 40}, STATUS_NOT_SUPPORTED, 0},
        {"set of a get-only item", {kSetA, 10, KSPROPERTY_TYPE_SET, 40, 40}, STATUS_NOT_SUPPORTED, 0},
        {"no request type", {kSetA, 1, 0, 40, 40}, STATUS_INVALID_PARAMETER, 0},
        {"get and set at once",
         {kSetA, 1, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, 40, 40},
         STATUS_INVALID_PARAMETER,
         0},
        {"header cut short", {kSetA, 1, KSPROPERTY_TYPE_GET, 20, 40}, STATUS_BUFFER_TOO_SMALL, 0},
        {"property below MinProperty", {kSetA, 1, KSPROPERTY_TYPE_GET, 32, 40}, STATUS_BUFFER_TOO_SMALL, 0},
        {"data below MinData", {kSetA, 1, KSPROPERTY_TYPE_SET, 40, 39}, STATUS_BUFFER_TOO_SMALL, 0},
        {"size query", {kSetA, 1, KSPROPERTY_TYPE_GET, 40, 0}, STATUS_BUFFER_OVERFLOW, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.request);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.information, c.information);
    }
    // Checked once after the loop, so it covers all ten rows.
    EXPECT_EQ(gHandlerCalls, 0);
}

TEST_F(AutomationTest, PassesValidRequestsToTheHandler) {
    Outcome o = run({kSetA, 1, KSPROPERTY_TYPE_GET, 40, 40});
    EXPECT_EQ(o.status, STATUS_SUCCESS);
    EXPECT_EQ(o.information, 40u);
    EXPECT_EQ(gHandlerCalls, 1);
    // The handler sees the caller's length unchanged.
    EXPECT_EQ(gSeenOutputLength, 40u);
    LONG v;
    std::memcpy(&v, o.data.data() + 28, 4);
    EXPECT_EQ(v, 77);
    // Topology bit is not a request type of its own.
    EXPECT_EQ(run({kSetA, 17, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY, 40, 40}).status,
              STATUS_SUCCESS);
}

// The reply is a 40-byte description, a 16-byte members header and a 16-byte stepped range, 72
// bytes in all. The range starts at 56 with the step, and its bounds follow at 64 and 68.
TEST_F(AutomationTest, BasicSupportFromTheDeclaredRange) {
    Outcome o = run({kSetA, 1, KSPROPERTY_TYPE_BASICSUPPORT, 40, 72});
    ASSERT_EQ(o.status, STATUS_SUCCESS);
    EXPECT_EQ(o.information, 72u);
    KSPROPERTY_DESCRIPTION d;
    std::memcpy(&d, o.data.data(), sizeof(d));
    EXPECT_EQ(d.AccessFlags, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT |
                                 KSPROPERTY_TYPE_DEFAULTVALUES);
    EXPECT_EQ(d.DescriptionSize, 72u);
    // The item declares two member lists, but the default is left out here and reported only to a
    // default values request.
    EXPECT_EQ(d.MembersListCount, 1u);
    EXPECT_EQ(d.PropTypeSet.Set, KSPROPTYPESETID_General);
    KSPROPERTY_MEMBERSHEADER h;
    std::memcpy(&h, o.data.data() + 40, sizeof(h));
    EXPECT_EQ(h.MembersFlags, KSPROPERTY_MEMBER_STEPPEDRANGES);
    LONG step, min, max;
    std::memcpy(&step, o.data.data() + 56, 4);
    std::memcpy(&min, o.data.data() + 64, 4);
    std::memcpy(&max, o.data.data() + 68, 4);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 32);
    EXPECT_EQ(gHandlerCalls, 0);
}

// The answer grows in fixed steps and is never cut inside one: 4 bytes for the access flags, 40
// for the description, 72 with the range. A length of 71 therefore yields 40, and 2 is too small
// for even the first step.
TEST_F(AutomationTest, BasicSupportLengths) {
    struct Case {
        ULONG id;
        ULONG length;
        NTSTATUS status;
        ULONG_PTR information;
    } cases[] = {
        {1, 0, STATUS_BUFFER_OVERFLOW, 72},                                // size query
        {1, 2, STATUS_BUFFER_TOO_SMALL, 0}, {1, 4, STATUS_SUCCESS, 4},     // access flags only
        {1, 40, STATUS_SUCCESS, 40},                                       // description only
        {1, 71, STATUS_SUCCESS, 40},        {10, 72, STATUS_SUCCESS, 40},  // nothing declared
        {27, 72, STATUS_SUCCESS, 40},                                      // a default is no range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.id << " length " << c.length);
        Outcome o = run({kSetA, c.id, KSPROPERTY_TYPE_BASICSUPPORT, 40, c.length});
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.information, c.information);
    }
    // With no set handler and no declared values, the flags hold only get and basic support.
    Outcome access = run({kSetA, 10, KSPROPERTY_TYPE_BASICSUPPORT, 40, 4});
    ULONG flags;
    std::memcpy(&flags, access.data.data(), 4);
    EXPECT_EQ(flags, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT);
}

TEST_F(AutomationTest, DefaultValuesFromTheDeclaredDefault) {
    Outcome o = run({kSetA, 1, KSPROPERTY_TYPE_DEFAULTVALUES, 40, 64});
    ASSERT_EQ(o.status, STATUS_SUCCESS);
    // 40 bytes of description, 16 of members header and 4 for the value make 60, so the value is
    // at offset 56.
    EXPECT_EQ(o.information, 60u);
    LONG v;
    std::memcpy(&v, o.data.data() + 56, 4);
    EXPECT_EQ(v, 15);
    // Having a get handler does not help: the default comes from the declared values, and item 10
    // has none.
    EXPECT_EQ(run({kSetA, 10, KSPROPERTY_TYPE_DEFAULTVALUES, 40, 64}).status, STATUS_NOT_SUPPORTED);
}

}  // namespace
}  // namespace platform::ks
