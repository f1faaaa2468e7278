// The MPEG save back end's settings: the writer class and MPEG kind of a sub type, the frame-rate code,
// the audio bit-rate index and the records handed to the maker's MPEG writers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "medialib/kinetra_save.h"

namespace medialib {

enum class MpegWriterClass { None, Classic, Extended, Multiplexer };

// The writer of a record: types 4 and 13 always a classic or extended one; type 9 by sub type (none for
// 6-9, 17-19 and 30 or more).
MpegWriterClass MpegWriterFor(const tagSAVEASSTRUCT& record);
// 1 MPEG-1, 0 MPEG-2, 2 VCD, 3 DVD, 4 SVCD.
int MpegKind(int subType);
// MPEG frame_rate_code of a rate (below 23.97 gives 4).
int MpegFrameRateCode(double rate);
// MPEG-1 Layer II bit-rate index of the sound's average bytes a second read as kbit/s (10 for others).
int MpegAudioIndex(unsigned long averageBytesPerSecond);

constexpr size_t kMpegClassicBytes = 220;
std::array<uint8_t, kMpegClassicBytes> MpegClassicSettings(const tagSAVEASSTRUCT& record);
// The extended writer's record (as the writer gave it) with the library's values, the library settings
// (KtrSetEngineParam), the DV source rules, the rotate tag and a waiting KtrSetEngineParamEX record, which
// is used up.
void ApplyMpegExtendedSettings(const tagSAVEASSTRUCT& record, std::vector<uint8_t>* extended);

// Turns `surface`'s picture up by one row in place, keeping the last row, which takes the third-last one
// when there are three rows or more (a DV source's line shift).
void ShiftDvPicture(platform::ddraw::IDirectDrawSurface* surface);

// Whether an MPEG file carries the rotate tag in its first pack; 0 for a missing file.
int HasRotateTag(const WCHAR* path);

}  // namespace medialib
