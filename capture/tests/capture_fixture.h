// Shared set-up of the element's tests: the framework's classes, the plug-in registered once, a spy on the
// parent procedure, a recorded notification log and a capture library of fake devices.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/capture_element.h"
#include "capture/capture_library.h"
#include "platform/glimfold/glimfold.h"

namespace capture::test {

using namespace platform::pixcore;
using enum VcapCommand;

// What the spy answers for group-48 messages, so a parent result is told from the element's own.
constexpr PixValue kParentAnswer = 0x5A5A;

// Lets tests drive a real capture element while its parent procedure and device library are
// replaced. CaptureTest installs parentSpy once, then gives each test a new element, empty logs
// and default fake devices. Commands go in through cmd; their effects are read from the session,
// parentCalls and notices.
struct ParentCall {
    uint32_t group, command;
};

inline std::vector<ParentCall>& parentCalls() {
    static std::vector<ParentCall> calls;
    return calls;
}

inline PixProc& realParent() {
    static PixProc p = nullptr;
    return p;
}

inline PixValue parentSpy(PixObj o, uint32_t g, uint32_t c, PixValue p1, PixValue p2) {
    parentCalls().push_back({g, c});
    // Capture-group messages end here with the marker answer; the other groups are passed on, so
    // the framework's own handling of the element still works.
    if (g == kCaptureGroup) return kParentAnswer;
    return realParent()(o, g, c, p1, p2);
}

struct Notice {
    char kind;  // 'S' status, 'E' event
    int code;
};

inline std::vector<Notice>& notices() {
    static std::vector<Notice> n;
    return n;
}

inline int statusSink(int code, void*) {
    notices().push_back({'S', code});
    return 0;
}

inline int eventSink(int code, void*) {
    notices().push_back({'E', code});
    return 0;
}

// Three cameras and two microphones; the counts the fake library reports can be overridden.
struct FakeDevices {
    static inline int video = 3, audio = 2, initResult = 1;
    // The string copies write no terminator, so the records must arrive zeroed. One digit is
    // appended to each name, which limits `n` to 10.
    static void fill(CaptureDeviceRecord* list, int n, const char16_t* stem) {
        for (int i = 0; i < n; ++i) {
            std::u16string name = std::u16string(stem) + char16_t(u'0' + i);
            std::u16string path =
                u"\\\\?\\usb#vid_1e4e&pid_010" + std::u16string(1, char16_t(u'0' + i)) + u"#" + stem;
            name.copy(list[i].friendlyName, 259);
            path.copy(list[i].devicePath, 259);
            list[i].reference = 100 + i;
        }
    }
    static const CaptureLibrary& library() {
        static const CaptureLibrary lib = [] {
            // Entries not replaced below remain those of the real library table. The lambdas read
            // the static counts at each call, so a test can change them after the table is built.
            CaptureLibrary l = kGraboraLibrary;
            l.initialize = [] { return initResult; };
            l.uninitialize = [] {};
            l.enumerateDevices = [](CaptureDeviceRecord* v, int, CaptureDeviceRecord* a, int) {
                fill(v, video, u"Camera ");
                fill(a, audio, u"Microphone ");
                return video;
            };
            l.videoDeviceCount = [] { return video; };
            l.audioDeviceCount = [] { return audio; };
            l.openVideoDevice = [](const WCHAR*, DWORD, int*, int*) { return 0; };
            l.deviceKind = [](DWORD) { return 3; };
            l.connect = [](DWORD, DWORD, int) { return 1; };
            l.formatCount = [] { return 3; };
            l.setCaptureSize = [](int, int) { return 1; };
            // The sizes are deliberately usable as a sorting check: they come in neither ascending
            // nor descending order.
            l.formatSize = [](int i, int* w, int* h) {
                static const int sizes[3][2] = {{640, 480}, {160, 120}, {320, 240}};
                *w = sizes[i][0], *h = sizes[i][1];
                return 1;
            };
            return l;
        }();
        return lib;
    }
};

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registration must happen once per process: a second pass would store parentSpy as the
        // real parent, and forwarding would then call itself without end.
        static bool registered = [] {
            platform::glimfold::registerFrameworkClasses();
            EXPECT_EQ(Pix0Init(0), 1);
            realParent() = CaptureClassDescriptor.framework[0];
            CaptureClassDescriptor.framework[0] = parentSpy;
            return true;
        }();
        ASSERT_TRUE(registered);
        FakeDevices::video = 3, FakeDevices::audio = 2, FakeDevices::initResult = 1;
        setCaptureLibrary(&FakeDevices::library());
        // The logs are emptied before the element is created, so messages sent during its creation
        // are already in parentCalls when the test body starts.
        parentCalls().clear();
        notices().clear();
        element_ = Pix0CreateObj(kClassCapture);
        ASSERT_TRUE(element_);
    }
    void TearDown() override {
        // The element is released while the fake library is still installed, so calls made by its
        // clean-up do not reach the real one.
        Pix0Release(element_);
        setCaptureLibrary(nullptr);
    }
    PixValue cmd(VcapCommand n, PixValue p1 = 0, PixValue p2 = 0) { return SendCommand(element_, n, p1, p2); }
    template <typename T>
    static PixValue addr(T* p) {
        return reinterpret_cast<PixValue>(p);
    }
    bool parentSaw(uint32_t group, uint32_t command) const {
        for (const ParentCall& c : parentCalls())
            if (c.group == group && c.command == command) return true;
        return false;
    }
    CaptureSession& session() { return *sessionOf(element_); }

    PixObj element_ = nullptr;
};

}  // namespace capture::test
