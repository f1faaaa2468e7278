// Device glue: filter publication, restart after stop, and allocation failures at device add.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "driver/media/pool_alloc.h"

namespace driver::core::testing {
namespace {

// Checks what the driver publishes to its clients and how it comes through a stop, a restart and a
// failed add, on a simulated bus and camera. The fixture tests find a started device when their
// body begins and reach it through a filter handle. The last test builds its own bus, camera and
// PnP manager instead, because there the add itself has to fail.
class KsDeviceTest : public DriverFixture {};

TEST_F(KsDeviceTest, PublishesOneCaptureFilterInBothCategories) {
    for (const GUID& category : {KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE}) {
        auto filters = KsEnumerateFilters(category);
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0].friendlyName, u"Kovrid Camera");
        EXPECT_NE(filters[0].path.find("GLOBAL"), std::string::npos);
    }
    HANDLE filter = OpenFilter();
    ULONG types = 0, necessary = 0;
    ASSERT_EQ(KsGetPinTypeCount(filter, &types), STATUS_SUCCESS);
    EXPECT_EQ(types, 1u);
    ASSERT_EQ(KsGetPinNecessaryInstances(filter, 0, &necessary), STATUS_SUCCESS);
    EXPECT_EQ(necessary, 1u);
    std::vector<BYTE> ranges;
    ASSERT_EQ(KsGetPinDataRanges(filter, 0, &ranges), STATUS_SUCCESS);
    KSMULTIPLE_ITEM list;
    // The returned bytes begin with this header and the ranges follow it; copying it out avoids
    // reading the struct through a byte pointer.
    std::memcpy(&list, ranges.data(), sizeof(list));
    EXPECT_EQ(list.Count, 15u);
    // The still-image events are declared, never raised.
    const KSFILTER_DESCRIPTOR* d = CaptureFilterDescriptor();
    ASSERT_EQ(d->AutomationTable->EventSetsCount, 1u);
    EXPECT_EQ(d->AutomationTable->EventSets[0].EventsCount, 6u);
    // The camera's five sets and the driver's diagnostic set.
    ASSERT_EQ(d->AutomationTable->PropertySetsCount, 6u);
    EXPECT_EQ(*d->AutomationTable->PropertySets[5].Set, PROPSETID_KVDIAG);
    EXPECT_EQ(d->Version, KSFILTER_DESCRIPTOR_VERSION);
}

TEST_F(KsDeviceTest, StopsAndStartsAgainAndStreams) {
    ASSERT_EQ(pnp_.stopDevice(device_), STATUS_SUCCESS);
    // Stop clears the active context, so a pointer fetched before it must not be used after the
    // restart.
    EXPECT_EQ(ActiveDeviceContext(), nullptr);
    ASSERT_EQ(pnp_.startDevice(device_), STATUS_SUCCESS);
    HANDLE filter = OpenFilter();
    HANDLE pin = nullptr;
    ASSERT_EQ(CreatePin(filter, Intersect(filter, 9), &pin), STATUS_SUCCESS);
    EXPECT_EQ(Capture(pin, 2, 115200).size(), 2u);
}

TEST(KsDeviceAdd, AllocationFailuresAreReportedAndLeaveNothingBehind) {
    // Device-pool allocations of an add: the context, (the camera state, made on first use and
    // retried later,) the transport and the pair.
    for (ULONG nth : {1u, 3u, 4u}) {
        SCOPED_TRACE(nth);
        platform::kernel::reset();
        // Taken before the inner scope opens, so the leak check spans everything from driver load
        // to unload.
        const auto mark = platform::kernel::PoolStats::mark();
        {
            platform::usb::HostController bus;
            platform::camera::SimulatedCamera camera;
            bus.attach(&camera);
            platform::ks::PnpManager pnp;
            ASSERT_EQ(pnp.loadDriver(TestDriverEntry, u"kovrid"), STATUS_SUCCESS);
            // Armed after the load, so that the count starts with the add. With nth = 3 two tagged
            // allocations succeed first, and they too must be freed by the leak check.
            platform::kernel::PoolStats::failNth(nth, kDevicePoolTag);
            PKSDEVICE device = nullptr;
            EXPECT_EQ(pnp.addDevice(bus.physicalDeviceObject(), u"Kovrid Camera", &device),
                      STATUS_INSUFFICIENT_RESOURCES);
            // Lifted before the unload, which must run without injected failures.
            platform::kernel::PoolStats::clearFailures();
            EXPECT_EQ(pnp.unloadDriver(), STATUS_SUCCESS);
        }
        auto leaks = platform::kernel::PoolStats::leaksSince(mark);
        EXPECT_TRUE(leaks.empty()) << platform::kernel::PoolStats::describe(leaks);
    }
}

}  // namespace
}  // namespace driver::core::testing
