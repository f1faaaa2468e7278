// Effect settings in the registry store: values, restore rules, save, defaults, and survival of a
// device stop/start and of a restart of the program.
#include "driver/core/settings_persistence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "driver/effects/webcam_module.h"
#include "driver/media/effect_properties.h"
#include "driver/media/pool_alloc.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object.h"
#include "platform/kernel/registry.h"
#include "platform/usb/host_controller.h"

namespace driver::core {
namespace {

namespace sel = platform::camera::selector;

// A module with the four persisted effects: stores what its ranges accept and logs every SetProperty.
class SettingsModule final : public CVideoComponent {
  public:
    // One SetProperty attempt that reached Store: the effect's id and the raw bytes as they were
    // passed in.
    struct Call {
        uint32_t id;
        std::vector<uint8_t> bytes;
    };
    // The base class sees the call first, and any answer other than done is returned at once, with
    // nothing stored or logged. After that the id picks the record, its defaults and its range
    // check, and Store does the work. An unknown id gives kResultNotHandled.
    ComponentResult SetProperty(uint32_t id, void* data) override {
        if (const ComponentResult base = CVideoComponent::SetProperty(id, data); base != kResultDone) {
            return base;
        }
        ComponentResult result = kResultNotHandled;
        switch (id) {
            case kIdZoom:
                result = Store(zoom, kZoomDefaults, data, &CheckZoomSettings);
                break;
            case kIdEnhancement:
                result = Store(enhancement, kEnhancementDefaults, data, &CheckEnhancementSettings);
                break;
            case kIdRoomSecurity:
                result = Store(security, kRoomSecurityDefaults, data, &CheckRoomSecuritySettings);
                break;
            case kIdLogo:
                result = Store(logo, kLogoDefaults, data, &CheckLogoSettings);
                break;
            default:
                break;
        }
        return result;
    }
    // Copies out the whole record, so `data` must have room for the type that belongs to the id.
    // Reads are not logged.
    ComponentResult GetProperty(uint32_t id, void* data) override {
        switch (id) {
            case kIdZoom:
                std::memcpy(data, &zoom, sizeof zoom);
                return kResultDone;
            case kIdEnhancement:
                std::memcpy(data, &enhancement, sizeof enhancement);
                return kResultDone;
            case kIdRoomSecurity:
                std::memcpy(data, &security, sizeof security);
                return kResultDone;
            case kIdLogo:
                std::memcpy(data, &logo, sizeof logo);
                return kResultDone;
            default:
                return kResultNotHandled;
        }
    }
    ComponentResult GetCapabilities(uint32_t id, void* data) override {
        if (id != kIdCapabilities) return kResultNotHandled;
        std::memcpy(data, &caps, sizeof caps);
        return kResultDone;
    }
    // Defaults have ids of their own, separate from those of the settings, and come from the same
    // constants that Store passes to the range checks.
    ComponentResult GetDefaults(uint32_t id, void* data) override {
        switch (id) {
            case kIdZoomDefaults:
                std::memcpy(data, &kZoomDefaults, sizeof kZoomDefaults);
                return kResultDone;
            case kIdEnhancementDefaults:
                std::memcpy(data, &kEnhancementDefaults, sizeof kEnhancementDefaults);
                return kResultDone;
            case kIdRoomSecurityDefaults:
                std::memcpy(data, &kRoomSecurityDefaults, sizeof kRoomSecurityDefaults);
                return kResultDone;
            case kIdLogoDefaults:
                std::memcpy(data, &kLogoDefaults, sizeof kLogoDefaults);
                return kResultDone;
            default:
                return kResultNotHandled;
        }
    }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "test", "-", 1, 0); }

    // Shared by the four effects. The call is logged before the check, so `calls` also shows
    // refused records. A refused record leaves `target` as it was, and the tests of damaged values
    // depend on that.
    template <class Record, class Defaults, class Check>
    ComponentResult Store(Record& target, const Defaults& defaults, void* data, Check check) {
        Record r;
        // Copied into a typed local first, so the check never works on the caller's untyped
        // memory.
        std::memcpy(&r, data, sizeof r);
        calls.push_back({id_of(target), std::vector<uint8_t>(static_cast<uint8_t*>(data),
                                                             static_cast<uint8_t*>(data) + sizeof r)});
        if (check(r, defaults) != kResultDone) return kResultBadArgument;
        target = r;
        return kResultDone;
    }
    // The overloads map a record type to its id, which lets Store log the id without another
    // parameter. The argument only selects the overload. A further effect needs one here as well
    // as a case in the switches.
    uint32_t id_of(const ZoomSettings&) const { return kIdZoom; }
    uint32_t id_of(const EnhancementSettings&) const { return kIdEnhancement; }
    uint32_t id_of(const RoomSecuritySettings&) const { return kIdRoomSecurity; }
    uint32_t id_of(const LogoSettings&) const { return kIdLogo; }

