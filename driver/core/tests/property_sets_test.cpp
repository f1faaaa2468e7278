// Property sets through the user-mode side: values, ranges, basic support, failure codes and the
// camera requests each item sends.
#include "driver/core/property_sets.h"

#include <gtest/gtest.h>

#include <optional>

#include "capture_fixture.h"

namespace driver::core::testing {
namespace {

// One request that carried data to the camera, cut down to what the tests compare. SentRequests
// builds these from the simulated bus log, so a property set can be judged by its effect on the
// wire as well as by its status.
struct Sent {
    uint8_t request;
    uint16_t value;
    std::vector<uint8_t> data;
};

// Each test gets a fresh driver fixture with one open filter handle. Call sends a raw property
// request through that handle, SetValue and GetValue wrap it for records with a single LONG at a
// known offset, and SentRequests tells what reached the camera. State and the active device
// context let a test set driver state directly, without going through a property.
class PropertySetsTest : public DriverFixture {
  protected:
    void SetUp() override {
        DriverFixture::SetUp();
        // The base set-up has to run first, because OpenFilter relies on what the fixture
        // prepared.
        filter_ = OpenFilter();
    }
    // One request on the filter; the record comes back in `record`.
    NTSTATUS Call(const GUID& set, ULONG id, ULONG flags, std::vector<BYTE>& record,
                  ULONG* returned = nullptr) {
        KSPROPERTY p{};
        p.Set = set;
        p.Id = id;
        p.Flags = flags;
        // The request is the record itself, at least the header; short records get a header of their own.
        std::vector<BYTE> in(record.begin(), record.end());
        // KSPROPERTY takes 24 bytes. A shorter record still gives a complete request header this
        // way, while a longer one keeps its payload behind the header in the input buffer too.
        in.resize(std::max(in.size(), sizeof(p)));
        std::memcpy(in.data(), &p, sizeof(p));
        // The record doubles as the output buffer, and its structures begin with the same
        // KSPROPERTY, so the header is put there as well. A record under 24 bytes is left as it
        // is, since the copy would run past its end.
        if (record.size() >= sizeof(p)) std::memcpy(record.data(), &p, sizeof(p));
        ULONG n = 0;
        NTSTATUS status =
            KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, in.data(), static_cast<ULONG>(in.size()),
                                       record.data(), static_cast<ULONG>(record.size()), &n);
        // The byte count is handed out even when the request fails; callers that pass no pointer
        // skip it.
        if (returned != nullptr) *returned = n;
        return status;
    }
    // Builds a zeroed record with four bytes of value at `offset` and sends it as a set. The copy
    // isn't bounds checked, so offset + 4 must not exceed `size`. The default of 40 is the 24-byte
    // header, three 4-byte fields and 4 bytes of tail padding.
    NTSTATUS SetValue(const GUID& set, ULONG id, ULONG offset, LONG value, ULONG size = 40) {
        std::vector<BYTE> record(size, 0);
        std::memcpy(record.data() + offset, &value, 4);
        return Call(set, id, KSPROPERTY_TYPE_SET, record);
    }
    // A failed request gives nullopt, which keeps it apart from a stored 0. In an EXPECT_EQ
    // against a plain number the empty optional compares unequal, so a failure shows up there
    // without a separate status check.
    std::optional<LONG> GetValue(const GUID& set, ULONG id, ULONG offset, ULONG size = 40) {
        std::vector<BYTE> record(size, 0);
        if (!NT_SUCCESS(Call(set, id, KSPROPERTY_TYPE_GET, record))) return std::nullopt;
        LONG v;
        std::memcpy(&v, record.data() + offset, 4);
        return v;
    }
    // Vendor requests that sent data to the camera since the last call.
    std::vector<Sent> SentRequests() {
        std::vector<Sent> out;
        for (const auto& r : bus_->controlLog()) {
            // In bmRequestType, bit 7 clear means host to device and bits 6..5 equal to 0x40 mean
            // a vendor request. So 0x40 passes, 0xC0 (a vendor read) fails the first test and 0x21
            // (a class request) fails the second.
            if ((r.setup.bmRequestType & 0x80) == 0 && (r.setup.bmRequestType & 0x60) == 0x40) {
                out.push_back({r.setup.bRequest, r.setup.wValue, r.data});
            }
        }
        // Clearing here is what makes each call return only newer requests. Tests call this once
        // and ignore the result to get rid of the traffic from set-up.
        bus_->clearControlLog();
        return out;
    }
    CameraState* State() { return ActiveDeviceContext()->cameraState; }

