// Face following on clips: runs a Y4M clip through the effects module with the real digital zoom and
// face tracker, face tracking on or off, keeps the window of every frame and optionally the output
// frames, and scores the output with the data package's own face detector. Shared by the clip test and
// bench/face_follow.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/effects/digital_zoom.h"
#include "driver/effects/face_tracker.h"
#include "driver/effects/webcam_module.h"
#include "driver/media/pool_alloc.h"
#include "platform/camera/y4m_reader.h"

namespace face_follow {

using namespace driver::core;

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;
inline constexpr int kRate = 15;
inline constexpr double kFaceSize = 110.0;  // the face's height in the clips (the detector's box)

// The clips of driver/effects/tests/data/face_clips.sh: the face centre's horizontal offset from the
// middle of the view at t seconds (it stays at mid height).
struct ClipPlan {
    const char* name;
    double (*offset)(double t);
};

inline double Triangle(double v, double t) {
    return 200.0 - std::fabs(std::fmod(v * t + 200.0, 800.0) - 400.0);
}
inline double Ramp(double t, double from, double length) {
    return std::clamp(t - from, 0.0, length);
}

inline const ClipPlan kClips[] = {
    {"pan25", [](double t) { return Triangle(25.0, t); }},
    {"pan50", [](double t) { return Triangle(50.0, t); }},
    {"pan100", [](double t) { return Triangle(100.0, t); }},
    {"pause", [](double t) { return 50.0 * (Ramp(t, 1.0, 4.0) - Ramp(t, 7.0, 4.0)); }},
    {"walkout", [](double t) { return 100.0 * (Ramp(t, 1.0, 4.2) - Ramp(t, 9.2, 4.2)); }},
    {"still", [](double) { return 0.0; }},
};

// The window the zoom rendered a frame with, in picture pixels: its zoom and where its centre lies
// once the scaler has kept it inside the picture.
struct FrameWindow {
    float zoom = 1.0f;
    double x = kWidth / 2.0;
    double y = kHeight / 2.0;
};

// The user's zoom, keeping the newest window record it is sent.
struct RecordingZoom : driver::effects::CDigitalZoom {
    static inline ZoomWindowParams last{};
    ComponentResult SetProperty(uint32_t id, void* data) override {
        if (id == kIdZoomWindow && data != nullptr) {
            last = *static_cast<const ZoomWindowParams*>(data);
        }
        return CDigitalZoom::SetProperty(id, data);
    }
};

inline CVideoComponent* MakeRecordingZoom(CFileStore*) {
    return driver::core::PoolNew<RecordingZoom>();
}

inline FrameWindow Rendered(const ZoomWindowParams& w) {
    FrameWindow f;
    f.zoom = w.mode == 1 ? 1.0f : w.zoom;
    const double limit = (1.0 - 1.0 / f.zoom) * 50.0;
    f.x = kWidth * (0.5 + std::clamp<double>(w.centreX, -limit, limit) / 100.0);
    f.y = kHeight * (0.5 + std::clamp<double>(w.centreY, -limit, limit) / 100.0);
    return f;
}

struct RunResult {
    std::string error;  // empty when the run succeeded
    std::vector<FrameWindow> windows;
    double share = 0.0;    // frames after the first second with the clip's face centre in the central third
    double maxStep = 0.0;  // largest move of the window centre between frames after the first second
    double fullPictureAfter = -1;  // seconds from the face leaving the view to the full picture (-1: never)
};

// Where the clip's face centre lands in the output of frame n.
inline bool Central(const ClipPlan& clip, int n, const FrameWindow& w) {
    const double t = static_cast<double>(n) / kRate;
    const double fx = kWidth / 2.0 + clip.offset(t), fy = kHeight / 2.0;
    const double left = w.x - kWidth / (2.0 * w.zoom), top = w.y - kHeight / (2.0 * w.zoom);
    const double ox = (fx - left) * w.zoom, oy = (fy - top) * w.zoom;
    return ox >= kWidth / 3.0 && ox <= 2.0 * kWidth / 3.0 && oy >= kHeight / 3.0 && oy <= 2.0 * kHeight / 3.0;
}

inline void WriteY4mHeader(FILE* f) {
    std::fprintf(f, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", kWidth, kHeight, kRate);
}

inline void WriteY4mFrame(FILE* f, const CImageBuffer& p) {
    std::fputs("FRAME\n", f);
    for (int32_t r = 0; r < p.height; ++r) {
        std::fwrite(p.planeY + static_cast<ptrdiff_t>(r) * p.stride, 1, static_cast<size_t>(p.width), f);
    }
    for (const BYTE* plane : {p.planeU, p.planeV}) {
        for (int32_t r = 0; r < p.height / 2; ++r) {
            std::fwrite(plane + static_cast<ptrdiff_t>(r) * (p.stride / 2), 1,
                        static_cast<size_t>(p.width / 2), f);
        }
    }
}

// Runs `clipPath` (made as `clip`) through a fresh module; the output goes to `outPath` unless it is empty.
inline RunResult RunClip(const ClipPlan& clip, const std::string& clipPath, bool tracking,
                         const std::string& outPath) {
    RunResult result;
    platform::camera::Y4mReader reader;
    if (reader.openFile(clipPath) != platform::camera::Y4mStatus::Ok || reader.width() != kWidth ||
        reader.height() != kHeight) {
        result.error = "cannot read " + clipPath;
        return result;
    }
    SetWebcamChildFactory(WebcamChild::Zoom, MakeRecordingZoom);
    SetWebcamChildFactory(WebcamChild::FaceTracker, driver::effects::CreateFaceTracker);
    CWebcamModule* module = CreateWebcamModule(2);
    FrameList input{};
    CImageBuffer out{};
    FILE* written = nullptr;
    const auto finish = [&](const std::string& error) {
        if (written != nullptr) std::fclose(written);
        DestroyWebcamModule(module);
        FrameList::Free(&input);
        CImageBuffer::Release(&out);
        SetWebcamChildFactory(WebcamChild::Zoom, nullptr);
        SetWebcamChildFactory(WebcamChild::FaceTracker, nullptr);
        result.error = error;
        return result;
    };
    if (module == nullptr) return finish("no module");
    CaptureMode wanted{kRate, kWidth, kHeight};
    CaptureMode capture{};
    VideoFormat format{PixelPlanar420, kWidth, kHeight, kWidth, kRate, 1, 0};
    ZoomSettings zoom{tracking ? 1 : 0, 1.0f, 0.0f, 0.0f, 0};
    if (module->SetProperty(kIdRequestedMode, &wanted) != kResultDone ||
        module->GetProperty(kIdCaptureMode, &capture) != kResultDone || capture.width != kWidth ||
        capture.height != kHeight || module->SetFormatWithOutput(format) != kResultDone ||
        module->SetProperty(kIdZoom, &zoom) != kResultDone ||
        FrameList::Allocate(&input, 2, kWidth, kHeight, kWidth, PixelPlanar420) != kResultDone ||
        CImageBuffer::InitAllocate(&out, PixelPlanar420, kWidth, kHeight, kWidth) != kResultDone) {
        return finish("cannot configure the module");
    }
    if (!outPath.empty()) {
        written = std::fopen(outPath.c_str(), "wb");
        if (written == nullptr) return finish("cannot write " + outPath);
        WriteY4mHeader(written);
    }
    platform::camera::Picture frame;
    int central = 0, counted = 0;
    double leftAt = -1.0;
    for (int n = 0; reader.readFrame(frame) == platform::camera::Y4mStatus::Ok; ++n) {
        CImageBuffer* p = input.images[0];
        for (int32_t r = 0; r < kHeight; ++r) {
            std::copy_n(&frame.y[static_cast<size_t>(r) * kWidth], kWidth, p->planeY + r * p->stride);
        }
        for (int32_t r = 0; r < kHeight / 2; ++r) {
            std::copy_n(&frame.u[static_cast<size_t>(r) * kWidth / 2], kWidth / 2,
                        p->planeU + r * p->stride / 2);
            std::copy_n(&frame.v[static_cast<size_t>(r) * kWidth / 2], kWidth / 2,
                        p->planeV + r * p->stride / 2);
        }
        CImageBuffer shown = out;
        RecordingZoom::last = ZoomWindowParams{};
        RecordingZoom::last.mode = 1;
        ComponentResult r = module->Begin(input);
        while (r == kResultDone && !module->IsDrained()) {
            r = module->Process(input, shown);
        }
        if (r != kResultDone) return finish("frame " + std::to_string(n) + " answered " + std::to_string(r));
        const FrameWindow w = tracking ? Rendered(RecordingZoom::last) : FrameWindow{};
        if (written != nullptr) WriteY4mFrame(written, shown);
        const double t = static_cast<double>(n) / kRate;
        if (n >= kRate) {
            ++counted;
            central += Central(clip, n, w) ? 1 : 0;
            const FrameWindow& before = result.windows.back();
            result.maxStep = std::max(result.maxStep, std::hypot(w.x - before.x, w.y - before.y));
        }
        const bool away = std::fabs(clip.offset(t)) - kFaceSize / 2 > kWidth / 2.0;
        if (away && leftAt < 0) leftAt = t;
        if (!away) leftAt = -1.0;
        if (leftAt >= 0 && result.fullPictureAfter < 0 && w.zoom < 1.01f)
            result.fullPictureAfter = t - leftAt;
        result.windows.push_back(w);
    }
    result.share = counted > 0 ? static_cast<double>(central) / counted : 0.0;
    return finish("");
}

// The shares the face detector of score_follow.py gives each output clip, by path.
inline std::map<std::string, double> ScoreClips(const std::string& script,
                                                const std::vector<std::string>& paths) {
    std::map<std::string, double> shares;
    std::string command = "/usr/bin/python3 " + script;
    for (const std::string& p : paths) command += " " + p;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char path[1024];
        double share = 0.0;
        int frames = 0;
        while (std::fscanf(pipe, "%1023s %lf %d", path, &share, &frames) == 3) shares[path] = share;
        pclose(pipe);
    }
    return shares;
}

}  // namespace face_follow
