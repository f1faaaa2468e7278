// A picture clip prepared outside playback, as the clip thread prepares it (for tools and tests): a
// player without a window at the given play size and depth, one preparation, the results handed out.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "slideshow/model/player/slide_show.h"

namespace SLIDESHOW {

struct OfflinePrepareOptions {
    SIZE play{640, 480};
    int depth = 24;           // 24 or 32
    bool fullDecode = false;  // decode JPEG files whole
    ReadFileProc reader = nullptr;
};

// Each surface carries one reference for the caller (null when not made).
struct OfflinePreparedClip {
    IDirectDrawSurface* surface = nullptr;
    IDirectDrawSurface* beginFrame = nullptr;
    IDirectDrawSurface* endFrame = nullptr;
    bool boxed = false;  // the clip went into the garbage box
};

// False for a clip index out of range, a video clip or a preparation that failed.
bool PrepareClipOffline(CSLWTimeLine* timeLine, int clip, const OfflinePrepareOptions& options,
                        OfflinePreparedClip* out);

}  // namespace SLIDESHOW
