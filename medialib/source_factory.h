// The source factories: the media type by name, then the matching source opened and a first frame
// decoded, falling back to other back ends in a fixed order.
#pragma once

#include "medialib/stream_source.h"
#include "platform/win32/windef.h"

namespace medialib {

// Constructors of the sources other parts of the library provide (GIF, QuickTime, Windows Media,
// MP4); a null entry means that back end is not part of this build, and the factory treats its
// source as one that could not be made.
using SourceCreator = CStreamSource* (*)(const WCHAR* path);
// The movie source over the platform's movie parser (qt_movie_source.h).
CStreamSource* CreateQtMovieSource(const WCHAR* path);
// The animated GIF source (gif_source.h).
CStreamSource* CreateGifSource(const WCHAR* path);
// The Windows Media source over the maker's reader library (wmf_video_source.h).
CStreamSource* CreateWmfVideoSource(const WCHAR* path);
// The MP4 engine's source (mp4_video_source.h).
CStreamSource* CreateMp4VideoSource(const WCHAR* path);
struct SourceCreators {
    SourceCreator gif = CreateGifSource;
    SourceCreator quickTime = CreateQtMovieSource;
    SourceCreator windowsMedia = CreateWmfVideoSource;
    SourceCreator mp4 = CreateMp4VideoSource;
};
SourceCreators& sourceCreators();

// 1 when the maker's MP4 engine opens the file.
int IsMp4EngineFile(LPCWSTR path);
int ProbeLeadingSilence(LPCWSTR path, LPCWSTR extension);
// Whether the maker's Windows Media reader library can be loaded from the library's folder.
int HasWindowsMediaReader();
// Whether the Windows Media runtime offers its synchronous reader.
int HasWmSyncReader();
// A maker library loaded from the media library's own folder only (null when missing or when that
// folder cannot be determined).
HMODULE LoadFromLibraryFolder(const char16_t* name);

}  // namespace medialib

extern "C" int KtrIsMP4ASF(const WCHAR* file);
