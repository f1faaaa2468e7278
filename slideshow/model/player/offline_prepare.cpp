// A picture clip prepared by a clip thread that never runs, on a player without a window.
#include "slideshow/model/player/offline_prepare.h"

#include "slideshow/model/player/clip_thread.h"

namespace SLIDESHOW {

// Runs the clip thread's preparation on the calling thread, against a player that lives only for
// this call.
bool PrepareClipOffline(CSLWTimeLine* timeLine, int clip, const OfflinePrepareOptions& options,
                        OfflinePreparedClip* out) {
    *out = {};
    if (timeLine == nullptr) return false;
    CSlideShow player(nullptr, timeLine, -1, -1, nullptr, nullptr, false);
    if (clip < 0 || clip >= player.nClipCount || player.pClips[clip].bIsVideo) return false;
    player.nPlayWidth = options.play.cx;
    player.nPlayHeight = options.play.cy;
    // Every depth other than 32 becomes 24.
    player.nBitsPixel = options.depth == 32 ? 32 : 24;
    CClipThread thread;
    thread.pSlideShow = &player;
    thread.pReadFileProc = options.reader;
    thread.SetFullDecode(options.fullDecode);
    const bool ok = thread.PrepareClip(clip);
    VIDEOCLIP& record = player.pClips[clip];
    record.Lock();
    // The player is a local object, so each surface handed out gets a reference of its own, taken
    // while the record is locked.
    auto hand = [](IDirectDrawSurface* s) {
        if (s != nullptr) s->AddRef();
        return s;
    };
    out->surface = hand(static_cast<IDirectDrawSurface*>(record.pSource));
    out->beginFrame = hand(record.pBeginFrame);
    out->endFrame = hand(record.pEndFrame);
    record.UnLock();
    out->boxed = player.pGarbageBox != nullptr && player.pGarbageBox->HasClip(clip);
    // The surface is tested as well, because LoadPictureClip reports success for a blank clip
    // whose frame could not be made.
    return ok && out->surface != nullptr;
}

}  // namespace SLIDESHOW