    HANDLE filter_ = nullptr;
};

// Offset of the value in a VideoProcAmp record, directly behind the KSPROPERTY header.
constexpr ULONG kProcAmpValue = offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value);

// Runs a table of sets against one device and compares the status and the request sent. The rows
// are not isolated from one another: each runs in the state the earlier ones left. Several rows
// pin a conversion: saturation -100 goes out as 0x9C (256 - 100), white balance 0x102 as its low
// byte 2, and camera switch 9 as 1.
TEST_F(PropertySetsTest, SetsCheckRangesAndSendTheCameraRequest) {
    struct Case {
        const char* name;
        const GUID* set;
        ULONG id;
        LONG value;
        NTSTATUS status;
        int request;  // -1: nothing sent
        // Zero means the selector is not compared, as in the raw register row.
        uint16_t selector;
        std::vector<uint8_t> data;
    };
    // These names keep the rows short, but they are references for a reason: the loop compares
    // `c.set` with `&procamp`, which works only because both are the address of the same GUID
    // object.
    const GUID& procamp = PROPSETID_VIDCAP_VIDEOPROCAMP;
    const GUID& cc = PROPSETID_CAMCTRL;
    const GUID& cc2 = PROPSETID_CAMCTRL2;
    // clang-format off
    const Case kCases[] = {
        {"brightness 128", &procamp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 128, STATUS_INVALID_PARAMETER, -1, 0, {}},
        {"brightness 127", &procamp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 127, STATUS_SUCCESS, 1, 0x2B00, {127}},
        {"contrast 64", &procamp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, 64, STATUS_INVALID_PARAMETER, -1, 0, {}},
        {"saturation -101", &procamp, KSPROPERTY_VIDEOPROCAMP_SATURATION, -101, STATUS_INVALID_PARAMETER, -1, 0, {}},
        {"saturation -100", &procamp, KSPROPERTY_VIDEOPROCAMP_SATURATION, -100, STATUS_SUCCESS, 3, 0x1600, {0x9C}},
        {"gamma unchecked", &procamp, KSPROPERTY_VIDEOPROCAMP_GAMMA, 40, STATUS_SUCCESS, 1, 0x2C00, {40}},
        {"backlight", &procamp, KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION, 7, STATUS_SUCCESS, 1, 0x2600, {255}},
        {"white balance", &cc, KSPROPERTY_CAMCTRL_WHITEBALANCE_MODE, 0x102, STATUS_SUCCESS, 3, 0x1000, {2}},
        {"exposure manual", &cc, KSPROPERTY_CAMCTRL_EXPOSURE_MODE, 1, STATUS_SUCCESS, 1, 0x2000, {255}},
        {"gain", &cc, KSPROPERTY_CAMCTRL_GAIN, 20, STATUS_SUCCESS, 1, 0x2100, {20}},
        {"mirror", &cc, KSPROPERTY_CAMCTRL_MIRROR, 1, STATUS_SUCCESS, 5, 0x3300, {1}},
        {"camera switch", &cc, KSPROPERTY_CAMCTRL_CAMERA_SWITCH, 9, STATUS_SUCCESS, 5, 0x3200, {1}},
        {"rate index 9", &cc, KSPROPERTY_CAMCTRL_RATE_INDEX, 9, STATUS_UNSUCCESSFUL, -1, 0, {}},
        {"item 16", &cc, KSPROPERTY_CAMCTRL_RESERVED16, 1, STATUS_NOT_SUPPORTED, -1, 0, {}},
        {"settings command 3", &cc, KSPROPERTY_CAMCTRL_SETTINGS_COMMAND, 3, STATUS_NOT_SUPPORTED, -1, 0, {}},
        {"light pattern 15", &cc, KSPROPERTY_CAMCTRL_LIGHT_PATTERN, 15, STATUS_SUCCESS, -1, 0, {}},
        {"item 29", &cc, KSPROPERTY_CAMCTRL_STORED_BYTE, 0x105, static_cast<NTSTATUS>(5), -1, 0, {}},
        {"register address 0", &cc2, KSPROPERTY_CAMCTRL2_CLEAR_REGISTER_ADDRESS, 7, STATUS_SUCCESS, -1, 0, {}},
        {"raw register set sends 0", &cc2, KSPROPERTY_CAMCTRL2_REGISTER, 7, STATUS_SUCCESS, 9, 0, {0}},
        {"camctrl2 unknown", &cc2, KSPROPERTY_CAMCTRL2_GAIN, 7, STATUS_NOT_SUPPORTED, -1, 0, {}},
    };
    // clang-format on
    SentRequests();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The two kinds of record hold the value at different offsets, so the set decides which
        // one is used.
        EXPECT_EQ(SetValue(*c.set, c.id, c.set == &procamp ? kProcAmpValue : kCamCtrlValueOffset, c.value),
                  c.status);
        // Taken after every row, including refused ones, so a stray request can't be counted
        // against the next row.
        std::vector<Sent> sent = SentRequests();
        // This covers refused values and also items that succeed without camera traffic, such as
        // light pattern 15, or item 29, whose status is the 5 from 0x105.
        if (c.request < 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // An ASSERT, because the checks below index sent[0].
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].request, c.request);
        if (c.selector != 0) {
            EXPECT_EQ(sent[0].value, c.selector);
        }
        EXPECT_EQ(sent[0].data, c.data);
    }
}

