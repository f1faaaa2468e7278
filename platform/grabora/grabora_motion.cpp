// The library's motion detection switches: on, armed, reference, threshold and frame count.
#include "platform/grabora/grabora.h"
#include "platform/grabora/session.h"

namespace platform::grabora {

// Switches and tunes the session's motion detector, taking the frame mutex for every access.
// Turning detection on or off, arming or disarming it and the explicit reset all restart the
// detector, even when the switch already had that value; a new threshold or frame count is applied
// without a reset.
int GraboraIsMotionDetectionOn() {
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    return s.motionOn ? 1 : 0;
}

int GraboraSetMotionDetection(int on) {
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    s.motionOn = on != 0;
    s.motion.reset();
    return 1;
}

int GraboraArmMotionDetection(int armed) {
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    s.motionArmed = armed != 0;
    s.motion.reset();
    return 1;
}

void GraboraResetMotionReference(int value) {
    (void)value;
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    s.motion.reset();
}

int GraboraSetMotionThreshold(float threshold) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(threshold >= 0.0f && threshold <= 1.0f)) return 0;
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    s.motion.setThreshold(threshold);
    return 1;
}

int GraboraSetMotionOption(int value) {
    if (value < 1 || value > GRABORA_MOTION_FRAMES_MAX) return 0;
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    s.motion.setFrames(value);
    return 1;
}

}  // namespace platform::grabora
