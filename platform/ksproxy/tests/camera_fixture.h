// The driver module with the simulated camera on the simulated bus, loaded as the capture host loads it,
// and COM initialised on the test thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "platform/camera/camera_descriptors.h"
#include "platform/camera/simulated_camera.h"
#include "platform/com/runtime.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"
#include "platform/usb/host_controller.h"

namespace kvtest {

class CameraFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::reset();
        platform::kernel::setClockMode(platform::kernel::ClockMode::Automatic);
        bus_ = std::make_unique<platform::usb::HostController>();
        platform::camera::SimulatedCamera::Options options;
        options.vendorId = 0xFFF0;
        options.productId = 0x0001;
        camera_ = std::make_unique<platform::camera::SimulatedCamera>(options);
        bus_->attach(camera_.get());
        ASSERT_EQ(pnp_.loadDriverModule(KV_KOVRID_MODULE, u"kovrid"), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.addDevice(bus_->physicalDeviceObject(), u"Kovrid Camera", &device_), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.startDevice(device_), STATUS_SUCCESS);
        // The camera's button reaches the filters of its device, as on the capture host.
        bus_->setInterruptListener([device = device_](uint8_t endpoint, std::span<const uint8_t> data) {
            if (platform::camera::IsStillButtonReport(endpoint, data.data(), data.size()))
                platform::ks::KsRaiseStillButton(device);
        });
        ASSERT_EQ(platform::ks::KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path_), STATUS_SUCCESS);
        ASSERT_EQ(platform::com::CoInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        platform::com::CoFreeUnusedLibraries();
        platform::com::CoUninitialize();
        EXPECT_EQ(pnp_.unloadDriver(), STATUS_SUCCESS);
        bus_.reset();
        camera_.reset();
    }

    std::unique_ptr<platform::usb::HostController> bus_;
    std::unique_ptr<platform::camera::SimulatedCamera> camera_;
    platform::ks::PnpManager pnp_;
    PKSDEVICE device_ = nullptr;
    std::string path_;  // the capture filter
};

}  // namespace kvtest