TEST_F(PropertySetsTest, ShutterMainsAndRateItemsFollowTheCameraState) {
    // Written straight into the state, so no rate change has to be sent first. The last check of
    // this test reads the same 7 back through the rate index item.
    State()->rateIndex = 7;
    SentRequests();
    // 12 is above the maximum of 10 that basic support reports for this item, yet the set succeeds
    // and sends the two bytes 122, 0.
    EXPECT_EQ(SetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_SHUTTER, kCamCtrlValueOffset, 12),
              STATUS_SUCCESS);
    auto sent = SentRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0x2300);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{122, 0}));

    // A reference into the live device context, so changing the flags takes effect on the next
    // request. The original flags are kept so that both variants differ in the mains bit alone.
    CameraValues& camera = ActiveDeviceContext()->camera;
    const uint32_t flags = camera.capabilityFlags;
    // With the bit clear both directions are refused as not supported, even for 255, which is
    // accepted once the bit is set.
    camera.capabilityFlags = flags & ~kCapabilityMainsFrequency;
    EXPECT_EQ(SetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_MAINS_FREQUENCY, kCamCtrlValueOffset, 255),
              STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(
        GetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_MAINS_FREQUENCY, kCamCtrlValueOffset).has_value());
    camera.capabilityFlags = flags | kCapabilityMainsFrequency;
    // The item takes 0 and 255, as the sets below show; a frequency such as 50 is an invalid
    // parameter.
    EXPECT_EQ(SetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_MAINS_FREQUENCY, kCamCtrlValueOffset, 50),
              STATUS_INVALID_PARAMETER);
    // Also empties the log, so the count of two further down belongs to the two accepted sets
    // alone.
    EXPECT_TRUE(SentRequests().empty());
    EXPECT_EQ(SetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_MAINS_FREQUENCY, kCamCtrlValueOffset, 255),
              STATUS_SUCCESS);
    EXPECT_EQ(SetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_MAINS_FREQUENCY, kCamCtrlValueOffset, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(SentRequests().size(), 2u);

    EXPECT_EQ(GetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_CONSTANT, kCamCtrlValueOffset), 22);
    EXPECT_EQ(GetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_VENDOR_ID, kCamCtrlValueOffset),
              0xFFF0);  // the simulated camera's vendor id
    // This item uses the short record, so both the offset and the size differ from the defaults of
    // GetValue.
    EXPECT_EQ(GetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_CAMERA_MIRROR_BYTE, kCamCtrlShortValueOffset,
                       kCamCtrlShortRecordSize),
              ActiveDeviceContext()->camera.mirrorByte);
    EXPECT_EQ(GetValue(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_RATE_INDEX, kCamCtrlValueOffset), 7);
}

