// The movie writing calls of the QuickTime writer over the platform's movie file writer: a movie file
// with tracks, each with one media of its own time scale and sample description, samples added in time
// order, the movie resource written at the end.
#pragma once

#include <cstdint>
#include <string>

#include "medialib/qt_image_compression.h"
#include "medialib/qt_sound_converter.h"

namespace medialib::qt {

constexpr OSErr bdNamErr = -37, ioErr = -36, dskFulErr = -34, invalidTrack = -2009, invalidMedia = -2008,
                userCanceledErr = -128, noMovieFound = -2048;
constexpr uint32_t createMovieFileDeleteCurFile = 0x80000000u;
constexpr uint32_t createMovieFileDontCreateResFile = 0x10000000u;
constexpr int16_t kFullVolume = 256;

struct EditMovieRecord;
using EditMovie = EditMovieRecord*;
struct TrackRecord;
using Track = TrackRecord*;
struct MediaRecord;
using Media = MediaRecord*;

// Creates the movie file at a Windows path (replacing a file there only with the delete flag); bdNamErr
// for a path that names no file here.
OSErr CreateMovieFile(const WCHAR* path, OSType creator, int16_t script, uint32_t flags, EditMovie* movie);
// Writes the movie resource; the movie's samples before it are in the file.
OSErr AddMovieResource(EditMovie movie);
// Closes the file and frees the movie, its tracks and media.
void DisposeEditMovie(EditMovie movie);

Track NewMovieTrack(EditMovie movie, Fixed width, Fixed height, int16_t volume);
Media NewTrackMedia(Track track, OSType mediaType, TimeScale scale);
OSErr BeginMediaEdits(Media media);
OSErr EndMediaEdits(Media media);
// The sample description of the media's samples (before its first sample).
OSErr SetMediaImageDescription(Media media, const ImageDescription& description);
OSErr SetMediaSoundDescription(Media media, const SoundDescription& description);
// `count` samples in `size` bytes, each `durationPerSample` long in the media's time scale.
OSErr AddMediaSample(Media media, const uint8_t* data, size_t size, TimeValue durationPerSample,
                     int32_t count, bool sync);
// The media's samples so far, in its time scale.
int64_t GetMediaDuration(Media media);
OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                           Fixed rate);

}  // namespace medialib::qt
