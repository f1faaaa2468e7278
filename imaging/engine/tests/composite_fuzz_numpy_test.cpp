// A sample of the pix_composite fuzz corpus replayed with every routine the pipeline runs recorded
// (its rows before and after) and checked against numpy's reading of the routine table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "blit_cell_model.h"
#include "imaging/engine/blit.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

// the fuzz target's body, under another name
#define LLVMFuzzerTestOneInput PixCompositeFuzzCase
#include "fuzz/pix_composite/pix_composite_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace imaging::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// One routine run. The first call of Watch fills the names and the second fills the rows; the test
// then finds the model's answer through the job's name.
struct Recorded {
    std::string job;  // the job file's name
    std::string what;
    Bytes after;  // destination rows, then alpha rows
};

// Shared by Watch and the test. Runs that are not recorded are counted, so the closing line can
// tell how much was left out.
struct Recorder {
    std::string dir;
    std::vector<Recorded> jobs;
    int32_t skipped = 0;  // runs outside the table's depths
    int32_t beyond = 0;   // runs past the limit
    int32_t limit = 6000;
    // True between the two calls for a recorded run. For a run that was skipped it stays false, so
    // the second call stores nothing in the job before it.
    bool pending = false;
};

// Watch receives no pointer of its own, so it finds the recorder here and uses it unchecked: set
// this before the watcher is installed and clear it after the watcher is removed.
Recorder* gRecorder = nullptr;

// The number goes into the job's header for the model. An 8-bit source is kind 1 with a palette
// and 0 without; -1 makes Watch skip the run.
int32_t SourceKind(const BlitContext& c) {
    switch (c.sourceBits) {
        case 8:
            return c.palette ? 1 : 0;
        case 16:
            return 2;
        case 24:
            return 3;
        case 48:
            return 4;
        default:
            return -1;
    }
}

// Watch lets through 8, 16, 24 and 48 bits, so the division leaves no remainder: 48 gives 6.
int32_t BytesOf(int32_t bits) {
    return bits == 8 ? 1 : bits / 8;
}

// The destination and alpha rows of the context, top to bottom.
Bytes Planes(const BlitContext& c) {
    const int32_t db = BytesOf(c.destinationBits);
    Bytes out;
    for (int32_t j = 0; j < c.height; ++j) {
        // The row offset is computed in 64 bits, and the copied width leaves out any padding
        // between rows.
        const uint8_t* r = c.destination + int64_t{j} * c.destinationStride;
        out.insert(out.end(), r, r + static_cast<size_t>(c.width) * db);
    }
    for (int32_t j = 0; j < c.height; ++j) {
        if (c.destinationAlpha) {
            const uint8_t* r = c.destinationAlpha + int64_t{j} * c.alphaStride;
            out.insert(out.end(), r, r + c.width);
        } else {
            // Zeros stand in for a missing alpha plane, so the result is width x height x (bytes
            // per pixel + 1) long either way and the job layout stays fixed.
            out.insert(out.end(), static_cast<size_t>(c.width), 0);
        }
    }
    return out;
}

