// The plug-in entry, the class record, the object life cycle and the routing of messages.
#include <cstring>

#include "capture_fixture.h"

namespace capture::test {
namespace {

TEST_F(CaptureTest, TheClassRecordIsRegisteredUnderTheElementClass) {
    const PixClassDescriptor& d = CaptureClassDescriptor;
    EXPECT_EQ(d.size, 60u);
    EXPECT_EQ(d.parentId, 0x6D656C65u);
    EXPECT_EQ(d.classId, 0x70616376u);
    EXPECT_EQ(d.dataSize, sizeof(void*));
    EXPECT_TRUE(realParent());
    EXPECT_TRUE(Pix0IsA(element_, kClassCapture));
    EXPECT_TRUE(Pix0IsA(element_, kClassElementParent));
    // A second registration fails inside the framework and is still answered with 1.
    EXPECT_EQ(Pix0Init(0), 1);
}

// Which group-48 commands answer with their own result, which run and then go on, which only go on.
CommandRoute routeOf(uint32_t n) {
    if (n == 34 || n > 87) return CommandRoute::ParentOnly;
    if (n == 9 || n == 32 || n == 33 || (n >= 35 && n <= 67) || n >= 74) return CommandRoute::Own;
    return CommandRoute::ThenParent;
}

TEST_F(CaptureTest, EveryCommandIsRoutedAsItsRangeSays) {
    for (uint32_t n = 0; n <= 90; ++n) {
        SCOPED_TRACE("command " + std::to_string(n));
        parentCalls().clear();
        PixValue r =
            cmd(static_cast<VcapCommand>(n));  // null arguments: handlers must not write through them
        bool reached = parentSaw(kCaptureGroup, n);
        switch (routeOf(n)) {
            case CommandRoute::Own:
                EXPECT_FALSE(reached);
                EXPECT_NE(r, kParentAnswer);
                break;
            case CommandRoute::ThenParent:
            case CommandRoute::ParentOnly:
                EXPECT_TRUE(reached);
                EXPECT_EQ(r, kParentAnswer);
                break;
        }
        if (n < kCaptureCommandCount) {
            EXPECT_EQ(kCaptureCommands[n].route, routeOf(n));
        }
    }
    constexpr uint32_t kNoSuchCommand = 1000;
    EXPECT_EQ(cmd(static_cast<VcapCommand>(kNoSuchCommand)), kParentAnswer);
}

TEST_F(CaptureTest, LayoutMessages) {
    struct Case {
        uint32_t group, command;
        bool reachesParent;
        PixValue result;  // -1: the parent's, whatever it is
    } cases[] = {
        {3, 37, false, 1}, {3, 3, true, -1}, {3, 4, true, -1}, {1, 3, true, -1}, {47, 2, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.command));
        parentCalls().clear();
        PixValue r = Pix0Inter(element_, c.group, c.command, 0, 0);
        EXPECT_EQ(parentSaw(c.group, c.command), c.reachesParent);
        if (c.result >= 0) {
            EXPECT_EQ(r, c.result);
        }
    }
    // 3/3 places the preview: it asks for the element's position and size first.
    parentCalls().clear();
    Pix0Inter(element_, 3, 3, 0, 0);
    ASSERT_GE(parentCalls().size(), 3u);
    EXPECT_EQ(parentCalls()[0].group, 3u);
    EXPECT_EQ(parentCalls()[0].command, 5u);
    EXPECT_EQ(parentCalls()[1].group, 1u);
    EXPECT_EQ(parentCalls()[1].command, 3u);
}

TEST_F(CaptureTest, RecordingFlagGoesThroughThePointerAndTheParentAnswers) {
    for (int flag : {0, 1}) {
        session().recording = flag;
        int32_t out = -7;
        EXPECT_EQ(cmd(VCAP_IS_RECORDING, 0, addr(&out)), kParentAnswer);
        EXPECT_EQ(out, flag);
    }
}

TEST_F(CaptureTest, ObjectsComeAndGoWithTheirSession) {
    size_t live = Pix0LiveObjectCount();
    PixObj other = Pix0CreateObj(kClassCapture);
    ASSERT_TRUE(other);
    EXPECT_NE(sessionOf(other), sessionOf(element_));
    Pix0Release(other);
    EXPECT_EQ(Pix0LiveObjectCount(), live);
    // The library's initialisation is the creation's result: 0 undoes the object.
    FakeDevices::initResult = 0;
    EXPECT_EQ(Pix0CreateObj(kClassCapture), nullptr);
    EXPECT_EQ(Pix0LiveObjectCount(), live);
}

TEST_F(CaptureTest, Copies) {
    EXPECT_EQ(CopyCaptureElement(nullptr, element_), 1);
    PixObj other = Pix0CreateObj(kClassCapture);
    sessionOf(element_)->frameRateApplied = 1;
    EXPECT_EQ(CopyCaptureElement(element_, other), 1);
    EXPECT_EQ(sessionOf(other)->frameRateApplied, 1);
    Pix0Release(other);
    // A framework copy would share the session pointer; it is refused and the source keeps working.
    EXPECT_EQ(Pix0CopyObject(element_), nullptr);
    int32_t out = -1;
    cmd(VCAP_IS_RECORDING, 0, addr(&out));
    EXPECT_EQ(out, 0);
}

}  // namespace
}  // namespace capture::test
