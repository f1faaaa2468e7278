// The QuickTime movie source over the platform's movie parser.
#include "medialib/qt_movie_source.h"

#include <algorithm>
#include <cmath>

#include "medialib/graph_helpers.h"
#include "medialib/source_factory.h"

namespace medialib {

namespace dshow = platform::dshow;

int CountMovieTracks(LPCWSTR path, int* video, int* sound) {
    if (video) *video = 0;
    if (sound) *sound = 0;
    IBaseFilter* parser = nullptr;
    IGraphBuilder* graph = RenderFileForParser(path, &parser);
    if (!graph) return 0;
    CountOutputStreams(parser, video, sound);
    parser->Release();
    graph->Release();
    return 1;
}

CStreamSource* CreateQtMovieSource(const WCHAR* path) {
    return new CQTMovieSource(path);
}

}  // namespace medialib

CQTMovieSource::CQTMovieSource(const WCHAR* path) : CDShowVideoSource(path) {}

int CQTMovieSource::Open(int mode, void* arg) {
    if (nFileState <= 0) return 0;
    bool first = nFirstOpen != 0;
    if (first) {
        // A movie of more than one picture or sound track, or of none, is not taken.
        int video = 0, sound = 0;
        if (!medialib::CountMovieTracks(szFile, &video, &sound) || video > 1 || sound > 1 ||
            video + sound == 0)
            return 0;
        bSoundOnly = video == 0;
    }
    if (bSoundOnly) {
        // A sound-only movie: its sound track times it and leads; there is no picture.
        int r = CDShowVideoSource::Open(kOpenAudioData, arg);
        if (r) {
            nOpenMode = mode;
            nActiveStream = 1;
            nWidth = nHeight = 0;
            if (nFrameCount < 1) nFrameCount = 1;
        }
        return r;
    }
    int r = CDShowVideoSource::Open(mode, arg);
    if (r && first && (nWidth < 1 || nHeight < 1)) {
        Close();
        nFirstOpen = 1;
        return 0;
    }
    return r;
}

int CQTMovieSource::SetPlaySpeed(double speed) {
    // The movie's rate steps: at most ten times either way, never 0, and a change of 0.1 at least.
    if (speed < -10.0 || speed > 10.0 || speed == 0 || std::fabs(dPlaySpeed - std::fabs(speed)) < 0.1)
        return 0;
    double s = std::fabs(speed);
    if (CDShowVideoSource::SetPlaySpeed(s)) return 1;
    dPlaySpeed = s;
    return 1;
}

int CQTMovieSource::Seek(LONGLONG position) {
    if (position < 0) position = 0;
    if (dFrameRate > 0) {
        const auto last =
            static_cast<LONGLONG>(static_cast<double>(llDuration) - 10000000.0 / dFrameRate / 2);
        position = std::min(position, std::max<LONGLONG>(last, 0));
    }
    return CDShowVideoSource::Seek(position);
}

int CQTMovieSource::UpdateFrame(LONGLONG time) {
    constexpr LONGLONG kEndSlack = 50000;  // 5 ms
    const bool stepping = (nOpenMode & (kOpenVideoFrames | kOpenVideoFramesAlt)) &&
                          !(nOpenMode & kOpenPlayback) && !((nOpenMode & kOpenAudioData) && nActiveStream);
    if (stepping && std::max<LONGLONG>({llPosition, llRangeStart, 0}) >= llRangeEnd - kEndSlack) return 2;
    return CDShowVideoSource::UpdateFrame(time);
}

int CQTMovieSource::SetVolume(int volume, int balance) {
    if (volume < 0 || volume > 100 || balance < 0 || balance > 100 || nFileState <= 0 || nFirstOpen) return 0;
    if (static_cast<int>(nTrackVolume * 0.390625) == volume) return 1;
    nTrackVolume = static_cast<int>((static_cast<long long>(volume) * 256 + 50) / 100);
    nVolume = volume;
    // The graph's sound follows the track's level (a level of 256 is full volume).
    CDShowVideoSource::SetVolume(volume, balance);
    return 1;
}
