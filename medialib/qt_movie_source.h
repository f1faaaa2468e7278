// The QuickTime movie source: MOV, QT and 3GP files (and MP4 on a machine without the maker's MP4
// splitter) read through the platform's movie parser, with the frame, seek and sound handling of the
// DirectShow video source and the movie rules on top: one picture track and one sound track at most,
// a picture box of at least 1x1, and the movie's play-speed steps.
#pragma once

#include "medialib/dshow_video_source.h"

class CQTMovieSource : public CDShowVideoSource {
  public:
    explicit CQTMovieSource(const WCHAR* path);

    int Open(int mode, void* arg) override;
    int SetPlaySpeed(double speed) override;
    // Never later than half a frame before the end.
    int Seek(LONGLONG position) override;
    // Frame stepping ends (2) within 5 ms of the range end.
    int UpdateFrame(LONGLONG time) override;
    // The sound track's volume becomes MulDiv(volume, 256, 100) of 256; both values 0-100.
    int SetVolume(int volume, int balance) override;
    int GetTrackVolume() const { return nTrackVolume; }

    int bSoundOnly = 0;
    int nTrackVolume = 256;  // the first sound track's, 0-256
};

namespace medialib {

// Enabled picture and sound tracks of a movie file; 0 when the platform's parser does not take it.
int CountMovieTracks(LPCWSTR path, int* video, int* sound);

}  // namespace medialib