TEST_F(PropertySetsTest, VideoControlAnswers) {
    // Room for an 8-byte header (size, count) and up to nine 8-byte frame intervals.
    std::vector<BYTE> rates(8 + 9 * 8, 0);
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S request{};
    request.Property = {
        {{PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, KSPROPERTY_TYPE_GET}}};
    for (LONG cy : {480, 288, 240, 120}) {
        SCOPED_TRACE(cy);
        // The width follows from a 4:3 shape: 480 gives 640, 240 gives 320, 120 gives 160, and 288
        // gives 384.
        request.Dimensions = {cy * 4 / 3, cy};
        ULONG n = 0;
        ASSERT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request),
                                             rates.data(), static_cast<ULONG>(rates.size()), &n),
                  STATUS_SUCCESS);
        // The count is the second ULONG of the header, at offset 4.
        ULONG count;
        std::memcpy(&count, rates.data() + 4, 4);
        EXPECT_EQ(count, cy == 480 || cy == 288 ? 7u : 9u);
        LONGLONG last;
        // The last interval lies at 8 + 8 * (count - 1): offset 56 for seven rates, 72 for nine.
        std::memcpy(&last, rates.data() + 8 + 8 * (count - 1), 8);
        // Intervals are in units of 100 ns, so 166666 is about 60 frames per second and 111111
        // about 90.
        EXPECT_EQ(last, count == 7 ? 166666 : 111111);
    }
    std::vector<BYTE> caps(32, 0);
    EXPECT_EQ(Call(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, KSPROPERTY_TYPE_GET, caps),
              STATUS_SUCCESS);
    std::vector<BYTE> mode(32, 0);
    EXPECT_EQ(Call(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, KSPROPERTY_TYPE_GET, mode),
              STATUS_SUCCESS);
    LONG m;
    // The mode follows the 24-byte header and the 4-byte stream index.
    std::memcpy(&m, mode.data() + 28, 4);
    EXPECT_EQ(m, 12);
    // Actual frame rate: 300000 asks for rate index 5 (30 per second); other streams are refused.
    std::vector<BYTE> rate(56, 0);
    LONGLONG d = 300000;
    // The wanted interval sits at offset 40, behind the header, stream index, range index and the
    // 8-byte dimensions.
    std::memcpy(rate.data() + 40, &d, 8);
    EXPECT_EQ(Call(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE,
                   KSPROPERTY_TYPE_SET, rate),
              STATUS_SUCCESS);
    // Offset 24 is the low byte of the stream index, which makes this a request for stream 1.
    rate[24] = 1;
    EXPECT_EQ(Call(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE,
                   KSPROPERTY_TYPE_SET, rate),
              STATUS_NOT_SUPPORTED);
    // Ends exactly where the interval would begin. This item answers not supported here, unlike
    // the camera control item below, which reports a buffer that is too small.
    std::vector<BYTE> shortRate(40, 0);
    EXPECT_EQ(Call(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE,
                   KSPROPERTY_TYPE_GET, shortRate),
              STATUS_NOT_SUPPORTED);
}

