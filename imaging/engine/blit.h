// Compositing routines: one rectangle of source pixels mixed into a rectangle of destination pixels,
// with the job described by a BlitContext and the routine chosen once per overlap.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

class RectMask;

// One compositing job. Pointers address the first pixel of the rectangle; with a ratio the source
// and source mask pointers are the blocks' data start and the offset tables position every pixel.
struct BlitContext {
    const int32_t* xMap = nullptr;  // per column of `map`: the source x sampled
    const int32_t* yMap = nullptr;  // per row of `map`: the source y sampled
    int32_t* columnOffsets = nullptr;
    int32_t* rowOffsets = nullptr;
    int32_t* maskColumnOffsets = nullptr;
    int32_t* maskRowOffsets = nullptr;
    PixRect map{};
    int32_t destinationBits = 0;
    int32_t sourceBits = 0;
    const uint32_t* palette = nullptr;  // count, then count entries
    int32_t opacity = 255;
    uint8_t* destination = nullptr;
    uint8_t* destinationAlpha = nullptr;
    const uint8_t* source = nullptr;
    const uint8_t* sourceMask = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t destinationStride = 0;
    int32_t alphaStride = 0;
    int32_t sourceStride = 0;
    int32_t maskStride = 0;
    int32_t ratio = 0;           // nonzero: sample through the offset tables
    int32_t uniformColour = -1;  // of a source block without pixels
    int32_t uniformMask = -1;    // of a source mask block without pixels
    // Shape mode: the shape's rows mask the source instead of a mask plane, and `current` is the
    // rectangle drawn (picture coordinates) where the rows are queried.
    const RectMask* shape = nullptr;
    PixRect current{};
};

using BlitRoutine = int32_t (*)(const BlitContext&);

// What one routine does in each of its four cases.
enum class BlitOp : uint8_t {
    Copy,         // d := s
    Mix,          // d := InvMul(a, d) + Mul(a, s)
    MixFrom0,     // the mix of channel 0 written to all three
    CopyOpaque,   // copy, dA := 255
    Over,         // straight-alpha over, dA := Screen(dA, a)
    OverFrom0,    // the over of channel 0 written to all three
    SampleCopy,   // whole 16- or 48-bit pixels, alpha untouched
    OverPerByte,  // 16 bits: over on both bytes with one weight
    OverHigh,     // 48 bits: over on the high byte of each sample
};

enum class BlitSource : uint8_t { Gray8, Indexed8, Gray16, Rgb24, Rgb48 };

struct BlitBehaviour {
    int32_t destinationBits;
    BlitSource source;
    bool ratio;     // a routine of the sampled family
    bool below255;  // a routine of opacity below 255 (the opacity applies)
    // no alpha and no mask, no alpha and mask, alpha and no mask, alpha and mask
    std::array<BlitOp, 4> cases;
};

// Every routine, a row each. The cells the description leaves open (an indexed source with a mask,
// 16- and 48-bit sources onto 24 bits with an alpha plane and a mask) draw their natural analogue.
constexpr std::array<BlitBehaviour, 22> kBlitBehaviour{{
    {24, BlitSource::Rgb24, false, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {24, BlitSource::Rgb24, true, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {24, BlitSource::Rgb24, false, true, {BlitOp::Mix, BlitOp::Mix, BlitOp::Over, BlitOp::Over}},
    {24, BlitSource::Rgb24, true, true, {BlitOp::Mix, BlitOp::Mix, BlitOp::Over, BlitOp::Over}},
    {8, BlitSource::Gray8, false, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {8, BlitSource::Gray8, true, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {8, BlitSource::Gray8, false, true, {BlitOp::Mix, BlitOp::Mix, BlitOp::Over, BlitOp::Over}},
    {8, BlitSource::Gray8, true, true, {BlitOp::Mix, BlitOp::Mix, BlitOp::Over, BlitOp::Over}},
    {24, BlitSource::Gray8, false, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::OverFrom0}},
    {24, BlitSource::Gray8, true, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::OverFrom0}},
    {24, BlitSource::Gray8, false, true, {BlitOp::Mix, BlitOp::Mix, BlitOp::OverFrom0, BlitOp::OverFrom0}},
    {24,
     BlitSource::Gray8,
     true,
     true,
     {BlitOp::MixFrom0, BlitOp::Mix, BlitOp::OverFrom0, BlitOp::OverFrom0}},
    {24, BlitSource::Indexed8, false, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {24, BlitSource::Indexed8, true, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {24, BlitSource::Gray16, false, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {24, BlitSource::Gray16, true, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {24, BlitSource::Rgb48, false, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {24, BlitSource::Rgb48, true, false, {BlitOp::Copy, BlitOp::Mix, BlitOp::CopyOpaque, BlitOp::Over}},
    {16,
     BlitSource::Gray16,
     false,
     false,
     {BlitOp::SampleCopy, BlitOp::SampleCopy, BlitOp::SampleCopy, BlitOp::OverPerByte}},
    {16,
     BlitSource::Gray16,
     true,
     false,
     {BlitOp::SampleCopy, BlitOp::SampleCopy, BlitOp::SampleCopy, BlitOp::OverPerByte}},
    {48,
     BlitSource::Rgb48,
     false,
     false,
     {BlitOp::SampleCopy, BlitOp::SampleCopy, BlitOp::SampleCopy, BlitOp::OverHigh}},
    {48,
     BlitSource::Rgb48,
     true,
     false,
     {BlitOp::SampleCopy, BlitOp::SampleCopy, BlitOp::SampleCopy, BlitOp::OverHigh}},
}};

// The row of kBlitBehaviour for the depths and circumstances, -1 for none.
int32_t BlitBehaviourRow(int32_t destinationBits, const BlitContext& context);
// The routine of that row, or null; in shape mode the shape routine for the depths, or null.
BlitRoutine SelectBlitRoutine(int32_t destinationBits, const BlitContext& context);
// The shape routines: 24 onto 24 and 8 onto 8 bits at 1:1, null for anything else. Per row, the
// first span's columns (clipped to `current`) mix (over with an alpha plane) with weight Mul(k, w);
// with exactly two spans the stretch between them takes weight k (a straight copy at k = 255 without
// alpha plane) and the second span's columns as the first's. Other columns stay.
BlitRoutine SelectShapeBlitRoutine(int32_t destinationBits, const BlitContext& context);

// For tests: a watcher called by the pipeline right before (after = false) and right after
// (after = true) every routine it runs; null for none.
using BlitWatcher = void (*)(const BlitContext& context, bool after);
void SetBlitWatcher(BlitWatcher watcher);

}  // namespace imaging::engine
