// The movie playback calls the QuickTime player makes, over a filter graph of the media backing: a
// movie is a rendered file whose picture goes to the port's window at the movie box. Time scale 600.
#pragma once

#include <cstdint>

#include "platform/win32/windef.h"

namespace medialib::qt {

using TimeValue = int32_t;
using TimeScale = int32_t;
using Fixed = int32_t;
using OSErr = int16_t;
constexpr OSErr noErr = 0, fnfErr = -43, invalidMovie = -2010;
constexpr uint32_t VideoMediaType = 0x76696465;  // 'vide'
constexpr uint32_t SoundMediaType = 0x736F756E;  // 'soun'

struct QtRect {
    int16_t top, left, bottom, right;
};

struct MovieRecord;
using Movie = MovieRecord*;
// The port association of a window: where the movie draws.
struct PortRecord;
using CGrafPtr = PortRecord*;

OSErr NewMovieFromFile(Movie* movie, const WCHAR* path);
void DisposeMovie(Movie movie);
CGrafPtr CreatePortAssociation(HWND window);
void DestroyPortAssociation(CGrafPtr port);

TimeScale GetMovieTimeScale(Movie movie);
TimeValue GetMovieDuration(Movie movie);
void GetMovieBox(Movie movie, QtRect* box);
void SetMovieBox(Movie movie, const QtRect* box);
void SetMovieGWorld(Movie movie, CGrafPtr port, void* device);
// Enabled tracks of a media type.
int32_t GetMovieTrackCount(Movie movie);
int32_t CountEnabledTracks(Movie movie, uint32_t mediaType);
// Samples of the timing track (frames of the picture; 1 without a picture).
int32_t GetTimingSampleCount(Movie movie);

void StartMovie(Movie movie);
void StopMovie(Movie movie);
void GoToBeginningOfMovie(Movie movie);
void GoToEndOfMovie(Movie movie);
void MoviesTask(Movie movie, long maxMs);
bool IsMovieDone(Movie movie);
TimeValue GetMovieTime(Movie movie, void* unused);
void SetMovieTimeValue(Movie movie, TimeValue t);
void SetMovieRate(Movie movie, Fixed rate);
void SetMovieVolume(Movie movie, int16_t volume);  // 0..256
void SetMovieActiveSegment(Movie movie, TimeValue start, TimeValue duration);
void UpdateMovie(Movie movie);
// Draws the current picture at the movie box into a paint of the port's window.
void DrawMovie(Movie movie, HDC dc);

}  // namespace medialib::qt
