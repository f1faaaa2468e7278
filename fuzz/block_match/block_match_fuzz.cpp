// Fuzz target: the half-sample block-matching kernels, the quarter-sample SAD and the candidate
// error against scalar models. The models are written here from the headers' contracts (the
// tests keep theirs inside their .cpp files), with the averages of the interpolation model.
// Every plane is a heap block poisoned everywhere but the bytes the model reads, so ASan reports
// any kernel read beyond the documented footprint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/interp/block_match.h"
#include "driver/interp/candidate_error.h"
#include "driver/interp/kernels/interp_kernel_model.h"
#include "fuzz/interp_kernels/footprint.h"

namespace {

using driver::interp::BlockMatchKernel;
using driver::interp::BlockMatchSetup;
using driver::interp::kCandidateOutside;
using driver::interp::kernels::model::avg;
using driver::interp::kernels::model::quarterStep;
using kvfuzz::AddRows;
using kvfuzz::Area;
using kvfuzz::ByteReader;
using kvfuzz::Span;

int32_t Stride(ByteReader& in) {
    switch (in.Byte() % 8) {
        case 0:
            return 0;
        case 1:
            return (in.Byte() & 1) ? 641 : -641;
        case 2:
            return in.Range(-64, 64);
        default:
            return in.Range(16, 96);
    }
}

// --- Block matching ---------------------------------------------------------------------------

// SAD over columns 0..W-2 of rows first, first + step, ... below height; half-y averages with the
// row directly below, half-xy averages vertically first.
uint32_t ModelMatch(const BlockMatchSetup& s, int phase, const uint8_t* c, const uint8_t* b) {
    uint32_t sum = 0;
    const ptrdiff_t st = s.stride;
    for (int32_t r = s.firstMatchRow; r < s.blockHeight; r += s.rowStep) {
        const uint8_t* row = c + r * st;
        const uint8_t* below = row + st;
        for (int32_t i = 0; i < s.blockWidth - 1; ++i) {
            int v = row[i];
            if (phase == driver::interp::kMatchHalfX) v = avg(row[i], row[i + 1]);
            if (phase == driver::interp::kMatchHalfY) v = avg(row[i], below[i]);
            if (phase == driver::interp::kMatchHalfXY)
                v = avg(avg(row[i], below[i]), avg(row[i + 1], below[i + 1]));
            sum += static_cast<uint32_t>(std::abs(v - b[r * st + i]));
        }
    }
    return sum;
}

void FuzzBlockMatch(ByteReader& in) {
    static const int32_t kSteps[] = {1, 2, 4, 8, 0, 3, -1, 16};
    const uint8_t shape = in.Byte();
    BlockMatchSetup s;
    s.rowStep = kSteps[shape % 8];
    s.blockWidth = (shape & 0x40) ? ((shape & 0x80) ? 12 : 8) : 16;
    s.stride = Stride(in);
    const bool aligned = (in.Byte() & 7) != 0;
    const int32_t group = 4 * (s.rowStep > 0 ? s.rowStep : 1);
    s.blockHeight = aligned ? group * in.Range(1, 4) : in.Range(-4, 40);
    s.firstMatchRow = aligned ? group * in.Range(0, 4) : in.Range(0, 40);

    const BlockMatchKernel sentinel = [](const BlockMatchSetup*, const uint8_t*, const uint8_t*) -> uint32_t {
        return 0xFFFFFFFFu;
    };
    BlockMatchKernel kernels[4] = {sentinel, sentinel, sentinel, sentinel};
    const int32_t status = driver::interp::SelectMatchKernels(s, kernels);

    const bool validStep = s.rowStep == 1 || s.rowStep == 2 || s.rowStep == 4 || s.rowStep == 8;
    const bool validWidth = s.blockWidth == 8 || s.blockWidth == 16;
    const int32_t wantStatus = !validStep ? 1 : ((s.blockHeight / s.rowStep) % 4 != 0 ? 1 : 0);
    if (status != wantStatus) __builtin_trap();
    for (int i = 0; i < 4; ++i) {
        const bool stored = kernels[i] != sentinel;
        if (stored != (validStep && validWidth) || (stored && kernels[i] == nullptr)) __builtin_trap();
    }
    if (status != 0 || !validWidth) return;
    // The kernels compare rows in groups of four, counted from firstMatchRow; a status of 0 does not
    // ensure whole groups (rowStep 2 with blockHeight 9, or firstMatchRow 2 of 8), and the kernels
    // then compare whole groups only. Only whole groups are held to the model here; the exact areas
    // still catch any read at or past blockHeight.
    if (s.firstMatchRow < s.blockHeight && (s.blockHeight - s.firstMatchRow) % group != 0) return;

    const int phase = in.Byte() % 4;
    const bool halfY = phase >= driver::interp::kMatchHalfY;
    std::vector<Span> candSpans, blockSpans;
    for (int32_t r = s.firstMatchRow; r < s.blockHeight; r += s.rowStep) {
        AddRows(candSpans, static_cast<ptrdiff_t>(r) * s.stride, s.stride, halfY ? 2 : 1,
                static_cast<size_t>(s.blockWidth));
        AddRows(blockSpans, static_cast<ptrdiff_t>(r) * s.stride, s.stride, 1,
                static_cast<size_t>(s.blockWidth));
    }
    const Area candidate(candSpans, in);
    const Area block(blockSpans, in);
    const uint32_t got = kernels[phase](&s, candidate.origin(), block.origin());
    if (got != ModelMatch(s, phase, candidate.origin(), block.origin())) __builtin_trap();
}

// --- Quarter-sample SAD and candidate error -----------------------------------------------------

// A plane as the model sees it: reads at `shift` + o; with `reads` set, each read is recorded as a
// span (from the plane's first byte), so the kernel can be held to them; without a plane, reads give 0.
struct Recorded {
    const uint8_t* plane;
    std::vector<Span>* reads;
    ptrdiff_t shift = 0;
    int operator[](ptrdiff_t o) const {
        if (reads) reads->push_back({shift + o, 1});
        return plane ? plane[shift + o] : 0;
    }
    Recorded moved(ptrdiff_t by) const { return {plane, reads, shift + by}; }
};

// Columns 0..15 of rows 0, 2, 4, 6: the candidate interpolated towards stepX / stepY, horizontal
// first, against the block. Index fracX + 4 * fracY outside 0..15: 0, nothing read.
uint32_t ModelQuarterPelSad(Recorded block, Recorded cand, int32_t fracX, int32_t fracY, ptrdiff_t stepX,
                            ptrdiff_t stepY, ptrdiff_t stride) {
    const int64_t index = int64_t{fracX} + 4 * int64_t{fracY};
    if (index < 0 || index > 15) return 0;
    const int fx = static_cast<int>(index % 4), fy = static_cast<int>(index / 4);
    uint32_t sum = 0;
    for (int r = 0; r < 8; r += 2) {
        for (int i = 0; i < 16; ++i) {
            const ptrdiff_t o = r * stride + i;
            const int h0 = fx ? quarterStep(cand[o], cand[o + stepX], fx) : cand[o];
            int v = h0;
            if (fy) {
                const int h1 =
                    fx ? quarterStep(cand[o + stepY], cand[o + stepY + stepX], fx) : cand[o + stepY];
                v = quarterStep(h0, h1, fy);
            }
            sum += static_cast<uint32_t>(std::abs(v - block[o]));
        }
    }
    return sum;
}

// A picture stored bottom up or too short for a block: kCandidateOutside. Otherwise both origins
// inside stride + 1 .. (height - 9) * stride - 17, else kCandidateOutside. The vector's
// whole part truncates towards zero; its remainder interpolates towards the vector's direction.
int32_t ModelCandidateError(Recorded reference, Recorded current, uint32_t vector, int32_t blockOffset,
                            int32_t stride, int32_t height, int32_t rowOffset) {
    const int32_t x = static_cast<int16_t>(vector & 0xFFFFu);
    const int32_t y = static_cast<int16_t>(vector >> 16);
    const int64_t pos = int64_t{blockOffset} + int64_t{rowOffset} * stride;
    const int64_t cpos = pos + int64_t{y / 4} * stride + x / 4;
    if (stride <= 0 || height < 9) return kCandidateOutside;
    const int64_t lo = int64_t{stride} + 1, hi = (int64_t{height} - 9) * stride - 17;
    if (pos < lo || pos > hi || cpos < lo || cpos > hi) return kCandidateOutside;
    return static_cast<int32_t>(ModelQuarterPelSad(
        current.moved(static_cast<ptrdiff_t>(pos)), reference.moved(static_cast<ptrdiff_t>(cpos)),
        std::abs(x) % 4, std::abs(y) % 4, x < 0 ? -1 : 1, y < 0 ? -stride : stride, stride));
}

void FuzzCandidateError(ByteReader& in) {
    const int32_t stride = Stride(in);
    const int32_t height = in.Range(0, 48);
    const uint8_t mode = in.Byte();
    const int32_t planeBytes = stride > 0 ? stride * height : 0;
    int32_t blockOffset =
        (mode & 1) ? static_cast<int32_t>(in.Long()) : in.Range(-stride - 8, planeBytes + 8);
    int32_t rowOffset = (mode & 2) ? static_cast<int32_t>(in.Long()) : in.Below(2);
    int16_t vx = static_cast<int16_t>(in.Range(-40, 40)), vy = static_cast<int16_t>(in.Range(-40, 40));
    if (mode & 4) {
        vx = static_cast<int16_t>(in.Word());
        vy = static_cast<int16_t>(in.Word());
    }
    const uint32_t vector = static_cast<uint32_t>(static_cast<uint16_t>(vx)) |
                            (static_cast<uint32_t>(static_cast<uint16_t>(vy)) << 16);

    // First pass without planes: only where the model reads.
    std::vector<Span> refReads, curReads;
    (void)ModelCandidateError({nullptr, &refReads}, {nullptr, &curReads}, vector, blockOffset, stride, height,
                              rowOffset);
    // With a positive stride the safe area keeps every read inside the planes of `height` rows.
    // (A negative stride has no plane layout to hold it to.)
    for (const std::vector<Span>* reads : {&refReads, &curReads}) {
        for (const Span& s : *reads) {
            if (stride > 0 && (s.offset < 0 || s.offset >= planeBytes)) __builtin_trap();
        }
    }
    const Area reference(refReads, in), current(curReads, in);
    const int32_t got = driver::interp::CandidateError(reference.origin(), current.origin(), vector,
                                                       blockOffset, stride, height, rowOffset);
    const int32_t want = ModelCandidateError({reference.origin(), nullptr}, {current.origin(), nullptr},
                                             vector, blockOffset, stride, height, rowOffset);
    if (got != want) __builtin_trap();
}

void FuzzQuarterPelSad(ByteReader& in) {
    const int32_t fracX = in.Range(-6, 9), fracY = in.Range(-3, 5);
    const int32_t stride = Stride(in);
    const int32_t stepX = (in.Byte() & 1) ? -1 : 1;
    const int32_t stepY = (in.Byte() & 1) ? -stride : stride;
    std::vector<Span> blockReads, candReads;
    (void)ModelQuarterPelSad({nullptr, &blockReads}, {nullptr, &candReads}, fracX, fracY, stepX, stepY,
                             stride);
    const Area block(blockReads, in), cand(candReads, in);
    const uint32_t got =
        driver::interp::QuarterPelSad(block.origin(), cand.origin(), fracX, fracY, stepX, stepY, stride);
    if (got != ModelQuarterPelSad({block.origin(), nullptr}, {cand.origin(), nullptr}, fracX, fracY, stepX,
                                  stepY, stride)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    switch (in.Byte() % 3) {
        case 0:
            FuzzBlockMatch(in);
            break;
        case 1:
            FuzzCandidateError(in);
            break;
        default:
            FuzzQuarterPelSad(in);
            break;
    }
    return 0;
}
