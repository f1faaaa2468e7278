// The timeline builder of the player tests.
#include "player_test_peer.h"

namespace player_test {

using namespace SLIDESHOW;

// Builds a line with a single video track whose clip indices follow the order of the specs,
// hanging each transition on its clip, each clip on the track and the track on the line.
CSLWTimeLine* MakeTimeLine(const std::vector<ClipSpec>& clips) {
    auto* timeLine = new CSLWTimeLine;
    auto* track = new CSLWTLVideoTrack;
    for (const ClipSpec& spec : clips) {
        auto* clip = new CSLWTLVideoClip;
        clip->PutdwStartTime(spec.start);
        clip->PutdwEndTime(spec.end);
        clip->PutdwStartPos(spec.startPos);
        clip->PutbIsBlankFrame(spec.file.empty());
        // A blank clip still gets a non-empty name; the flag above marks it as blank.
        clip->PutszVideoFile(spec.file.empty() ? u"blank.jpg" : spec.file.c_str());
        if (spec.transitionEnd != 0) {
            auto* transition = new CSLWTLEffectClip;
            transition->PutdwStartTime(spec.transitionStart);
            transition->PutdwEndTime(spec.transitionEnd);
            clip->PutpTransition(transition);
        }
        track->AddVideoClip(clip);
    }
    timeLine->AddVideoTrack(track);
    return timeLine;
}

}  // namespace player_test
