// The QuickTime movie source over the platform's movie parser.
#include "medialib/qt_movie_source.h"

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
