// Effect items against a fake driver: the request layout, zoom and pan clamps, the pan range, the
// second set, and effects that read empty.
#include "capture/effects.h"

#include <cstring>
#include <map>

#include "fake_driver.h"

namespace capture::test {
namespace {

class EffectsTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        FakeDriver::items = {
            {kItemCapabilities, {1, 1, 1, 0, 1, 1, 1, 1}},
            {kItemZoomRange, {bits(1.0f), bits(4.0f), 0, 0, bits(40.0f)}},
            {kItemZoom, {0, bits(1.0f), 0, 0, 77}},
            {kItemEnhance, {0, 5}},
            {kItemLogoDefaults, std::vector<uint32_t>(11, 9)},
            {kItemBackground, {0}},
        };
        FakeDriver::seen.clear();
        FakeDriver::emptyAnswers = false;
        FakeDriver::custom = nullptr;
        setCaptureLibrary(&FakeDriver::library());
    }
    // Opens device `index` of the fake list (its path chooses the property set).
    void open(int index = 0) {
        cmd(VCAP_SET_ONLY_SUPPORTED, 1);
        cmd(VCAP_ENUM_DEVICES, 1);
        if (index)
            std::u16string(u"\\\\?\\usb#vid_fff0&pid_0103#x").copy(session().video[index].devicePath, 259);
        session().currentVideo = -2;  // any other than the one chosen
        cmd(VCAP_SELECT_VIDEO_DEVICE, addr(session().video[index].devicePath));
    }
};

TEST_F(EffectsTest, RequestsCarryTheSetItemAndFlagsBeforeTheValue) {
    open();
    ASSERT_FALSE(FakeDriver::seen.empty());
    const auto& first = FakeDriver::seen.front();
    EXPECT_EQ(first.item, kItemCapabilities);
    EXPECT_EQ(first.flags, 1u);
    EXPECT_EQ(first.bytes.size(), 280u);
    EXPECT_EQ(std::memcmp(first.bytes.data(), &PROPSETID_CAMEFFECTS, 16), 0);
    EXPECT_EQ(session().canZoom, 1);
    EXPECT_EQ(session().canLogo, 1);
    EXPECT_EQ(session().canEnhance, 0);  // first set: only zoom, tracking, room security and logo
    // A set writes back the driver's own words: word 4 of the zoom item stays 77.
    float zoom = 2.0f;
    int32_t ok = 0;
    cmd(VCAP_SET_ZOOM, addr(&zoom), addr(&ok));
    EXPECT_EQ(ok, 1);
    const auto& last = FakeDriver::seen.back();
    EXPECT_EQ(last.flags, 2u);
    EXPECT_EQ(last.item, kItemZoom);
    uint32_t w4;
    std::memcpy(&w4, last.bytes.data() + 24 + 16, 4);
    EXPECT_EQ(w4, 77u);
    EXPECT_EQ(real(FakeDriver::items[kItemZoom][1]), 2.0f);
}

