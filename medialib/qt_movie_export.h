// The movie exporter ('spit', 'MooV'): a movie file made again with the codec type, quality, sound format
// and rate of its settings container, reporting its progress to a movie progress procedure.
#pragma once

#include <cstdint>
#include <span>

#include "medialib/mov_export_settings.h"
#include "medialib/qt_movie_edit.h"

namespace medialib::qt {

constexpr OSType MovieExportType = 0x73706974;                 // 'spit'
constexpr OSType MovieFileType = 0x4D6F6F56;                   // 'MooV'
constexpr uint32_t createMovieFileDontOpenFile = 0x00000004u;  // export only
constexpr int16_t movieProgressOpen = 0, movieProgressUpdatePercent = 1, movieProgressClose = 2;

// Answers non-zero to stop the export; the fraction done is 16.16 fixed point.
using MovieProgressProc = OSErr (*)(int16_t message, Fixed percentDone, long refCon);

struct MovieExporterRecord;
using MovieExportComponent = MovieExporterRecord*;

// The exporter of that type and subtype; noCodecErr for any other.
OSErr OpenMovieExporter(OSType type, OSType subType, MovieExportComponent* exporter);
void CloseComponent(MovieExportComponent exporter);
// paramErr for a settings container the exporter refuses (the export then cannot run).
OSErr MovieExportSetSettingsFromAtomContainer(MovieExportComponent exporter,
                                              std::span<const uint8_t> settings);
OSErr SetMovieProgressProc(MovieExportComponent exporter, MovieProgressProc proc, long refCon);
// Exports the movie file at `source` (a Windows path) to `target` through the exporter: noErr, the
// exporter's or file's error, userCanceledErr when the progress procedure stopped it (`target` is then
// incomplete and left to the caller).
OSErr ConvertMovieToFile(const WCHAR* source, const WCHAR* target, OSType fileType, OSType creator,
                         int16_t script, uint32_t flags, MovieExportComponent exporter);

}  // namespace medialib::qt
