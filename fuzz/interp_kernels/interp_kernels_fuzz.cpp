// Fuzz target: every interpolation kernel of the filled table against the scalar model.
// Each source and destination area is a heap block holding exactly the rows the kernel may touch,
// the bytes between rows poisoned, so ASan reports any read or write outside that footprint.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/interp/kernels/interp_kernel_model.h"
#include "driver/interp/kernels/interp_kernel_table.h"
#include "fuzz/interp_kernels/footprint.h"

namespace {

using namespace driver::interp::kernels;
using kvfuzz::AddRows;
using kvfuzz::Area;
using kvfuzz::ByteReader;
using kvfuzz::Span;

const InterpKernelTable& Table() {
    static const InterpKernelTable table = [] {
        InterpKernelTable t{};
        FillKernelTable(t);
        return t;
    }();
    return table;
}

int32_t Stride(ByteReader& in) {
    switch (in.Byte() % 8) {
        case 0:
            return 0;
        case 1:
            return (in.Byte() & 1) ? 640 : -641;
        case 2:
            return 8 * in.Range(-8, 8);
        case 3:
            return in.Range(-4096, 4096);
        default:
            return in.Range(-40, 40);
    }
}

int32_t Weight(ByteReader& in) {
    switch (in.Byte() % 8) {
        case 0:
            return static_cast<int32_t>(in.Long());
        case 1:
            return in.Range(0, 256) + ((in.Byte() & 1) ? 65536 : -65536);
        case 2:
            return (in.Byte() & 1) ? 0 : 256;
        default:
            return in.Range(1, 254);
    }
}

// A few rows and columns from the co-located sample.
ptrdiff_t NearOffset(ByteReader& in, int32_t stride) {
    return static_cast<ptrdiff_t>(in.Range(-3, 3)) * stride + in.Range(-5, 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    const int entry = static_cast<int>(in.Word() % kKernelEntryCount);
    const uint8_t mode = in.Byte();
    const int32_t rows = (mode & 0x80) && (mode & 0x40) ? -static_cast<int32_t>(in.Byte() % 3) : 1 + mode % 8;
    const int32_t srcStride = Stride(in);
    const int32_t dstStride = Stride(in);
    const int32_t w = Weight(in);

    const int table = entry / kKernelSlotCount;
    const int slot = entry % kKernelSlotCount;
    const int phase = table / kKernelKindCount;
    const int kind = table % kKernelKindCount;
    const bool fetches = kind != kKernelKindTemporal;
    const int fracs[2] = {slot % kFractionCodeCount, slot / kFractionCodeCount};
    const bool colocated[2] = {phase<4, phase> 0};

    // Per source: its co-located rows, and its fetch either among them (one block) or in a block
    // of its own, anywhere in memory.
    std::vector<Span> sideSpans[2], fetchSpans[2];
    bool nearFetch[2];
    ptrdiff_t nearOff[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        nearFetch[i] = (in.Byte() & 1) != 0;
        if (colocated[i]) AddRows(sideSpans[i], 0, srcStride, rows, kKernelColumns);
        if (!fetches) continue;
        const size_t width = kKernelColumns + ((fracs[i] & 3) != 0 ? 1 : 0);
        const int32_t height = rows + ((fracs[i] >> 2) != 0 ? 1 : 0);
        if (nearFetch[i]) {
            nearOff[i] = NearOffset(in, srcStride);
            AddRows(sideSpans[i], nearOff[i], srcStride, height, width);
        } else {
            AddRows(fetchSpans[i], 0, srcStride, height, width);
        }
    }
    Area sourceP(sideSpans[0], in), sourceQ(sideSpans[1], in);
    Area fetchP(fetchSpans[0], in), fetchQ(fetchSpans[1], in);
    const uint8_t* P = sourceP.origin();
    const uint8_t* Q = sourceQ.origin();
    const ptrdiff_t offP = nearFetch[0] ? nearOff[0] : kvfuzz::Distance(P, fetchP.origin());
    const ptrdiff_t offQ = nearFetch[1] ? nearOff[1] : kvfuzz::Distance(Q, fetchQ.origin());

    // The destination is only written: its old bytes come from the input and must not matter.
    std::vector<Span> destSpans;
    AddRows(destSpans, 0, dstStride, rows, kKernelColumns);
    Area dest(destSpans, in);
    std::vector<uint8_t> want(static_cast<size_t>(kKernelMaxRows) * kKernelColumns);

    // No kernel reads the owner: a zero-byte block.
    const Area owner({}, in);
    Table()[entry](owner.origin(), P, Q, dest.origin(), offP, offQ, srcStride, dstStride, w, rows);
    model::kernelAt(entry, P, Q, want.data(), offP, offQ, srcStride, kKernelColumns, w, rows);

    // Rows may overlap (|dstStride| < 8): the last row stored wins, as in the model's order.
    for (int32_t r = 0; r < rows; ++r) {
        for (int c = 0; c < kKernelColumns; ++c) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(r) * dstStride + c;
            const uint8_t got = dest.origin()[at];
            // The byte as the last row covering it left it.
            int32_t last = r;
            for (int32_t later = r + 1; later < rows; ++later) {
                const ptrdiff_t start = static_cast<ptrdiff_t>(later) * dstStride;
                if (at >= start && at < start + kKernelColumns) last = later;
            }
            const uint8_t model = want[static_cast<size_t>(last) * kKernelColumns +
                                       static_cast<size_t>(at - static_cast<ptrdiff_t>(last) * dstStride)];
            if (got != model) __builtin_trap();
        }
    }
    return 0;
}