TEST_F(EffectsTest, ZoomIsClampedInPlaceAndThePanRangeFollowsIt) {
    open();
    struct Case {
        float asked, set, pan;  // pan half-width for the zoom set (largest offset 40)
    } cases[] = {{0.5f, 1.0f, 0.0f}, {2.0f, 2.0f, 25.0f}, {4.0f, 4.0f, 37.5f}, {9.0f, 4.0f, 37.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        float zoom = c.asked;
        int32_t ok = 0;
        cmd(VCAP_SET_ZOOM, addr(&zoom), addr(&ok));
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(zoom, c.set);
        float range[4];
        cmd(VCAP_GET_PAN_RANGE, addr(range), addr(&ok));
        EXPECT_EQ(ok, 1);
        EXPECT_FLOAT_EQ(range[1], c.pan);
        EXPECT_FLOAT_EQ(range[2], -c.pan);
    }
    // The limit of the driver's largest offset: zoom 8 gives 43.75, limited to 40.
    FakeDriver::items[kItemZoomRange][1] = bits(8.0f);
    float zoom = 8.0f, range[4];
    int32_t ok = 0;
    cmd(VCAP_SET_ZOOM, addr(&zoom), addr(&ok));
    cmd(VCAP_GET_PAN_RANGE, addr(range), addr(&ok));
    EXPECT_FLOAT_EQ(range[1], 40.0f);
    // Pan is clamped into the range in place.
    float pos[2] = {-90.0f, 12.5f};
    cmd(VCAP_SET_PAN, addr(pos), addr(&ok));
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(pos[0], -40.0f);
    EXPECT_EQ(pos[1], 12.5f);
    float read[2];
    cmd(VCAP_GET_PAN, addr(read), addr(&ok));
    EXPECT_EQ(read[0], -40.0f);
    EXPECT_EQ(read[1], 12.5f);
    // A NaN zoom does not reach the driver as NaN.
    zoom = std::numeric_limits<float>::quiet_NaN();
    cmd(VCAP_SET_ZOOM, addr(&zoom), addr(&ok));
    EXPECT_EQ(zoom, 1.0f);
}

TEST_F(EffectsTest, TrackingModesAndWishes) {
    open();
    EXPECT_EQ(cmd(VCAP_APPLY_DIGITAL_ZOOM), 0);
    cmd(VCAP_SET_DIGITAL_ZOOM, 1, 0);            // the wish alone
    EXPECT_EQ(cmd(VCAP_APPLY_DIGITAL_ZOOM), 0);  // the driver still tracks nothing
    EXPECT_EQ(cmd(VCAP_SET_DIGITAL_ZOOM, 1, 1), 1);
    EXPECT_EQ(FakeDriver::items[kItemZoom][0], 2u);
    EXPECT_EQ(cmd(VCAP_APPLY_FACE_TRACKING), 0);
    cmd(VCAP_SET_FACE_TRACKING, 1, 0);
    EXPECT_EQ(cmd(VCAP_SET_FACE_TRACKING, 1, 1), 1);
    EXPECT_EQ(cmd(VCAP_APPLY_DIGITAL_ZOOM), 0);
}

TEST_F(EffectsTest, TheSecondSetServesItsProductsAndTheirEffects) {
    // The first set answers no effect reads and sends no request for them.
    open();
    size_t before = FakeDriver::seen.size();
    EXPECT_EQ(cmd(VCAP_GET_PE), 0);
    EXPECT_EQ(FakeDriver::seen.size(), before);
    int32_t second = -1;
    cmd(VCAP_IS_SECOND_MODEL, addr(&second));
    EXPECT_EQ(second, 0);
    open(1);
    EXPECT_EQ(session().useSecondSet, 1);
    cmd(VCAP_IS_SECOND_MODEL, addr(&second));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(std::memcmp(FakeDriver::seen.back().bytes.data(), &PROPSETID_CAMEFFECTS2, 16), 0);
    int32_t has = 0;
    cmd(VCAP_HAS_PE, addr(&has));
    EXPECT_EQ(has, 1);
    EXPECT_EQ(cmd(VCAP_SET_PE, 1), 1);
    EXPECT_EQ(FakeDriver::items[kItemEnhance][0], 1u);
    EXPECT_EQ(FakeDriver::items[kItemEnhance][1], 5u);
    EXPECT_EQ(cmd(VCAP_GET_PE), 1);
    FakeDriver::items[kItemBackground][0] = 3;
    EXPECT_EQ(cmd(VCAP_GET_BG), 1);  // background reads any non-zero word as on
    // An empty answer sets nothing and counts as done.
    FakeDriver::emptyAnswers = true;
    before = FakeDriver::seen.size();
    EXPECT_EQ(cmd(VCAP_SET_PE, 0), 1);
    EXPECT_EQ(FakeDriver::seen.size(), before + 1);
    EXPECT_EQ(FakeDriver::items[kItemEnhance][0], 1u);
}

}  // namespace
}  // namespace capture::test
