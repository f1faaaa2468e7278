// Tests of the camera's band encoder: mode checks, the band layout, set order and the rate control.
#include "platform/camera/band_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/camera/camera_tables.h"

namespace platform::camera {
namespace {

// Drives BandEncoder with synthetic pictures and checks its verdicts, its bit layout and its
// choice of sets. A test configures an encoder, sizes the payload from payloadBytes(), encodes a
// Planes through view(), and then reads lastFrame() and the payload bits. Where quality matters,
// sink() receives the picture the encoder reconstructs, and that is compared with the source. Both
// view() and sink() hand out raw pointers into the vectors, so the Planes must outlive the call
// and its vectors must not be resized meanwhile.
struct Planes {
    int w, h;
    std::vector<uint8_t> y, cb, cr;
    Planes(int width, int height)
        : w(width), h(height), y(width * height), cb(width * height / 4), cr(width * height / 4) {}
    PictureView420 view() const { return {y.data(), cb.data(), cr.data(), w, h, w, w / 2}; }
    PictureSink420 sink() { return {y.data(), cb.data(), cr.data(), w, w / 2}; }
};

Planes Noise(int w, int h, uint32_t seed) {
    Planes p(w, h);
    // The generator's sequence is fixed by the standard, so one seed gives the same noise on each
    // platform and a failure can be repeated.
    std::mt19937 rng(seed);
    for (auto* plane : {&p.y, &p.cb, &p.cr})
        for (auto& v : *plane) v = static_cast<uint8_t>(rng());
    return p;
}

// A smooth picture with some texture: gradients and a ripple.
Planes Smooth(int w, int h) {
    Planes p(w, h);
    // Luma stays between 10 and 219: the gradient adds at most 149 to 40, and the two waves take
    // away or add at most 30. The cast to a byte therefore never wraps, which would put hard edges
    // into a picture meant to be smooth.
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            p.y[row * w + x] =
                static_cast<uint8_t>(40 + (x * 150) / w + 20 * std::sin(row * 0.3) + 10 * std::cos(x * 0.7));
    for (int row = 0; row < h / 2; ++row)
        for (int x = 0; x < w / 2; ++x) {
            // The loop covers half the rows and columns but divides by the full size, so Cb stays
            // within 100 to 124 and Cr within 121 to 150.
            p.cb[row * (w / 2) + x] = static_cast<uint8_t>(100 + (row * 50) / h);
            p.cr[row * (w / 2) + x] = static_cast<uint8_t>(150 - (x * 60) / w);
        }
    return p;
}

// Squared errors of the three planes are pooled before the logarithm, so luma, with four times the
// samples of a chroma plane, weighs most. Identical pictures have no error to divide by and get 99
// instead.
double Psnr(const Planes& a, const Planes& b) {
    double sse = 0;
    size_t n = 0;
    auto add = [&](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
        for (size_t i = 0; i < x.size(); ++i) sse += (x[i] - y[i]) * static_cast<double>(x[i] - y[i]);
        n += x.size();
    };
    add(a.y, b.y);
    add(a.cb, b.cb);
    add(a.cr, b.cr);
    return sse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sse);
}

TEST(BandEncoder, RefusesModesPicturesAndBuffersItCannotServe) {
    struct ModeCase {
        const char* name;
        BandEncoderMode mode;
        EncodeResult result;
    };
    // The mode fields are width, height, band bits, DC type and table index. At 640 wide, type 2
    // needs 12 + 240 x 10 = 2412 bits, so 2411 misses by one; type 1 needs 12 + 240 x 9 = 2172,
    // which is why 2200 is enough there.
    const ModeCase modes[] = {
        {"width not a multiple of 16", {40, 8, 2000, 2, 0}, EncodeResult::BadMode},
        {"height not a multiple of 4", {32, 6, 2000, 2, 0}, EncodeResult::BadMode},
        {"no height", {32, 0, 2000, 2, 0}, EncodeResult::BadMode},
        {"table index 8", {32, 8, 2000, 2, 8}, EncodeResult::BadMode},
        // 640 wide: 240 blocks; flat blocks need 12 + 240 x 10 bits with an 8-bit DC.
        {"band too small for flat blocks", {640, 4, 2411, 2, 0}, EncodeResult::BadMode},
        {"flat blocks just fit", {640, 4, 2430, 2, 0}, EncodeResult::Ok},
        {"7-bit DC needs less", {640, 4, 2200, 1, 0}, EncodeResult::Ok},
    };
    for (const ModeCase& c : modes) {
        BandEncoder e;
        EXPECT_EQ(e.configure(c.mode), c.result) << c.name;
    }

    BandEncoder e;
    ASSERT_EQ(e.configure({32, 8, 1000, 2, 3}), EncodeResult::Ok);
    // A band is four lines high, so a picture of 8 lines has two bands, each rounded to whole
    // bytes on its own.
    EXPECT_EQ(e.payloadBytes(), 2u * BandBytes(1000));
    Planes p = Smooth(32, 8);
    std::vector<uint8_t> payload(e.payloadBytes());
    EXPECT_EQ(e.encodeFrame(p.view(), std::span(payload).first(payload.size() - 1)),
              EncodeResult::BufferTooSmall);
    Planes wrong = Smooth(48, 8);
    EXPECT_EQ(e.encodeFrame(wrong.view(), payload), EncodeResult::BadPicture);
    PictureView420 missing = p.view();
    missing.cr = nullptr;
    EXPECT_EQ(e.encodeFrame(missing, payload), EncodeResult::BadPicture);
    // A new encoder without configure() has no mode, and that is reported even though picture and
    // buffer would fit the other encoder.
    EXPECT_EQ(BandEncoder().encodeFrame(p.view(), payload), EncodeResult::BadMode);
    // The refusals above must leave the configured encoder usable, so the same picture with the
    // full buffer is accepted at the end.
    EXPECT_EQ(e.encodeFrame(p.view(), payload), EncodeResult::Ok);
}

// A uniform picture: every block is flat, so each band is its 12 header bits and dcBits + 2 bits a
// block, the set sits in bits 8..11 and the ignored byte is 0.
TEST(BandEncoder, UniformPictureGivesFlatBlocks) {
    for (uint8_t type : {uint8_t{1}, uint8_t{2}}) {
        const int dcBits = type == 2 ? 8 : 7;
        BandEncoder e;
        ASSERT_EQ(e.configure({64, 8, 1500, type, 3}), EncodeResult::Ok);
        Planes p(64, 8);
        std::fill(p.y.begin(), p.y.end(), 124);  // flat values of both DC widths
        std::fill(p.cb.begin(), p.cb.end(), 62);
        std::fill(p.cr.begin(), p.cr.end(), 200);
        // The non-zero fill makes bytes visible that the encoder fails to write: the ignored byte
        // and the tail are both expected to be 0 below.
        std::vector<uint8_t> payload(e.payloadBytes(), 0xEE);
        Planes back(64, 8);
        const PictureSink420 sink = back.sink();
        ASSERT_EQ(e.encodeFrame(p.view(), payload, &sink), EncodeResult::Ok);
        // These are 16 + 8 = 24 blocks a band. Over two bands the stream is 2 x (12 + 24 x 10) =
        // 504 bits for type 2 and 2 x (12 + 24 x 9) = 456 for type 1.
        const int blocks = 64 / 4 + 64 / 8;
        EXPECT_EQ(e.lastFrame().streamBits, 2u * (12 + blocks * (dcBits + 2)));
        EXPECT_EQ(e.lastFrame().bands, 2u);
        EXPECT_EQ(payload[0], 0);
        const int set = payload[1] & 15;
        // The second band has the same content as the first, so the set named in the first header
        // must have been counted twice.
        EXPECT_EQ(e.lastFrame().setUse[set], 2u);
        // The first luma block: DC index in bits 12.., then "00".
        const uint32_t first = payload[1] >> 4 | payload[2] << 4 | payload[3] << 12;
        const int dc = static_cast<int>(first & ((1u << dcBits) - 1));
        EXPECT_EQ((first >> dcBits) & 3, 0u);
        // This turns the DC index back into a sample, with 16384 rounding to nearest. Type 2:
        // index 128 gives 124. Type 1: index 64 gives 62, and the shift by one restores the
        // missing bit, again 124.
        EXPECT_EQ((((dc * 31684 + 16384) >> 15) << (8 - dcBits)) & 255, 124);
        for (uint8_t v : back.y) EXPECT_EQ(v, 124);
        for (uint8_t v : back.cb) EXPECT_EQ(v, 62);
        for (uint8_t v : back.cr) EXPECT_EQ(v, 200);
        // The band's tail beyond the stream is cleared.
        EXPECT_EQ(payload[BandBytes(1500) - 1], 0);
    }
}

// Uniform pictures near white: beyond the brightest flat value the blocks stay as bright as the
// encoder can make them (a bright camera picture), never black.
TEST(BandEncoder, UniformPicturesNearWhiteStayBright) {
    for (uint8_t type : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        BandEncoder e;
        ASSERT_EQ(e.configure({64, 8, 1500, type, 3}), EncodeResult::Ok);
        for (int value : {230, 240, 245, 248, 250, 252, 254, 255}) {
            Planes p(64, 8);
            std::fill(p.y.begin(), p.y.end(), static_cast<uint8_t>(value));
            std::fill(p.cb.begin(), p.cb.end(), 128);
            std::fill(p.cr.begin(), p.cr.end(), 128);
            std::vector<uint8_t> payload(e.payloadBytes(), 0);
            Planes back(64, 8);
            const PictureSink420 sink = back.sink();
            ASSERT_EQ(e.encodeFrame(p.view(), payload, &sink), EncodeResult::Ok);
            for (uint8_t v : back.y) {
                // Two bounds work together. The floor of 228 catches a value that wrapped round to
                // dark, and the distance of 16 ties the result to the input: 255 must come back as
                // 239 or more, 230 as 228 to 246. An exact match cannot be asked of a flat block,
                // since DC index 255 decodes to just 247.
                EXPECT_GE(v, 228) << "type " << int(type) << " value " << value;
                EXPECT_LE(std::abs(v - value), 16) << "type " << int(type) << " value " << value;
            }
        }
    }
}

TEST(BandEncoder, SetsAreOrderedFromFinestToCoarsest) {
    for (uint8_t table = 0; table < 8; ++table) {
        BandEncoder e;
        ASSERT_EQ(e.configure({32, 4, 4000, 2, table}), EncodeResult::Ok);
        const auto& order = e.setOrder();
        EXPECT_EQ(order[0], 15) << "set 15 shifts nothing";
        int previous = -1;
        std::vector<bool> seen(16, false);
        for (uint8_t s : order) {
            // The weight adds up the shifts of a set over both parts, width classes 2 to 7 and
            // positions 1 to 15. Larger shifts drop more precision, so the sum may stay equal or
            // grow along the order, but not fall.
            int weight = 0;
            for (int part = 0; part < 2; ++part)
                for (int k = 2; k < 8; ++k)
                    for (int p = 1; p < 16; ++p)
                        weight += WidthShift(WidthTable[table][WidthWordIndex(part, s, k)], p);
            EXPECT_GE(weight, previous);
            previous = weight;
            seen[s] = true;
        }
        // Ascending weights alone would also accept a set listed twice in place of another; this
        // shows that all 16 occur.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 16);
    }
}

// The rate control keeps every frame inside the budget, uses finer sets when there is room, and
// squeezes noise that no set can carry.
TEST(BandEncoder, RateControlFitsTheBudget) {
    struct Case {
        const char* name;
        BandEncoderMode mode;
        bool noise;
    };
    // A band of 160 pixels has 40 + 20 = 60 blocks. Flat blocks take 12 + 60 x 10 = 612 bits with
    // type 2 and 552 with type 1, so 700 and 640 are legal modes that leave little room for
    // detail.
    const Case cases[] = {
        {"smooth, roomy", {160, 16, 6000, 2, 3}, false},
        {"smooth, tight", {160, 16, 700, 2, 3}, false},
        {"noise, roomy", {160, 16, 6000, 2, 3}, true},
        {"noise, tightest", {160, 16, 640, 1, 7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BandEncoder e;
        ASSERT_EQ(e.configure(c.mode), EncodeResult::Ok);
        const Planes p = c.noise ? Noise(160, 16, 5) : Smooth(160, 16);
        std::vector<uint8_t> payload(e.payloadBytes());
        Planes back(160, 16);
        const PictureSink420 sink = back.sink();
        ASSERT_EQ(e.encodeFrame(p.view(), payload, &sink), EncodeResult::Ok);
        const auto& stats = e.lastFrame();
        EXPECT_EQ(stats.bands, 4u);
        EXPECT_LE(stats.streamBits, 4u * e.bandBudgetBits());
        EXPECT_LE(e.bandBudgetBits(), c.mode.bandBits);
        // The budget must leave at least 14 bits of the band's whole bytes unused, beyond staying
        // within the mode's own bit count.
        EXPECT_LE(e.bandBudgetBits() + 14, BandBytes(c.mode.bandBits) * 8);
        const double psnr = Psnr(p, back);
        if (!c.noise && c.mode.bandBits > 5000) {
            EXPECT_GE(psnr, 40.0);
            EXPECT_EQ(stats.setUse[15], 4u);  // the finest set fits
        }
        if (c.noise && c.mode.bandBits < 1000) {
            EXPECT_GT(stats.squeezedBands, 0u);
        }
        if (!c.noise) {
            EXPECT_GE(psnr, 30.0);
        }
    }
}

TEST(BandEncoder, RankRangeLimitsTheSets) {
    BandEncoder e;
    ASSERT_EQ(e.configure({64, 8, 4000, 2, 3}), EncodeResult::Ok);
    const Planes p = Smooth(64, 8);
    std::vector<uint8_t> payload(e.payloadBytes());
    for (int rank : {0, 5, 15}) {
        // Equal bounds leave the rate control one choice. A rank is a place in setOrder(), 0 being
        // the finest, whereas the header and setUse carry the set number, hence the lookup in both
        // checks.
        e.setRankRange(rank, rank);
        ASSERT_EQ(e.encodeFrame(p.view(), payload), EncodeResult::Ok);
        EXPECT_EQ(e.lastFrame().setUse[e.setOrder()[rank]], 2u) << rank;
        EXPECT_EQ(payload[1] & 15, e.setOrder()[rank]);
    }
    // The same picture twice gives the same bytes.
    e.setRankRange(0, 15);
    std::vector<uint8_t> again(payload.size());
    ASSERT_EQ(e.encodeFrame(p.view(), payload), EncodeResult::Ok);
    ASSERT_EQ(e.encodeFrame(p.view(), again), EncodeResult::Ok);
    // Equal bytes show that nothing the first encode leaves behind changes the second.
    EXPECT_EQ(payload, again);
}

}  // namespace
}  // namespace platform::camera
