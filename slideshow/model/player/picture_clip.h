// Picture clip helpers: how far a picture with a pan/crop may be reduced, the pan/crop copy scaled to
// the reduced picture, aspect fitting, and the decoding of a clip's picture file at the size its road
// needs.
#pragma once

#include "platform/win32/windef.h"
#include "slideshow/model/effect_clip.h"
#include "slideshow/model/video_clip.h"

namespace SLIDESHOW {

// A new pan/crop clip scaled to the reduced picture, or null when the picture is not to be reduced (no
// clip, not a pan/crop, no block, a factor of about 1, a reduced side of 1 or less); the outputs get
// the reduced size, or the picture's own. `saving`: the movie export's factor.
CSLWTLEffectClip* MakeScaledPanCrop(int width, int height, CSLWTLEffectClip* panCrop, int drawWidth,
                                    int drawHeight, int* outWidth, int* outHeight, bool saving = false);
// The reduction factor at which the pan/crop's windows still fill the draw area. Without angles the two
// windows' fitting factors give the smaller one unless they differ too much: playback keeps the picture
// whole above a ratio of 2.1; the movie export (`saving`) above 1.6, and takes 0.8 x the smaller above 1.1.
double ComputePanCropScale(CSLWTLEffectClip* panCrop, int drawWidth, int drawHeight, bool saving = false);
// Times, name, kind and block of source into destination, the windows and centres scaled from a
// width x height picture to a reducedWidth x reducedHeight one.
void CopyScaledPanCrop(int width, int height, CSLWTLEffectClip* source, int reducedWidth, int reducedHeight,
                       CSLWTLEffectClip* destination);
void ScaleRectAndPoint(int width, int height, int reducedWidth, int reducedHeight, RECT* rect, POINT* point);
// The largest rectangle of width:height inside the box, centred; false for a width or height of 0.
bool FitRect(int width, int height, const RECT* box, RECT* out);

// A picture above this many pixels a side, or 2^31 bytes at 24 bits, is refused.
constexpr int kMaxPictureSide = 32767;
bool PictureSizeAllowed(int64_t width, int64_t height);

// How a picture file was decoded: the size it has in the file and the size decoded (equal when whole).
struct DecodedSize {
    int fileWidth = 0, fileHeight = 0;
    int width = 0, height = 0;
    bool scaled() const { return width != fileWidth || height != fileHeight; }
};
// The clip's picture file as a packed DIB. A JPEG file (unless full) is decoded at the smallest DCT scale
// that still covers what the clip's road needs in the box: its crop, its rotated bounds fitted into the
// box, or its pan/crop's reduced size. Other files and full decodes are read whole. Null when the file
// cannot be read or its header gives a picture that is too large.
HGLOBAL DecodeClipPicture(const char16_t* path, CSLWTLVideoClip* clip, SIZE box, bool full, DecodedSize* size,
                          bool saving = false);
// The rectangle scaled from file pixels to decoded ones.
RECT ScaleToDecoded(const RECT& rect, const DecodedSize& size);

}  // namespace SLIDESHOW
