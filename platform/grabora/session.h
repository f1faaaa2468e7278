// The library's one session: devices, the open camera, the streaming thread and what it feeds.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/grabora/camera.h"
#include "platform/grabora/devices.h"
#include "platform/grabora/grabora.h"
#include "platform/grabora/motion.h"
#include "platform/grabora/recorder.h"

namespace platform::grabora {

struct Session {
    int users = 0;
    std::vector<DeviceEntry> video, audio;
    bool listed = false;

    std::unique_ptr<Camera> camera;
    DWORD cameraReference = 0;
    DWORD audioReference = 0;
    std::vector<FrameSize> sizes;
    FrameSize size{320, 240};
    double fps = 30.0;
    int busValue = 0;

    bool audioEnabled = false;
    int audioInput = 0;
    int channels = 2, bytesPerSample = 2, sampleRate = 44100;

    HWND notifyWindow = nullptr;
    HWND videoWindow = nullptr;
    int mode = 1;
    bool renderer = true;

    std::string capturePath;
    int fileKind = GRABORA_FILE_MPEG;
    int bitRate = 1500000;
    DWORD captureOption = 0;

    // The streaming thread and what it shares with the callers, under `frameMutex`.
    std::thread thread;
    std::atomic<bool> streaming{false};
    std::atomic<bool> repaintPending{false};
    std::mutex frameMutex;
    Frame latest;              // empty until the first picture
    bool latestShown = false;  // the preview window has painted a picture of this stream
    Frame scratch;
    long shown = 0;
    long skip = 0;  // pictures held back after a preview start
    std::unique_ptr<Recorder> recorder;
    MotionDetector motion;
    bool motionOn = false, motionArmed = false;

    std::mutex eventMutex;
    std::deque<int> events;
};

// The session, and the lock every entry point takes.
Session& session();
std::recursive_mutex& sessionMutex();

// Test and fuzz hook: makes `camera` the open device as reference `reference`, as if opened.
void installCameraForTesting(std::unique_ptr<Camera> camera, DWORD reference);

}  // namespace platform::grabora
