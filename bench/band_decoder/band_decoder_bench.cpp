// Decode cost of a 640 x 480 compressed frame, beside a plain copy of the decoded picture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/core/band_decoder.h"
#include "platform/camera/band_encoder.h"
#include "platform/camera/camera_tables.h"
#include "platform/camera/still_image.h"

namespace {

using namespace driver::core;
namespace camera = platform::camera;

// Measures decoding of a compressed 640 x 480 frame in scalar and SSE2 form, with encoding and a
// plain memory copy as yardsticks. StreamFor picks a camera mode row, encodes one picture with it
// and caches the result. The decoder then builds its tables from that same row, since both sides
// must agree on band size, compression type and table index. Decode and copy both report
// throughput in decoded picture bytes, so their figures compare directly.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;

struct Stream {
    camera::CameraModeRow row;
    std::vector<uint8_t> payload;
};

// The photograph of the tests, encoded for one 640 x 480 row of the camera's mode table.
const Stream& StreamFor(int alternate, int rate) {
    // The cache lives for the whole process because the library may call a benchmark function
    // several times. A returned reference holds until a new key is added, which can move the
    // vector's elements; each benchmark here calls StreamFor once.
    static std::vector<std::pair<int, Stream>> cache;
    // Keys stay distinct while rate is between 0 and 15: alternate 7 with rate 0 gives 112, 8 with
    // 3 gives 131.
    const int key = alternate * 16 + rate;
    for (auto& [k, s] : cache)
        if (k == key) return s;
    static camera::Picture picture;
    // If the photograph can't be loaded, a picture of the right size stands in and the benchmark
    // still runs. The views built from it use fixed 640 and 320 strides, so a loaded picture must
    // be 640 x 480 as well.
    if (picture.empty() &&
        camera::LoadStillImage(std::string(KV_SOURCE_DIR) + "/driver/core/tests/data/band_coffee_640x480.jpg",
                               picture) != camera::ImageStatus::Ok)
        picture.resize(kWidth, kHeight);
    Stream s;
    s.row = camera::CameraModeTable[camera::ModeRowIndex(alternate, 0, rate)];
    camera::BandEncoder encoder;
    if (encoder.configure({kWidth, kHeight, s.row.bandBits, s.row.compressionType, s.row.tableIndex}) !=
        camera::EncodeResult::Ok)
        std::abort();
    // The payload size is known only after configure, as it depends on the mode row.
    s.payload.resize(encoder.payloadBytes());
    const camera::PictureView420 view{picture.y.data(), picture.u.data(), picture.v.data(), kWidth,
                                      kHeight,          kWidth,           kWidth / 2};
    if (encoder.encodeFrame(view, s.payload) != camera::EncodeResult::Ok) std::abort();
    cache.emplace_back(key, std::move(s));
    return cache.back().second;
}

// Arguments: alternate, rate index (rows of group 0), variant (0 scalar, 1 SSE2), mirror.
void BM_DecodeFrame(benchmark::State& state) {
    const Stream& s = StreamFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    DecoderContext ctx;
    // Tables are built once per run, outside the loop, so their cost is not part of the decode
    // time.
    BuildDecoderTables(ctx, s.row.compressionType, s.row.tableIndex,
                       state.range(2) ? DecoderVariant::Sse2 : DecoderVariant::Scalar);
    std::vector<uint8_t> picture(kPictureBytes);
    const BandFrameFormat format{kWidth, kHeight, s.row.bandBits, true};
    for (auto _ : state) {
        const bool ok = DecodeFrame(ctx, format, s.payload, picture, state.range(3) != 0);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPictureBytes);
    // The label gives the band size and compressed size, which the alternate and rate numbers
    // alone don't show.
    state.SetLabel(std::to_string(s.row.bandBits) + " bits a band, " + std::to_string(s.payload.size()) +
                   " payload bytes");
}
// Two mode rows, each decoded by scalar code, by SSE2, and by SSE2 with mirroring.
BENCHMARK(BM_DecodeFrame)
    ->ArgNames({"alt", "rate", "sse2", "mirror"})
    ->Args({7, 0, 0, 0})
    ->Args({7, 0, 1, 0})
    ->Args({7, 0, 1, 1})
    ->Args({8, 3, 0, 0})
    ->Args({8, 3, 1, 0})
    ->Args({8, 3, 1, 1});

// What the simulated camera spends on the same frame.
void BM_EncodeFrame(benchmark::State& state) {
    const Stream& s = StreamFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    static camera::Picture picture;
    if (picture.empty() &&
        camera::LoadStillImage(std::string(KV_SOURCE_DIR) + "/driver/core/tests/data/band_coffee_640x480.jpg",
                               picture) != camera::ImageStatus::Ok)
        picture.resize(kWidth, kHeight);
    camera::BandEncoder encoder;
    if (encoder.configure({kWidth, kHeight, s.row.bandBits, s.row.compressionType, s.row.tableIndex}) !=
        camera::EncodeResult::Ok)
        std::abort();
    // One buffer serves all iterations, which keeps allocation out of the encode time.
    std::vector<uint8_t> payload(encoder.payloadBytes());
    const camera::PictureView420 view{picture.y.data(), picture.u.data(), picture.v.data(), kWidth,
                                      kHeight,          kWidth,           kWidth / 2};
    for (auto _ : state) {
        const camera::EncodeResult r = encoder.encodeFrame(view, payload);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EncodeFrame)
    ->ArgNames({"alt", "rate"})
    ->Args({7, 0})
    ->Args({8, 3})
    ->Unit(benchmark::kMillisecond);

// The same picture size copied once: the floor any decoder of this frame stands against.
void BM_CopyDecodedPicture(benchmark::State& state) {
    std::vector<uint8_t> from(kPictureBytes, 0x80), to(kPictureBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPictureBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPictureBytes);
}
BENCHMARK(BM_CopyDecodedPicture);

}  // namespace
