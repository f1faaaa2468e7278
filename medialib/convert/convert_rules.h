// The rules of the conversions that need no source: completing a target record, the sample-rate
// ladder, matched frame rates, the fitted output size and picture rectangle, repeat counts, the MP4
// engine's audio blocks and the joined conversions' segment ranges.
#pragma once

#include <cstdint>
#include <vector>

#include "medialib/kinetra_save.h"

namespace medialib {

// Results of KtrConvertMedia and the joined conversions.
enum ConvertResult : int {
    CONVERT_OK = 0,
    CONVERT_CANCELLED = -1,
    CONVERT_NO_SOURCE = -2,
    CONVERT_EMPTY_SOURCE = -3,
    CONVERT_SOURCE_UNREADABLE = -4,
    CONVERT_SAVE_REFUSED = -5,
    CONVERT_DISK_FULL = -6,
    CONVERT_NOT_INITIALIZED = -7,
    CONVERT_BAD_ARGUMENTS = -8,
    CONVERT_AC3_UNDECODABLE = -10,
    CONVERT_NO_VIDEO_ENCODER = -11,
    CONVERT_NO_AUDIO_ENCODER = -12,
    CONVERT_DIVX_SOURCE = -13,
    CONVERT_NO_QUICKTIME = -14,
    CONVERT_NO_BLACK_PICTURE = -15,
};

// Completes the caller's record for MPEG (9), MP4 (14) and MP4 engine (15) targets; other types stay.
void CompleteConvertTarget(tagSAVEASSTRUCT* target);
// 8,000, 16,000, 22,050 or 44,100 Hz for a sample rate (by its whole kHz: below 16, 22, 44, or more).
DWORD RateLadder(DWORD samplesPerSec);
// Matched mode: the target keeps the source's own frame rate and picture shape.
bool IsMatchedConvert(const tagSAVEASSTRUCT& target);
// The job's frame rate in matched mode from the source's rate; `callerRate` is the completed record's.
double MatchedFrameRate(double sourceRate, double jobRate, int fileType, double callerRate);
// The output size of a job from the source size; `caller` may have its zero sizes set (rotated MPEG and
// MP4 engine targets). 0 when the size cannot be had.
int ConvertOutputSize(tagSAVEASSTRUCT* caller, int sourceWidth, int sourceHeight, bool mpeg2Source,
                      int* width, int* height);

struct PictureRect {
    int left, top, right, bottom;
};
// Where the source picture goes inside a w x h output of display aspect x:y. In matched mode the size
// is cut to the aspect (multiples of 16) and the picture fills it; otherwise bars are kept.
PictureRect ConvertPictureRect(int* w, int* h, int x, int y, bool matched);
// The joined conversion's rectangle: no rounding, the size never changes.
PictureRect JoinPictureRect(int w, int h, int x, int y);

// Frame-rate conversion by repeat counts: how often each source frame is written.
class FrameRepeater {
  public:
    FrameRepeater(double sourceRate, double outputRate);
    unsigned long next();

  private:
    int64_t fs_, fo_, a_ = 0;
};

// The MP4 engine's audio: the save gets blocks of exactly kBlock bytes.
class Mp4AudioAccumulator {
  public:
    static constexpr size_t kBlock = 8136;
    using Sink = int (*)(void* save, BYTE* data, unsigned long bytes);
    Mp4AudioAccumulator(void* save, Sink sink) : save_(save), sink_(sink), buffer_(2 * kBlock) {}
    // 0 when a write failed.
    int push(const BYTE* chunk, size_t bytes);
    // What is left, padded with `silence` to a whole block and written; 1 when nothing was left.
    int flush(BYTE silence);
    size_t fill() const { return fill_; }

  private:
    void* save_;
    Sink sink_;
    std::vector<BYTE> buffer_;
    size_t fill_ = 0;
};

// One file's segment, 100-ns units.
struct SegmentRange {
    int64_t start, end;
};
// The video join's range rule (end 0 or less: to the file's end; end before start: the whole file);
// answers the length in ms.
int64_t NormalizeVideoSegment(SegmentRange* s, int64_t fileLength100ns);
// The audio join's: whether the segment counts, with an end of 0 set to the file's end; *ms its length
// (0 for an end before its start).
bool NormalizeAudioSegment(SegmentRange* s, int64_t fileLength100ns, int64_t* ms);

}  // namespace medialib