    // Starts with every feature in the mask; tests zero single entries to play a module that lacks
    // an effect.
    EffectCapabilities caps = kFeatureMask;
    // Matches the zoom defaults, while the three records below start as zeros. Enhancement
    // defaults, for instance, are {1, 50, ...}, so applied defaults can be told from untouched
    // memory.
    ZoomSettings zoom{0, 1.0f, 0, 0, 0};
    EnhancementSettings enhancement{};
    RoomSecuritySettings security{};
    LogoSettings logo{};
    // In call order, which the restore test compares.
    std::vector<Call> calls;
};

// The factory handed to InitCameraState. The model number has no influence on this module.
CVideoComponent* MakeModule(int32_t) {
    return PoolNew<SettingsModule>();
}

constexpr char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\kovrid";

// Raw bytes of a record, so a comparison covers every field at once, reserved ones included.
// Floats are compared by bit pattern, which makes 0.0f and -0.0f different.
template <class T>
std::vector<uint8_t> Bytes(const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return {p, p + sizeof record};
}

// Runs the settings code against a simulated registry, bus and camera. The registry is backed by a
// directory on disk, and StartDevice and StopDevice create and free the camera state around it, so
// a test can end the device's life and check what a new one finds in the store.
class SettingsPersistenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::reset();
        // The directory carries the test's name, so tests don't see each other's stored values.
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("settings_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Files left by an interrupted run would otherwise be restored as settings. This has to
        // come before the store is pointed at the directory.
        std::filesystem::remove_all(dir_);
        platform::kernel::setStateDirectory(dir_.string());
        // The string only points at the literal, and the camera state is given the address of
        // path_, so path_ has to live as long as the state does.
        RtlInitUnicodeString(&path_, kServiceKey);
        bus_ = std::make_unique<platform::usb::HostController>();
        bus_->attach(&camera_);
        StartDevice();
    }
    void TearDown() override {
        // The control device is detached first, as it was given pointers to the bus device,
        // values_ and the camera state, all about to go away or be freed.
        AttachControlDevice(nullptr, nullptr, nullptr);
        FreeCameraState();
        bus_.reset();
        std::filesystem::remove_all(dir_);
    }
    // Device start as the device glue does it: camera state, module, settings restored.
    void StartDevice() {
        // The state comes from a global getter, so state_ must be refreshed after each stop; the
        // old pointer is dead once FreeCameraState has run.
        state_ = GetCameraState();
        ASSERT_NE(state_, nullptr);
        // Takes the module factory and the restore routine as callbacks, which is how one test can
        // swap in the effects module.
        InitCameraState(state_, &path_, nullptr, &MakeModule, &RestoreEffectSettings);
        AttachControlDevice(bus_->physicalDeviceObject(), &values_, state_);
    }
    // Frees the camera state only. The bus, the camera and the registry directory stay, as they
    // would for a device that is stopped and started again.
    void StopDevice() { FreeCameraState(); }
    // The cast is unchecked and valid only while MakeModule built the module. Call it again after
    // a restart instead of keeping the reference, because each start makes a new module.
    SettingsModule& module() { return *static_cast<SettingsModule*>(state_->module); }

    // Writes a value directly, without WriteEffectSetting, so a test can store a type or size that
    // the driver itself would not write. ZwCreateKey opens the key if it exists and creates it
    // otherwise.
    void WriteRaw(const char16_t* name, ULONG type, const void* data, ULONG size) {
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &path_, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        HANDLE key = nullptr;
        ASSERT_EQ(ZwCreateKey(&key, KEY_WRITE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr),
                  STATUS_SUCCESS);
        UNICODE_STRING value;
        RtlInitUnicodeString(&value, name);
        ASSERT_EQ(ZwSetValueKey(key, &value, 0, type, const_cast<void*>(data), size), STATUS_SUCCESS);
        ZwClose(key);
    }
    // Correct type and size, but the contents are not checked, so out-of-range records can be
    // planted too.
    template <class T>
    void WriteRecord(const char16_t* name, const T& record) {
        WriteRaw(name, REG_BINARY, &record, sizeof record);
    }

    std::filesystem::path dir_;
    UNICODE_STRING path_{};
    // Declared before bus_, which has it attached; TearDown also resets the bus while the camera
    // still exists.
    platform::camera::SimulatedCamera camera_;
    std::unique_ptr<platform::usb::HostController> bus_;
    // Borrowed from the driver's global state and replaced at every start.
    CameraState* state_ = nullptr;
    CameraValues values_{};
};

