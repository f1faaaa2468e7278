// The library over a scripted camera: motion events, hostile driver answers, the record layout.
#include "platform/grabora/session.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_camera.h"
#include "platform/grabora/device_pages.h"
#include "platform/grabora/devices.h"
#include "platform/grabora/motion.h"
#include "platform/grabora/picture.h"
#include "platform/ks/camera_properties.h"
#include "platform/ks/ks_types.h"

using namespace platform::grabora;

namespace {

// Passed as an argument beside the request bytes, so a test can fill the bytes with something else
// and see which of the two the driver gets.
constexpr GUID kSet = PROPSETID_CAMEFFECTS;

// Each test runs against a scripted camera that the library owns. The test keeps a plain pointer
// to it for pushing pictures and scripting driver answers.
class GraboraSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(GraboraInitialize(), 1);
        auto camera = std::make_unique<kvtest::FakeCamera>();
        // Taken before the move below gives the camera away. It must not be used once TearDown has
        // replaced the camera.
        camera_ = camera.get();
        installCameraForTesting(std::move(camera), kVideoReferenceBase);
        // Events still queued from opening would otherwise turn up in the exact lists the tests
        // compare.
        while (GraboraGetEvent() != GRABORA_EVENT_NONE) {
        }
    }
    void TearDown() override {
        installCameraForTesting(nullptr, 0);
        GraboraUninitialize();
    }
    // Reading removes the events, so a second call returns only what came after the first.
    std::vector<int> events() {
        std::vector<int> out;
        for (int e; (e = GraboraGetEvent()) != GRABORA_EVENT_NONE;) out.push_back(e);
        return out;
    }
    kvtest::FakeCamera* camera_ = nullptr;
};

TEST_F(GraboraSessionTest, MotionIsReportedOnlyWhileOnAndArmed) {
    ASSERT_EQ(GraboraSetMotionThreshold(0.5f), 1);
    ASSERT_EQ(GraboraSetMotionOption(1), 1);
    ASSERT_EQ(GraboraStartPreview(0), 0);
    camera_->push(160, 120, 50);
    camera_->push(160, 120, 200);  // detection off: nothing
    // Draining ends the phase: these pictures have to be handled before detection is switched on,
    // or they would be judged under the new setting.
    camera_->drain();
    ASSERT_EQ(GraboraSetMotionDetection(1), 1);
    EXPECT_EQ(GraboraIsMotionDetectionOn(), 1);
    camera_->push(160, 120, 50);  // on but not armed: nothing
    camera_->drain();
    ASSERT_EQ(GraboraArmMotionDetection(1), 1);
    // The step from 50 to 200 gives the motion event and the first unchanged 200 gives the quiet
    // one. The last 200 changes no state and adds nothing.
    for (uint8_t luma : {50, 50, 200, 200, 200}) camera_->push(160, 120, luma);
    camera_->drain();
    EXPECT_EQ(GraboraStopGraph(), 0);
    // The list is compared whole, so an event from either earlier phase, detection off or not
    // armed, would fail here too.
    EXPECT_EQ(events(), (std::vector<int>{GRABORA_EVENT_PREVIEW_STARTED, GRABORA_EVENT_MOTION,
                                          GRABORA_EVENT_QUIET, GRABORA_EVENT_PREVIEW_STOPPED}));
}

TEST_F(GraboraSessionTest, PreviewDelayHoldsPicturesBack) {
    ASSERT_EQ(GraboraSetFrameRate(10.0), 1);
    // The delay is in units of 100 ns. At 10 pictures per second one picture lasts 1000000 units,
    // so 2000000 holds back two and the third is the first to count.
    ASSERT_EQ(GraboraStartPreview(2000000), 0);  // 0.2 s: two pictures at 10 per second
    camera_->push(160, 120, 10);
    camera_->push(160, 120, 20);
    camera_->drain();
    EXPECT_EQ(GraboraCanGrabDib(), 0);
    camera_->push(160, 120, 30);
    camera_->drain();
    GraboraStopGraph();
    // Asked after the stop on purpose: the last accepted picture stays available for a still when
    // the graph no longer runs.
    EXPECT_EQ(GraboraCanGrabDib(), 1);
}

