// What the movie toolbox says of a file's first sound track: its sample description, with compression
// id -2 for sound of variable bit rate.
#pragma once

#include "medialib/qt_movie_edit.h"

namespace medialib::qt {

constexpr int16_t kVariableCompression = -2, kFixedCompression = -1;

// invalidTrack when the file has no sound track, noMovieFound when it does not open as a movie.
OSErr GetMovieSoundDescription(const WCHAR* path, SoundDescription* description);

}  // namespace medialib::qt