TEST_F(SettingsPersistenceTest, ValueIsReadOnlyWithItsTypeAndSize) {
    // Five 4-byte fields make 20 bytes, the size the cases below miss by one in each direction.
    const ZoomSettings zoom{2, 3.0f, 10.0f, -10.0f, 0x1234};
    ZoomSettings out{};
    EXPECT_EQ(ReadEffectSetting(state_, &path_, kZoomValueName, &out, sizeof out), 1);  // no key yet
    EXPECT_EQ(WriteEffectSetting(state_, &path_, kZoomValueName, &zoom, sizeof zoom), 0);
    EXPECT_EQ(ReadEffectSetting(state_, &path_, kZoomValueName, &out, sizeof out), 0);
    EXPECT_EQ(Bytes(out), Bytes(zoom));
    EXPECT_EQ(ReadEffectSetting(state_, &path_, kLogoValueName, &out, sizeof out), 1);  // no value

    struct Case {
        ULONG type;
        ULONG size;
    };
    // Longer than the largest size written below, so no case reads past its end.
    const uint8_t junk[40] = {1, 2, 3};
    // One byte short, one byte long, the right size with the wrong type, and empty: each counts as
    // no value.
    for (const Case& c :
         {Case{REG_BINARY, 19}, Case{REG_BINARY, 21}, Case{REG_DWORD, 20}, Case{REG_BINARY, 0}}) {
        WriteRaw(kZoomValueName, c.type, junk, c.size);
        // The sevens are markers. A rejected value must leave the caller's record alone, because
        // the caller may already hold defaults in it.
        ZoomSettings untouched{7, 7.0f, 7, 7, 7};
        EXPECT_EQ(ReadEffectSetting(state_, &path_, kZoomValueName, &untouched, sizeof untouched), 1)
            << c.size;
        EXPECT_EQ(untouched.mode, 7);
    }

    // Without a registry path (after a device stop) nothing is read or written.
    UNICODE_STRING empty{};
    // An empty string and a null pointer are both accepted as "no path" and answer 1 without
    // touching the registry.
    EXPECT_EQ(WriteEffectSetting(state_, &empty, kZoomValueName, &zoom, sizeof zoom), 1);
    EXPECT_EQ(ReadEffectSetting(state_, nullptr, kZoomValueName, &out, sizeof out), 1);
    // A key that cannot be created is a failed write.
    UNICODE_STRING bad;
    // The doubled backslash leaves an empty key name in the middle of the path, which makes
    // creation fail.
    RtlInitUnicodeString(&bad, u"\\Registry\\Machine\\\\broken");
    EXPECT_EQ(WriteEffectSetting(state_, &bad, kZoomValueName, &zoom, sizeof zoom), 1);
}