// Checks that range and default agree for items of two sets, then how unlisted items, unsupported
// directions and short records are refused. The three refusals have different status codes, and
// callers can tell them apart.
TEST_F(PropertySetsTest, BasicSupportAndDefaultsComeFromTheItemTables) {
    struct Case {
        const GUID* set;
        ULONG id;
        LONG min, max, def;
    };
    const Case kCases[] = {{&PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 0, 127, 36},
                           {&PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_SATURATION, -100, 100, 0},
                           {&PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_COLORENABLE, 0, 255, 255},
                           {&PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_SHUTTER, 0, 10, 4},
                           {&PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_GAIN, 0, 63, 10}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        std::vector<BYTE> answer(256, 0);
        ULONG n = 0;
        ASSERT_EQ(Call(*c.set, c.id, KSPROPERTY_TYPE_BASICSUPPORT, answer, &n), STATUS_SUCCESS);
        KSPROPERTY_DESCRIPTION description;
        std::memcpy(&description, answer.data(), sizeof(description));
        // Bits 1 and 2 are get and set, so each of these items must offer both.
        EXPECT_EQ(description.AccessFlags & 3u, 3u);
        // Description, members header, then the stepped range {delta, reserved, min, max}.
        LONG bounds[2];
        // The 8 skips the step and the reserved field; the next 8 bytes are the minimum and the
        // maximum.
        std::memcpy(bounds,
                    answer.data() + sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER) + 8, 8);
        EXPECT_EQ(bounds[0], c.min);
        EXPECT_EQ(bounds[1], c.max);
        std::vector<BYTE> defaults(256, 0);
        ASSERT_EQ(Call(*c.set, c.id, KSPROPERTY_TYPE_DEFAULTVALUES, defaults, &n), STATUS_SUCCESS);
        LONG def;
        // The default is the last LONG of the answer, so it is found from the returned length `n`
        // and the headers in front need no parsing.
        std::memcpy(&def, defaults.data() + n - 4, 4);
        EXPECT_EQ(def, c.def);
    }
    // Items the tables do not list, and records below their size, never reach the handler.
    std::vector<BYTE> record(40, 0);
    EXPECT_EQ(Call(PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_HUE, KSPROPERTY_TYPE_GET, record),
              STATUS_NOT_FOUND);
    EXPECT_EQ(Call(PROPSETID_CAMCTRL, kCamCtrlItemCount, KSPROPERTY_TYPE_GET, record), STATUS_NOT_FOUND);
    // This item is listed, hence not supported rather than not found: it has no get.
    EXPECT_EQ(Call(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_SETTINGS_COMMAND, KSPROPERTY_TYPE_GET, record),
              STATUS_NOT_SUPPORTED);
    // 36 bytes would hold the header and three fields, but the record size includes the padding to
    // 40.
    std::vector<BYTE> small(36, 0);
    EXPECT_EQ(Call(PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_WHITEBALANCE_MODE, KSPROPERTY_TYPE_GET, small),
              STATUS_BUFFER_TOO_SMALL);
}

TEST_F(PropertySetsTest, EffectItemsReachTheModule) {
    // Filled with 0xEE so that the zero expected in the last byte can only come from the driver.
    std::vector<BYTE> summary(kCamEffectsRecordSize, 0xEE);
    ASSERT_EQ(Call(PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_SUMMARY, KSPROPERTY_TYPE_GET, summary),
              STATUS_SUCCESS);
    LONG f0;
    std::memcpy(&f0, summary.data() + CamEffectsFieldOffset(0), 4);
    EXPECT_EQ(f0, 1);
    EXPECT_NE(summary[40], 0);                         // a name
    EXPECT_EQ(summary[kCamEffectsRecordSize - 1], 0);  // cut inside the record

    // The record is read before it is changed, so the set sends the current values of the fields
    // this test does not touch. Call rewrites the header, which is why the same buffer can serve
    // for the get and the set.
    std::vector<BYTE> enhancement(kCamEffectsRecordSize, 0);
    ASSERT_EQ(Call(PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_ENHANCEMENT, KSPROPERTY_TYPE_GET, enhancement),
              STATUS_SUCCESS);
    LONG on = 1, level = 70;
    std::memcpy(enhancement.data() + CamEffectsFieldOffset(0), &on, 4);
    std::memcpy(enhancement.data() + CamEffectsFieldOffset(1), &level, 4);
    ASSERT_EQ(Call(PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_ENHANCEMENT, KSPROPERTY_TYPE_SET, enhancement),
              STATUS_SUCCESS);
    // Both fields are read back through new, zeroed records, so the values must come from the
    // module and not from the buffer that was sent.
    EXPECT_EQ(GetValue(PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_ENHANCEMENT, CamEffectsFieldOffset(0),
                       kCamEffectsRecordSize),
              1);
    EXPECT_EQ(GetValue(PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_ENHANCEMENT, CamEffectsFieldOffset(1),
                       kCamEffectsRecordSize),
              70);

    std::vector<BYTE> record(kCamEffectsRecordSize, 0);
    EXPECT_EQ(Call(PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_ZOOM_DEFAULTS, KSPROPERTY_TYPE_GET, record),
              STATUS_SUCCESS);
    EXPECT_EQ(Call(PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_CAPABILITIES, KSPROPERTY_TYPE_GET, record),
              STATUS_SUCCESS);
    // Shorter than an effects record, so the request is refused.
    std::vector<BYTE> small(100, 0);
    EXPECT_EQ(Call(PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_ZOOM, KSPROPERTY_TYPE_GET, small),
              STATUS_BUFFER_TOO_SMALL);
}

}  // namespace
}  // namespace driver::core::testing