// Called before and after a routine. The first call writes a job file with all the inputs, the
// second keeps the resulting rows for comparison.
void Watch(const BlitContext& c, bool after) {
    Recorder& r = *gRecorder;
    if (after) {
        if (r.pending) r.jobs.back().after = Planes(c);
        r.pending = false;
        return;
    }
    const int32_t kind = SourceKind(c);
    const bool known = kind >= 0 && (c.destinationBits == 8 || c.destinationBits == 16 ||
                                     c.destinationBits == 24 || c.destinationBits == 48);
    // A run needs source pixels or a uniform colour; with neither, or with an empty area, there is
    // nothing for the model to compute.
    if (!known || (!c.source && c.uniformColour < 0) || c.width <= 0 || c.height <= 0) {
        ++r.skipped;
        return;
    }
    if (static_cast<int32_t>(r.jobs.size()) >= r.limit) {
        ++r.beyond;
        return;
    }
    const int32_t w = c.width, h = c.height, sb = kind == 2 ? 2 : kind == 3 ? 3 : kind == 4 ? 6 : 1;
    // A mask plane takes precedence: the uniform mask counts as in use only when there is no plane
    // and its value is not negative.
    const bool uS = !c.source, maskOn = c.sourceMask || c.uniformMask >= 0, uM = maskOn && !c.sourceMask;
    // the sampled source and mask pixels gathered into a w x h plane, sampled 1:1
    Bytes src(static_cast<size_t>(w) * h * sb), mask(static_cast<size_t>(w) * h);
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const size_t at = static_cast<size_t>(j) * w + i;
            if (!uS) {
                // With a ratio, the row and column tables hold byte offsets that are added
                // together; without one, the position follows from the stride and the pixel size.
                // A uniform source leaves the plane at zero, as its colour travels in the header.
                const uint8_t* p = c.ratio ? c.source + c.rowOffsets[j] + c.columnOffsets[i]
                                           : c.source + int64_t{j} * c.sourceStride + int64_t{i} * sb;
                std::copy_n(p, sb, src.begin() + static_cast<std::ptrdiff_t>(at * sb));
            }
            if (c.sourceMask) {
                mask[at] = c.ratio ? c.sourceMask[c.maskRowOffsets[j] + c.maskColumnOffsets[i]]
                                   : c.sourceMask[int64_t{j} * c.maskStride + i];
            }
        }
    // Entry 0 of the palette is its count, so the colours start at entry 1. The count is cut to
    // 256, as many as an 8-bit index can reach.
    const int32_t nPal = kind == 1 ? static_cast<int32_t>(std::min<uint32_t>(c.palette[0], 256)) : 0;
    // Sixteen 32-bit values, 64 bytes. Width and height appear twice because the gathered source
    // plane has the size of the destination.
    const int32_t head[16] = {c.destinationBits,
                              kind,
                              c.ratio ? 1 : 0,
                              c.opacity,
                              c.destinationAlpha ? 1 : 0,
                              maskOn ? 1 : 0,
                              w,
                              h,
                              w,
                              h,
                              uS ? 1 : 0,
                              c.uniformColour,
                              uM ? 1 : 0,
                              c.uniformMask,
                              nPal,
                              0};
    Bytes file(reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + 64);
    // Taken while the routine has not run yet. The file order is header, destination and alpha,
    // source, mask, then the integer tables, and has to match what the model reads.
    const Bytes before = Planes(c);
    file.insert(file.end(), before.begin(), before.end());
    file.insert(file.end(), src.begin(), src.end());
    file.insert(file.end(), mask.begin(), mask.end());
    std::vector<int32_t> ints;
    // The pixels were already picked above, so the offset tables written here are plain 0, 1, 2
    // and so on.
    for (int32_t i = 0; i < w; ++i) ints.push_back(i);
    for (int32_t j = 0; j < h; ++j) ints.push_back(j);
    for (int32_t k = 1; k <= nPal; ++k) ints.push_back(static_cast<int32_t>(c.palette[k]));
    const auto* p = reinterpret_cast<const uint8_t*>(ints.data());
    file.insert(file.end(), p, p + ints.size() * 4);
    char name[32];
    // The four characters "job_" matter: the test swaps exactly that many for "out_" to find the
    // model's result.
    std::snprintf(name, sizeof name, "job_%05zu.bin", r.jobs.size());
    if (FILE* f = std::fopen((r.dir + "/" + name).c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    r.jobs.push_back({name,
                      std::to_string(c.destinationBits) + " <- " + std::to_string(c.sourceBits) + " kind " +
                          std::to_string(kind) + " ratio " + std::to_string(c.ratio) + " opacity " +
                          std::to_string(c.opacity) + " alpha " +
                          std::to_string(c.destinationAlpha != nullptr) + " mask " + std::to_string(maskOn) +
                          " " + std::to_string(w) + "x" + std::to_string(h),
                      {}});
    r.pending = true;
}

// A file that cannot be opened gives empty bytes. Recorded rows are not empty, so a result the
// model failed to write counts as a difference.
Bytes ReadFile(const std::string& path) {
    Bytes back;
    if (FILE* g = std::fopen(path.c_str(), "rb")) {
        int ch;
        while ((ch = std::fgetc(g)) != EOF) back.push_back(static_cast<uint8_t>(ch));
        std::fclose(g);
    }
    return back;
}

TEST(CompositeFuzzNumpy, CorpusSampleMatchesNumpy) {
    KV_NEED(kv::testing::HavePythonModule("numpy")) << "numpy is the model";
    kv::testing::TempFolder dir{"composite_fuzz_numpy"};
    std::vector<std::filesystem::path> corpus;
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(KV_SOURCE_DIR) + "/fuzz/pix_composite/corpus"))
        corpus.push_back(e.path());
    // A directory is listed in no fixed order; sorting makes every run take the same sample.
    std::sort(corpus.begin(), corpus.end());
    ASSERT_GE(corpus.size(), 10u);
    Recorder rec;
    rec.dir = dir.path();
    gRecorder = &rec;
    SetBlitWatcher(Watch);
    size_t replayed = 0;
    for (size_t i = 0; i < corpus.size(); i += 7) {  // every seventh input
        const Bytes in = ReadFile(corpus[i]);
        PixCompositeFuzzCase(in.data(), in.size());
        ++replayed;
    }
    // The watcher goes first, since Watch would otherwise find a null recorder.
    SetBlitWatcher(nullptr);
    gRecorder = nullptr;
    // Still pending would mean a routine was announced but its second call did not come.
    ASSERT_FALSE(rec.pending);
    ASSERT_GE(rec.jobs.size(), 100u) << "too few routine runs recorded";
    const std::string script = dir / "cells.py";
    if (FILE* f = std::fopen(script.c_str(), "wb")) {
        std::fputs(kBlitCellModel, f);
        std::fclose(f);
    }
    // Starts as a failure, so the check below passes only if the shell run reports 0.
    int status = 1;
    const std::string log =
        kv::testing::RunShell("/usr/bin/python3 " + script + " " + dir.path() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << log;
    size_t differing = 0;
    for (const Recorded& j : rec.jobs) {
        std::string out = j.job;
        // job_00012.bin becomes out_00012.bin.
        out.replace(0, 4, "out_");
        const Bytes want = ReadFile(dir / out);
        // The counter rises at each mismatch, but only the first five are described; the total is
        // checked after the loop.
        if (want != j.after && ++differing <= 5)
            ADD_FAILURE() << j.job << ": " << j.what << " differs from numpy";
    }
    EXPECT_EQ(differing, 0u);
    std::printf("%zu corpus inputs replayed, %zu routine runs checked, %d past the limit, %d left out\n",
                replayed, rec.jobs.size(), rec.beyond, rec.skipped);
}

}  // namespace
}  // namespace imaging::engine