TEST(GraboraMotionTest, StateFlipsAfterTheAgreeingRun) {
    struct Case {
        int frames;
        std::vector<uint8_t> lumas;
        std::vector<MotionDetector::Change> changes;
    };
    using C = MotionDetector::Change;
    // The first picture is only a reference, so each row starts with None. With a run of 2, the
    // row 10, 200, 10, 200, 200, 200 has changes at the second, third and fourth pictures: the
    // second of these reports Motion, the next adds nothing. Then two unchanged pictures are
    // needed, and the last one reports Quiet.
    const Case cases[] = {
        {1, {10, 10, 10}, {C::None, C::None, C::None}},
        {1, {10, 200, 200}, {C::None, C::Motion, C::Quiet}},
        {2, {10, 200, 10, 200, 200, 200}, {C::None, C::None, C::Motion, C::None, C::None, C::Quiet}},
        {1, {10, 30, 50}, {C::None, C::None, C::None}},  // below the pixel delta
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames " << c.frames);
        MotionDetector d;
        d.setThreshold(0.5f);
        d.setFrames(c.frames);
        for (size_t i = 0; i < c.lumas.size(); ++i) {
            // Each picture is one flat value, so between two pictures either every pixel changes
            // by the same amount or none does.
            Frame f{8, 8, std::vector<uint8_t>(Frame::bytesFor(8, 8), c.lumas[i])};
            EXPECT_EQ(d.step(f), c.changes[i]) << i;
        }
    }
    MotionDetector d;
    Frame small{8, 8, std::vector<uint8_t>(Frame::bytesFor(8, 8), 0)};
    // Going from 0 to 255 is the largest change there is, so None can only come from the change of
    // size.
    Frame other{16, 8, std::vector<uint8_t>(Frame::bytesFor(16, 8), 255)};
    d.step(small);
    EXPECT_EQ(d.step(other), C::None) << "a new size starts a new reference";
}

TEST_F(GraboraSessionTest, HostileDriverAnswersAreNotBelieved) {
    BYTE request[280] = {};
    // Starts at a value no answer gives, so the zero expected below shows that the library wrote
    // it.
    ULONG bytes = 99;
    camera_->answer = [](void*, ULONG, void*, ULONG outLength, ULONG* r) {
        *r = outLength + 1;  // claims more than the buffer holds
        return STATUS_SUCCESS;
    };
    EXPECT_LT(GraboraGetProperty(&kSet, 1, request, sizeof request, request, sizeof request, &bytes), 0);
    EXPECT_EQ(bytes, 0u);
    // The request the driver sees names the set, item and direction given, whatever the buffer said.
    KSPROPERTY seen{};
    // This answer stays installed for the set request further down as well, which is how
    // seen.Flags can change from get to set.
    camera_->answer = [&](void* in, ULONG, void*, ULONG, ULONG* r) {
        std::memcpy(&seen, in, sizeof seen);
        *r = 4;
        return STATUS_SUCCESS;
    };
    // Spoils exactly the 24 header bytes: 16 for the set, 4 for the item and 4 for the flags. The
    // right values in seen can then only come from the arguments.
    std::memset(request, 0xFF, 24);
    EXPECT_GE(GraboraGetProperty(&kSet, 0x11, request, sizeof request, request, sizeof request, &bytes), 0);
    EXPECT_EQ(bytes, 4u);
    EXPECT_TRUE(seen.Set == kSet);
    EXPECT_EQ(seen.Id, 0x11u);
    EXPECT_EQ(seen.Flags, KSPROPERTY_TYPE_GET);
    EXPECT_GE(GraboraSetProperty(&kSet, 0x21, request, sizeof request, request, sizeof request), 0);
    EXPECT_EQ(seen.Flags, KSPROPERTY_TYPE_SET);
    camera_->answer = [](void*, ULONG, void*, ULONG, ULONG* r) {
        *r = 0;
        return STATUS_INVALID_DEVICE_REQUEST;
    };
    EXPECT_LT(GraboraSetProperty(&kSet, 0x21, request, sizeof request, request, sizeof request), 0);
}

