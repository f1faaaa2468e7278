// The pump of KtrConvertMedia and the joined conversion: answers each request of the save with one
// picture or one block of audio from an opened, running source.
#pragma once

#include "medialib/convert/convert_rules.h"
#include "medialib/kinetra_save.h"
#include "medialib/stream_source.h"

namespace medialib {

struct PumpJob {
    void* save = nullptr;
    CVideoSource* source = nullptr;
    const WCHAR* target = nullptr;  // its volume's free space is watched
    // Lead-in and tail pictures (packed DIBs) and the timeline, ms: H, the clip [S, E], T in all.
    HGLOBAL head = nullptr, tail = nullptr;
    LONGLONG headMs = 0, tailMs = 0, startMs = 0, endMs = 0, totalMs = 0;
    int width = 0, height = 0;  // the job's picture
    PictureRect rect{};
    LONGLONG frameDuration = 0;             // 100-ns
    platform::dshow::WAVEFORMATEX audio{};  // the job's (output) format
    bool monoFold = false;                  // the source gives stereo for a mono job
    bool sourceSound = true;                // false: the clip's audio is silence, the source is not asked
    bool unseekableWm = false;
    bool sequential = false;
    IDirectDrawSurface* black = nullptr;  // replaces every frame when given
    Mp4AudioAccumulator* accumulator = nullptr;
    SaveProgressProc callback = nullptr;
    long user = 0;
    // The joined conversion: one segment from the clocks' values at its start, its length (100-ns); no
    // pictures, no accumulator, gaps in pieces of at most a second.
    bool joined = false;
    LONGLONG videoStart = 0, audioStart = 0, segment = 0;
    int* lastPercent = nullptr;  // shared across the segments of a join
};

enum class PumpEnd { Normal, Cancel, DiskFull };

PumpEnd RunPump(PumpJob& job);

}  // namespace medialib
