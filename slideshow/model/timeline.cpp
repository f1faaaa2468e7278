// CSLWTimeLine: tracks, deep copies and destruction.
#include "slideshow/model/timeline.h"

#include <new>

namespace SLIDESHOW {

namespace {

// Holds the track lists of a timeline and makes deep copies of them. Copy construction and
// assignment both go through copyFrom, which takes version and header and then clones each track,
// with the version choosing the class of the video tracks. Assignment first empties the lists,
// because copyFrom only appends.
CSLWTLVideoTrack* copyTrackFor(SLWVERSION version, const CSLWTLVideoTrack& track) {
    switch (version) {
        case SLWVERSION_V1_QUORIN:
            return new (std::nothrow) CSLWTLVideoTrackOne4Quorin(track);
        case SLWVERSION_V1_LUMPV:
            return new (std::nothrow) CSLWTLVideoTrackOne4LumPV(track);
        default:
            return new (std::nothrow) CSLWTLVideoTrack(track);
    }
}

}  // namespace

CSLWTimeLine::CSLWTimeLine(const CSLWTimeLine& other) {
    copyFrom(other);
}

CSLWTimeLine& CSLWTimeLine::operator=(const CSLWTimeLine& other) {
    // Without this test, destroyAll would empty the very lists that are about to be copied.
    if (this == &other) return *this;
    destroyAll();
    copyFrom(other);
    return *this;
}

CSLWTimeLine::~CSLWTimeLine() {
    destroyAll();
}

void CSLWTimeLine::destroyAll() {
    videoTracks_.clear();
    audioTracks_.clear();
}

void CSLWTimeLine::copyFrom(const CSLWTimeLine& other) {
    // The version has to be taken over before the loop, which passes version_ to copyTrackFor.
    version_ = other.version_;
    header_ = other.header_;
    for (uint32_t i = 0; i < other.videoTracks_.size(); ++i) {
        CSLWTLVideoTrack* copy = copyTrackFor(version_, *other.videoTracks_.at(i));
        // A copy the list could not take is still owned here and is deleted. When memory runs out
        // the track is left out and the loop goes on.
        if (copy && !videoTracks_.append(copy)) delete copy;
    }
    for (uint32_t i = 0; i < other.audioTracks_.size(); ++i) {
        auto* copy = new (std::nothrow) CSLWTLAudioTrack(*other.audioTracks_.at(i));
        if (copy && !audioTracks_.append(copy)) delete copy;
    }
}

CSLWTLVideoTrack* CSLWTimeLine::GetVideoTracks(int index) {
    return videoTracks_.at(index);
}

CSLWTLAudioTrack* CSLWTimeLine::GetAudioTracks(int index) {
    return audioTracks_.at(index);
}

bool CSLWTimeLine::AddVideoTrack(CSLWTLVideoTrack* track) {
    // On false the track stays with the caller, which has to free it.
    return track && videoTracks_.append(track);
}

bool CSLWTimeLine::AddAudioTrack(CSLWTLAudioTrack* track) {
    return track && audioTracks_.append(track);
}

CSLWTLHeader::CSLWTLHeader() = default;
CSLWTLHeader::CSLWTLHeader(const CSLWTLHeader& other) = default;
CSLWTLHeader& CSLWTLHeader::operator=(const CSLWTLHeader& other) = default;
CSLWTLHeader::~CSLWTLHeader() = default;
CSLWTimeLine::CSLWTimeLine() = default;

DWORD CSLWTimeLine::GetVideoTrackCount() const {
    return videoTracks_.size();
}

DWORD CSLWTimeLine::GetAudioTrackCount() const {
    return audioTracks_.size();
}

}  // namespace SLIDESHOW