// Stores records with every field in use and checks which ones a restore resets. Room security and
// logo come back switched off, zoom loses its two offsets and the low byte of its last field
// (0x12345678 becomes 0x12345600), and enhancement loses its third and fifth fields. The rest is
// kept as stored.
TEST_F(SettingsPersistenceTest, RestoreChangesWhatTheRulesSay) {
    WriteRecord(kRoomSecurityValueName, RoomSecuritySettings{1, 70, 3, 2000, 2});
    WriteRecord(kZoomValueName, ZoomSettings{2, 3.5f, 20.0f, -30.0f, 0x12345678});
    EnhancementSettings enhancement{1, 80, 2, 1, 1, {9, 9}};
    WriteRecord(kEnhancementValueName, enhancement);
    WriteRecord(kLogoValueName, LogoSettings{1, 0, 40, 60, 50, 0, 0, 1000});
    // Removes what the device start logged, so the indexes below count from this restore.
    module().calls.clear();

    EXPECT_EQ(RestoreEffectSettings(state_), 0);
    EXPECT_EQ(Bytes(module().security), Bytes(RoomSecuritySettings{0, 70, 3, 2000, 2}));
    EXPECT_EQ(Bytes(module().zoom), Bytes(ZoomSettings{2, 3.5f, 0.0f, 0.0f, 0x12345600}));
    EXPECT_EQ(Bytes(module().enhancement), Bytes(EnhancementSettings{1, 80, 0, 1, 0, {9, 9}}));
    EXPECT_EQ(Bytes(module().logo), Bytes(LogoSettings{0, 0, 40, 60, 50, 0, 0, 1000}));

    // Order: room security, zoom, enhancement, logo; each its defaults first.
    std::vector<uint32_t> ids;
    for (const auto& call : module().calls) ids.push_back(call.id);
    // Every id appears twice: the even entries are the defaults and the odd ones the stored
    // records.
    EXPECT_EQ(ids, (std::vector<uint32_t>{kIdRoomSecurity, kIdRoomSecurity, kIdZoom, kIdZoom, kIdEnhancement,
                                          kIdEnhancement, kIdLogo, kIdLogo}));
    EXPECT_EQ(module().calls[0].bytes, Bytes(RoomSecuritySettings{0, 50, 1, 0, 0}));
    EXPECT_EQ(module().calls[2].bytes, Bytes(ZoomSettings{0, 1.0f, 0, 0, 0}));
    EXPECT_EQ(module().calls[4].bytes, Bytes(EnhancementSettings{1, 50, 0, 0, 0, {0, 0}}));
    EXPECT_EQ(module().calls[6].bytes, Bytes(LogoSettings{0, 0, 5, 5, 100, 0, 0, 0}));
}

// These records have the right type and size, so they pass the read and are refused only by the
// module's range checks. Since the defaults were applied just before, they are what remains.
TEST_F(SettingsPersistenceTest, DamagedStoredRecordsLeaveDefaults) {
    // A NaN fails every ordered comparison, so a check written only as "too small or too large"
    // would let it through.
    WriteRecord(kZoomValueName, ZoomSettings{2, std::nanf(""), 0, 0, 0});
    WriteRecord(kEnhancementValueName, EnhancementSettings{1, 101, 0, 0, 0, {}});
    WriteRecord(kRoomSecurityValueName, RoomSecuritySettings{1, -5, 0, 0, 0});
    WriteRecord(kLogoValueName, LogoSettings{1, 0, 500, 0, 100, 0, 0, 0});
    // A refused record doesn't fail the restore, which still answers 0 and goes on with the other
    // effects.
    EXPECT_EQ(RestoreEffectSettings(state_), 0);
    EXPECT_EQ(Bytes(module().zoom), Bytes(ZoomSettings{0, 1.0f, 0, 0, 0}));
    EXPECT_EQ(Bytes(module().enhancement), Bytes(EnhancementSettings{1, 50, 0, 0, 0, {}}));
    EXPECT_EQ(Bytes(module().security), Bytes(RoomSecuritySettings{0, 50, 1, 0, 0}));
    EXPECT_EQ(Bytes(module().logo), Bytes(LogoSettings{0, 0, 5, 5, 100, 0, 0, 0}));
}

TEST_F(SettingsPersistenceTest, OnlyEffectsTheModuleHasAreRestored) {
    WriteRecord(kZoomValueName, ZoomSettings{2, 2.0f, 0, 0, 0});
    // Entry 0 stands for zoom here. Without it neither the defaults nor the stored record are
    // sent, so no zoom call may appear in the log.
    module().caps.features[0] = 0;
    module().calls.clear();
    EXPECT_EQ(RestoreEffectSettings(state_), 0);
    for (const auto& call : module().calls) EXPECT_NE(call.id, kIdZoom);
    EXPECT_EQ(module().zoom.mode, 0);
    // Takes the module away to reach the no-module answers, which differ: 1 from the outer
    // function and an NTSTATUS from the locked one.
    CVideoComponent* saved = state_->module;
    state_->module = nullptr;
    EXPECT_EQ(RestoreEffectSettings(state_), 1);
    EXPECT_EQ(RestoreEffectSettingsLocked(state_), STATUS_UNSUCCESSFUL);
    // Put back so that tear-down frees the state with its module in place.
    state_->module = saved;
}

