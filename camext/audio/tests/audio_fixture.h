// The Audio page's world for its tests: a sandboxed registry with the camera's audio interface key, the
// machine's mixer devices, an audio capture device whose source is a synthetic tone or a WAV file, and
// the real level meter registered through the real registration tool on first use.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "camext/audio/audio_page.h"
#include "camext/tests/page_fixture.h"
#include "camext/tests/run_regsvr32.h"
#include "platform/audio/mmsystem.h"
#include "platform/base/utf16.h"
#include "platform/dshow/audio_capture.h"
#include "platform/dshow/audio_sink.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/guids.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/sandbox.h"

namespace kvtest {

inline const std::string kPagesModule =
    std::filesystem::path(KV_GAINMETER_MODULE).parent_path().string() + "/Oplix.so";
inline constexpr char kDescription[] = "USB Audio Device";

inline void PutInterfaceKey(const char* instance, const char* description) {
    using namespace platform::win32;
    HKEY k = nullptr;
    const std::string path =
        std::string("System\\CurrentControlSet\\Enum\\USB\\VID_FFF0&PID_0001&MI_01\\") + instance;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, "DeviceDesc", 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                   static_cast<DWORD>(std::strlen(description) + 1));
    RegCloseKey(k);
}

class AudioPageTest : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        platform::com::registerBuiltinClass(camext::CLSID_AudioPage,
                                            CreateBuiltin<camext::CAudioPage::CreateInstance>);
        namespace ds = platform::dshow;
        ds::InstallMediaClasses();
        ds::resetCatalogue();
        ds::setAlsaCaptureListed(false);
        ds::setAudioSinkFactory([] { return std::make_unique<ds::NullAudioSink>(); });
        camext::CAudioPage::SetPagesModulePath(kPagesModule);
        camext::CAudioPage::SetRegistrationTool([this](const std::vector<std::string>& args) {
            ++toolRuns;
            return RunRegsvr32(args);
        });
        filter_.control[22] = 1;  // the simulated camera's product id
        filter_.control[32] = 1;  // the mixer line only
        PutInterfaceKey("0000", kDescription);
        // The meter registered beforehand: the worker's wait is no place for a slow tool.
        ASSERT_EQ(RunRegsvr32({"/s", KV_GAINMETER_MODULE}), 0);
        setMixers({{u"USB Audio Device"}, {u"Sound Mixer"}});
    }
    void TearDown() override {
        PageTest::TearDown();
        camext::CAudioPage::SetRegistrationTool(nullptr);
        camext::CAudioPage::SetPagesModulePath("");
        platform::dshow::setAudioSinkFactory(nullptr);
        platform::dshow::resetCatalogue();
        platform::dshow::setAlsaCaptureListed(true);
        setMixers({{u"Sound Mixer"}});
    }
    static void setMixers(std::vector<platform::audio::MixerDeviceSetup> devices) {
        platform::audio::setMixerDevices(devices.data(), devices.size());
    }
    // The camera's microphone in the audio capture category.
    static void addMicrophone(const std::string& source, const char16_t* name = u"Orvane USB Microphone") {
        platform::dshow::addCategoryDevice(platform::dshow::CLSID_AudioInputDeviceCategory,
                                           {name, platform::dshow::CLSID_AudioCaptureSource, source});
    }
    // The recording line of mixer device 0 as another program sees it.
    static DWORD control(DWORD id) {
        using namespace platform::audio;
        DWORD value = 0;
        MIXERCONTROLDETAILS d{sizeof d, id, 1, {}, sizeof value, &value};
        EXPECT_EQ(mixerGetControlDetailsW(nullptr, &d, MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_VALUE),
                  0u);
        return value;
    }
    static void setControl(DWORD id, DWORD value) {
        using namespace platform::audio;
        MIXERCONTROLDETAILS d{sizeof d, id, 1, {}, sizeof value, &value};
        EXPECT_EQ(mixerSetControlDetails(nullptr, &d, MIXER_OBJECTF_MIXER | MIXER_SETCONTROLDETAILSF_VALUE),
                  0u);
    }
    static constexpr DWORD kVolume = 3, kMute = 4;  // the recording line's controls
    std::string text(int id) const {
        char buffer[256] = {};
        platform::user::GetWindowTextA(item(id), buffer, sizeof buffer);
        return buffer;
    }
    // Moves the virtual clock by polls until `done` holds, letting the capture stream run between them.
    template <class F>
    bool pollUntil(F done) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > guard) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            platform::user::advanceTime(100);
        }
        return true;
    }

    Sandbox sandbox_;
    std::atomic<int> toolRuns{0};
};

}  // namespace kvtest
