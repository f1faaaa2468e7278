// Picture sources of the simulated camera.
#include "platform/camera/picture_source.h"

namespace platform::camera {

bool PatternSource::next(Picture& out) {
    // The pattern advances by one step per call, not by elapsed time.
    pattern_.render(frame_++, width_, height_, out);
    return true;
}

Y4mStatus ClipSource::open(const std::string& path) {
    const Y4mStatus s = reader_.openFile(path);
    open_ = s == Y4mStatus::Ok;
    return s;
}

bool ClipSource::next(Picture& out) {
    if (!open_) return false;
    Y4mStatus s = reader_.readFrame(out);
    if (s == Y4mStatus::EndOfStream) {
        // Rewinds at most once per call, so a clip without frames returns false instead of looping
        // for ever.
        if (reader_.rewind() != Y4mStatus::Ok) return false;
        s = reader_.readFrame(out);
    }
    return s == Y4mStatus::Ok;
}

ImageStatus StillSource::open(const std::string& path) {
    return LoadStillImage(path, picture_);
}

bool StillSource::next(Picture& out) {
    if (picture_.empty()) return false;
    // Hands out a copy, so mirroring or other changes by the caller do not build up in the stored
    // picture.
    out = picture_;
    return true;
}

}  // namespace platform::camera