TEST_F(SettingsPersistenceTest, SaveWritesTheFourRecordsAndTheCameraSettings) {
    // Assigned directly, without SetProperty, so no range check or log entry is involved.
    module().zoom = {2, 4.0f, 5.0f, 6.0f, 0x77};
    module().enhancement = {1, 30, 1, 1, 1, {2, 3}};
    module().security = {1, 10, 2, 300, 1};
    module().logo = {1, 0, 10, 20, 30, 0, 0, 5};
    // Changes the camera's current value, so the saved copy checked below can only be 99 if the
    // camera really carried out its own save.
    camera_.registers().values().brightness = 99;
    bus_->clearControlLog();
    EXPECT_EQ(SaveEffectSettings(*GetControlContext()), STATUS_SUCCESS);
    const auto log = bus_->controlLog();
    // The save may send exactly one request; the effect records go to the registry alone.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].setup.bRequest, 5);
    EXPECT_EQ(log[0].setup.wValue, sel::kSaveUserSettings);
    EXPECT_EQ(camera_.registers().userSettings().brightness, 99);

    ZoomSettings zoom{};
    EXPECT_EQ(ReadEffectSetting(state_, &path_, kZoomValueName, &zoom, sizeof zoom), 0);
    // The records are stored unfiltered: offsets of 5 and 6 and the 0x77 are all still there.
    // Resetting fields is the job of the restore, not of the save.
    EXPECT_EQ(Bytes(zoom), Bytes(module().zoom));
    EnhancementSettings enhancement{};
    EXPECT_EQ(ReadEffectSetting(state_, &path_, kEnhancementValueName, &enhancement, sizeof enhancement), 0);
    EXPECT_EQ(Bytes(enhancement), Bytes(module().enhancement));
    RoomSecuritySettings security{};
    EXPECT_EQ(ReadEffectSetting(state_, &path_, kRoomSecurityValueName, &security, sizeof security), 0);
    EXPECT_EQ(Bytes(security), Bytes(module().security));
    LogoSettings logo{};
    EXPECT_EQ(ReadEffectSetting(state_, &path_, kLogoValueName, &logo, sizeof logo), 0);
    EXPECT_EQ(Bytes(logo), Bytes(module().logo));
}

TEST_F(SettingsPersistenceTest, FailedWriteIsReportedAsFailure) {
    UNICODE_STRING bad;
    RtlInitUnicodeString(&bad, u"\\Registry\\Machine\\\\broken");
    // `bad` is local, so the pointer must be set back before the test ends. Only the registry path
    // is broken here; the camera would accept its save.
    state_->registryPath = &bad;
    EXPECT_EQ(SaveEffectSettings(*GetControlContext()), STATUS_UNSUCCESSFUL);
    state_->registryPath = &path_;
    // A camera that refuses its own save is the result too.
    bus_->injectControlFault(platform::usb::ControlFault::Stall, {5, sel::kSaveUserSettings, -1}, 1);
    EXPECT_EQ(SaveEffectSettings(*GetControlContext()), STATUS_UNSUCCESSFUL);
    // The stall was injected for one request, so the same save now succeeds and shows that the
    // failure left nothing behind.
    EXPECT_EQ(SaveEffectSettings(*GetControlContext()), STATUS_SUCCESS);
}

TEST_F(SettingsPersistenceTest, SettingsSurviveDeviceStopStartAndProgramRestart) {
    // All three records hold zeros in the fields a restore resets, so they must come back byte for
    // byte.
    const ZoomSettings zoom{2, 2.5f, 0, 0, 0};
    const EnhancementSettings enhancement{1, 90, 0, 1, 0, {}};
    const LogoSettings logo{0, 0, 30, 70, 60, 0, 0, 0};
    // Goes through SetProperty, so the values are known to pass the range checks. The const_cast
    // is harmless because Store only copies from the pointer.
    ASSERT_EQ(module().SetProperty(kIdZoom, const_cast<ZoomSettings*>(&zoom)), kResultDone);
    ASSERT_EQ(module().SetProperty(kIdEnhancement, const_cast<EnhancementSettings*>(&enhancement)),
              kResultDone);
    ASSERT_EQ(module().SetProperty(kIdLogo, const_cast<LogoSettings*>(&logo)), kResultDone);
    ASSERT_EQ(SaveEffectSettings(*GetControlContext()), STATUS_SUCCESS);

    // Calls module() anew each time, since every start replaces the module.
    auto expectRestored = [&] {
        EXPECT_EQ(Bytes(module().zoom), Bytes(zoom));
        EXPECT_EQ(Bytes(module().enhancement), Bytes(enhancement));
        EXPECT_EQ(Bytes(module().logo), Bytes(logo));
    };
    StopDevice();
    StartDevice();
    expectRestored();

    // A new process: the store is read back from disk.
    StopDevice();
    platform::kernel::setStateDirectory(dir_.string());
    StartDevice();
    expectRestored();
}