TEST(GraboraDeviceRecordTest, LongAndOddNamesAreCutAndTerminated) {
    // Three entries meet room for two records, so the result must be 2 and nothing may be written
    // past the second.
    std::vector<DeviceEntry> entries(3);
    entries[0].friendlyName = std::u16string(400, u'x');
    entries[0].devicePath = u"\\\\?\\usb#vid_fff0&pid_0001#x";
    // The explicit length keeps the zero character inside the name. Built from the literal alone,
    // the string would end after the a.
    entries[1].friendlyName = std::u16string(u"a\0b", 3);
    CaptureDeviceRecord records[2];
    // Filled with non-zero bytes so that terminators and empty strings have to be written by
    // fillRecords and are not just zeros left in memory.
    std::memset(records, 0x7F, sizeof records);
    ASSERT_EQ(fillRecords(entries, kVideoReferenceBase, records, 2), 2);
    // Of 400 characters 259 remain, followed by the terminator.
    EXPECT_EQ(std::char_traits<char16_t>::length(records[0].friendlyName), 259u);
    EXPECT_EQ(std::u16string(records[0].devicePath), entries[0].devicePath);
    EXPECT_EQ(records[0].reference, kVideoReferenceBase);
    EXPECT_EQ(records[1].reference, kVideoReferenceBase + 1);
    EXPECT_EQ(std::u16string(records[1].friendlyName), u"a?b");
    EXPECT_EQ(records[1].devicePath[0], 0);
    EXPECT_EQ(fillRecords(entries, kVideoReferenceBase, nullptr, 20), 0);
}

TEST(GraboraPictureTest, RowsAreBottomUpBgrOfTheFormula) {
    Frame f{2, 2, {16, 235, 81, 41, 90, 240}};  // Y plane, then one U and one V
    std::vector<uint8_t> dib(packedDibBytes(2, 2));
    // A row of two pixels takes 6 bytes and is padded to 8. Two rows and the 40-byte header make
    // 56.
    ASSERT_EQ(dib.size(), 40u + 8 * 2);
    writePackedDib(f, dib.data());
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 2; ++x) {
            uint8_t want[3];
            yuvToBgr(f.data[row * 2 + x], 90, 240, want);
            // Picture row 0 is stored last: its first pixel lies at 40 + 8 = 48, and that of row 1
            // at 40.
            const uint8_t* got = &dib[40 + (1 - row) * 8 + 3 * x];
            EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(want, want + 3)) << row << x;
        }
    }
    uint8_t white[3], black[3];
    yuvToBgr(235, 128, 128, white);
    yuvToBgr(16, 128, 128, black);
    EXPECT_EQ(white[0], 255);
    EXPECT_EQ(black[2], 0);
    // The preview window's paint relies on this zero to tell that there is no picture yet.
    EXPECT_EQ(packedDibBytes(0, 5), 0u);
}

}  // namespace

// The camera's pages need an open kernel-streaming camera whose filter opens: otherwise -1, no frame.
TEST(GraboraDevicePagesTest, WithoutAKernelStreamingCameraThereAreNoPages) {
    ASSERT_EQ(GraboraInitialize(), 1);
    installCameraForTesting(nullptr, 0);
    EXPECT_EQ(GraboraShowDevicePages(nullptr), -1);
    // A scripted camera is no device of the list.
    installCameraForTesting(std::make_unique<kvtest::FakeCamera>(), kVideoReferenceBase + 7);
    EXPECT_EQ(GraboraShowDevicePages(nullptr), -1);
    installCameraForTesting(nullptr, 0);
    GraboraUninitialize();
    // Called directly, after the library is shut down: a path that names no device must fail by
    // itself, without help from the session's checks.
    EXPECT_EQ(showDevicePages(nullptr, "\\\\?\\ks#dev99#{none}#none", u"Kovrid Camera"), E_FAIL);
}