// Same factory signature as MakeModule, but builds the real effects module and passes the model
// on.
CVideoComponent* MakeEffectsModule(int32_t model) {
    return CreateWebcamModule(model);
}

TEST_F(SettingsPersistenceTest, EffectsModuleSettingsSurviveARestartOfTheProgram) {
    // The fixture already started a device with SettingsModule; it has to go before a state with
    // the other module is set up.
    StopDevice();
    state_ = GetCameraState();
    InitCameraState(state_, &path_, nullptr, &MakeEffectsModule, &RestoreEffectSettings);
    AttachControlDevice(bus_->physicalDeviceObject(), &values_, state_);
    // Held as the base type, because module() would cast it to a class it isn't.
    CVideoComponent* module = state_->module;
    ASSERT_NE(module, nullptr);
    // Unlike the previous test, these values include fields a restore resets, so the result
    // differs from what was saved.
    ZoomSettings zoom{2, 2.0f, 10.0f, -5.0f, 0x301};
    EnhancementSettings enhancement{1, 70, 1, 1, 1, {}};
    LogoSettings logo{1, 0, 20, 30, 40, 0, 0, 250};
    ASSERT_EQ(module->SetProperty(kIdZoom, &zoom), kResultDone);
    ASSERT_EQ(module->SetProperty(kIdEnhancement, &enhancement), kResultDone);
    (void)module->SetProperty(kIdLogo, &logo);
    ASSERT_EQ(SaveEffectSettings(*GetControlContext()), STATUS_SUCCESS);

    // `module` is not used past this point, as the stop frees the state it came from; the reads
    // below go through state_->module.
    StopDevice();
    platform::kernel::setStateDirectory(dir_.string());
    state_ = GetCameraState();
    InitCameraState(state_, &path_, nullptr, &MakeEffectsModule, &RestoreEffectSettings);
    AttachControlDevice(bus_->physicalDeviceObject(), &values_, state_);
    ZoomSettings zoomBack{};
    ASSERT_EQ(state_->module->GetProperty(kIdZoom, &zoomBack), kResultDone);
    // Mode and factor survive, the offsets 10 and -5 become 0, and 0x301 loses its low byte and
    // becomes 0x300.
    EXPECT_EQ(Bytes(zoomBack), Bytes(ZoomSettings{2, 2.0f, 0.0f, 0.0f, 0x300}));
    EnhancementSettings enhancementBack{};
    ASSERT_EQ(state_->module->GetProperty(kIdEnhancement, &enhancementBack), kResultDone);
    // The third and fifth fields drop from 1 to 0, while the switch, the level 70 and the fourth
    // field stay.
    EXPECT_EQ(Bytes(enhancementBack), Bytes(EnhancementSettings{1, 70, 0, 1, 0, {}}));
    LogoSettings logoBack{};
    ASSERT_EQ(state_->module->GetProperty(kIdLogo, &logoBack), kResultDone);
    // The logo comes back switched off but keeps its position and the 250.
    EXPECT_EQ(Bytes(logoBack), Bytes(LogoSettings{0, 0, 20, 30, 40, 0, 0, 250}));
}

TEST_F(SettingsPersistenceTest, RestoreDefaultsAppliesThemAndAnswersFailure) {
    module().zoom = {2, 4.0f, 5.0f, 6.0f, 0x77};
    module().security = {1, 10, 2, 300, 1};
    module().caps.features[3] = 0;  // all four are applied whatever the capabilities
    bus_->clearControlLog();
    // The call reports failure although the defaults do reach the module, as the next checks show.
    // A caller can't take this status to mean that nothing changed.
    EXPECT_EQ(RestoreDefaultSettings(*GetControlContext()), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Bytes(module().zoom), Bytes(ZoomSettings{0, 1.0f, 0, 0, 0}));
    EXPECT_EQ(Bytes(module().security), Bytes(RoomSecuritySettings{0, 50, 1, 0, 0}));
    EXPECT_EQ(Bytes(module().enhancement), Bytes(EnhancementSettings{1, 50, 0, 0, 0, {}}));
    const auto log = bus_->controlLog();
    ASSERT_EQ(log.size(), 6u);  // factory settings, then the five capability queries
    // The reset goes out ahead of the queries, so what they read is the state after it.
    EXPECT_EQ(log[0].setup.wValue, sel::kFactoryReset);
    EXPECT_EQ(log[1].setup.wValue, sel::kFullAutomatic);
}

}  // namespace
}  // namespace driver::core
