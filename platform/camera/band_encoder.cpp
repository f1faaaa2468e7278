// Band encoder: forward 4-point transform, class and code choice per block, quantiser set per band.
#include "platform/camera/band_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/camera/camera_tables.h"

namespace platform::camera {

namespace {

// Basis rows [a, a, a, a], [b, c, -c, -b], [a, -a, -a, a], [c, -b, b, -c] (a = 1, b = 1.33146,
// c = 0.55056); the receiver adds products of two of them, scaled by 31684 and rounded.
constexpr int kSymbol[4][4] = {{0, 0, 0, 0}, {1, 2, 2, 1}, {0, 0, 0, 0}, {2, 1, 1, 2}};  // 0 a, 1 b, 2 c
constexpr int kSign[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
constexpr int32_t kProduct[3][3] = {{31684, 42186, 17444}, {42186, 56169, 23226}, {17444, 23226, 9604}};
constexpr int32_t kDcScale = 31684;

// Frequencies (horizontal, vertical) of scan positions 0..15.
constexpr int kZigzag[16][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1},
                                {1, 2}, {0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 2}, {2, 3}, {3, 3}};

// What the receiver adds to pixel o (4 x row + column) per unit of the coefficient at position p.
constexpr std::array<std::array<int32_t, 16>, 16> kBasis = [] {
    std::array<std::array<int32_t, 16>, 16> t{};
    for (int p = 1; p < 16; ++p) {
        const int u = kZigzag[p][0], v = kZigzag[p][1];
        for (int o = 0; o < 16; ++o) {
            const int row = o / 4, col = o % 4;
            t[p][o] = kSign[v][row] * kSign[u][col] * kProduct[kSymbol[v][row]][kSymbol[u][col]];
        }
    }
    return t;
}();

// Bits of a code as written: the first bit on the wire in bit 0.
constexpr uint32_t CodeBits(const char* s) {
    uint32_t v = 0;
    for (int j = 0; s[j] != 0; ++j) v |= static_cast<uint32_t>(s[j] - '0') << j;
    return v;
}
constexpr uint8_t CodeLength(const char* s) {
    uint8_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

struct ShortCode {
    uint32_t bits;
    uint8_t length;
};

// Short level codes by run 1..3 and level 1..4; the sign is the code's last bit.
constexpr const char* kShortCodes[4][5][2] = {
    {},
    {{}, {"100", "101"}, {"0100", "0101"}, {"01100", "01101"}, {"110000", "110001"}},
    {{}, {"11010", "11011"}, {"110010", "110011"}, {}, {}},
    {{}, {"01110", "01111"}, {}, {}, {}},
};
constexpr int kShortMaxLevel[4] = {0, 4, 2, 1};

// kShortCodes as written: [run][level][sign].
constexpr std::array<std::array<std::array<ShortCode, 2>, 5>, 4> kShort = [] {
    std::array<std::array<std::array<ShortCode, 2>, 5>, 4> t{};
    for (int run = 1; run < 4; ++run)
        for (int level = 1; level <= kShortMaxLevel[run]; ++level)
            for (int sign = 0; sign < 2; ++sign)
                t[run][level][sign] = {CodeBits(kShortCodes[run][level][sign]),
                                       CodeLength(kShortCodes[run][level][sign])};
    return t;
}();

constexpr uint32_t kEscapePrefix = CodeBits("111");
constexpr uint8_t kEndOfBlockLength = 2;  // "00"

// The receiver's flat-block byte for DC index i.
int FlatValue(int i, int dcBits) {
    return (((i * kDcScale + 16384) >> 15) << (8 - dcBits)) & 255;
}

uint8_t ClampByte(int64_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// LSB-first bit writer over one band.
class BitWriter {
  public:
    explicit BitWriter(std::span<uint8_t> out) : out_(out) {}
    void put(uint32_t value, int length) {
        for (int j = 0; j < length; ++j, ++pos_)
            if ((value >> j) & 1) out_[pos_ / 8] |= static_cast<uint8_t>(1u << (pos_ % 8));
    }

  private:
    std::span<uint8_t> out_;
    size_t pos_ = 0;
};

constexpr double kInverseStep[8] = {1.0, 1.0 / 2, 1.0 / 4, 1.0 / 8, 1.0 / 16, 1.0 / 32, 1.0 / 64, 1.0 / 128};

int DcBitsOf(uint8_t compressionType) {
    return compressionType == 2 ? 8 : (compressionType == 1 ? 7 : 6);
}

// Pixel energy of one unit of each coefficient at a given output shift.
std::array<double, 16> EnergyTable(int shift) {
    std::array<double, 16> e{};
    const double scale = std::ldexp(1.0, -shift);
    for (int p = 1; p < 16; ++p)
        for (int o = 0; o < 16; ++o) e[p] += (kBasis[p][o] * scale) * (kBasis[p][o] * scale);
    return e;
}

}  // namespace

EncodeResult BandEncoder::configure(const BandEncoderMode& mode) {
    configured_ = false;
    if (mode.width <= 0 || mode.width % 16 != 0 || mode.height <= 0 || mode.height % 4 != 0 ||
        mode.tableIndex > 7)
        return EncodeResult::BadMode;
    dcBits_ = DcBitsOf(mode.compressionType);
    outputShift_ = dcBits_ + 7;
    const uint32_t bandBits = BandBytes(mode.bandBits) * 8;
    // The receiver holds up to 31 bits ahead of what it has used: keep 14 bits of the band spare so
    // that its last refill stays inside the band.
    budgetBits_ = std::min<uint32_t>(mode.bandBits, bandBits - 14);
    const uint32_t blocks = static_cast<uint32_t>(mode.width / 4 + mode.width / 8);
    if (12 + blocks * static_cast<uint32_t>(dcBits_ + 2) > budgetBits_) return EncodeResult::BadMode;
    mode_ = mode;
    energy_ = EnergyTable(outputShift_);
    const double scale = std::ldexp(1.0, -outputShift_);
    for (int p = 0; p < 16; ++p)
        for (int o = 0; o < 16; ++o) scaledBasis_[p][o] = kBasis[p][o] * scale;
    for (int part = 0; part < 2; ++part)
        for (int set = 0; set < 16; ++set)
            for (int k = 0; k < 8; ++k)
                for (int p = 0; p < 16; ++p)
                    shifts_[part][set][k][p] = static_cast<uint8_t>(
                        WidthShift(WidthTable[mode.tableIndex][WidthWordIndex(part, set, k)], p));

    // Finest to coarsest: by the sum of all shifts of a set over both parts and all classes.
    std::array<int, 16> weight{};
    for (int s = 0; s < 16; ++s)
        for (int part = 0; part < 2; ++part)
            for (int k = 2; k < 8; ++k)
                for (int p = 1; p < 16; ++p)
                    weight[s] += WidthShift(WidthTable[mode.tableIndex][WidthWordIndex(part, s, k)], p);
    for (int s = 0; s < 16; ++s) setOrder_[s] = static_cast<uint8_t>(s);
    std::stable_sort(setOrder_.begin(), setOrder_.end(),
                     [&](uint8_t a, uint8_t b) { return weight[a] < weight[b]; });
    firstRank_ = 0;
    lastRank_ = 15;
    lastChosenRank_ = 0;
    lastSqueeze_ = 0;

    blocks_.assign(blocks, Block{});
    trial_.assign(blocks, Decision{});
    chosen_.assign(blocks, Decision{});
    configured_ = true;
    return EncodeResult::Ok;
}

size_t BandEncoder::payloadBytes() const {
    return configured_ ? static_cast<size_t>(mode_.height / 4) * BandBytes(mode_.bandBits) : 0;
}

void BandEncoder::setRankRange(int first, int last) {
    firstRank_ = std::clamp(first, 0, 15);
    lastRank_ = std::clamp(last, firstRank_, 15);
}

void BandEncoder::loadBand(const PictureView420& pic, int band) {
    const int w = mode_.width;
    size_t i = 0;
    const uint8_t* y = pic.y + static_cast<ptrdiff_t>(band) * 4 * pic.strideY;
    for (int x = 0; x < w; x += 4, ++i) {
        Block& b = blocks_[i];
        b.luma = true;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) b.pixels[row * 4 + col] = y[row * pic.strideY + x + col];
        prepareBlock(b);
    }
    // Chroma blocks alternate Cb and Cr; a block's rows 0 and 1 are the even and odd columns of the
    // first line, rows 3 and 2 those of the second.
    const ptrdiff_t line = static_cast<ptrdiff_t>(band) * 2 * pic.strideC;
    for (int c = 0; c < w / 8; ++c, ++i) {
        Block& b = blocks_[i];
        b.luma = false;
        const uint8_t* src = ((c & 1) ? pic.cr : pic.cb) + line + 8 * (c / 2);
        for (int j = 0; j < 4; ++j) {
            b.pixels[j] = src[2 * j];
            b.pixels[4 + j] = src[2 * j + 1];
            b.pixels[8 + j] = src[pic.strideC + 2 * j + 1];
            b.pixels[12 + j] = src[pic.strideC + 2 * j];
        }
        prepareBlock(b);
    }
}

void BandEncoder::prepareBlock(Block& b) const {
    const auto& energy = energy_;
    const double unit = std::ldexp(static_cast<double>(kDcScale), -outputShift_);
    const int dcMax = (1 << dcBits_) - 1;

    double sum = 0;
    for (int o = 0; o < 16; ++o) sum += b.pixels[o];
    b.mean = sum / 16;
    b.maxCoef = 0;
    b.coef[0] = 0;
    for (int p = 1; p < 16; ++p) {
        const double* basis = scaledBasis_[p].data();
        double dot = 0;
        for (int o = 0; o < 16; ++o) dot += b.pixels[o] * basis[o];
        const double x = dot / energy[p];
        b.coef[p] = x;
        b.absCoef[p] = x < 0 ? -x : x;
        b.zeroError[p] = x * x * energy[p];
        b.maxCoef = std::max(b.maxCoef, std::fabs(x));
    }

    // Coded blocks truncate after the sums, so aim half a level high.
    const int coded = std::clamp(static_cast<int>(std::lround((b.mean + 0.5) / unit)), 0, dcMax);
    b.codedDc = static_cast<uint8_t>(coded);
    const double base = coded * unit - 0.5;
    b.codedDcError = 16 * (b.mean - base) * (b.mean - base) + 16.0 / 12;

    // Near white the nearest index lies past the top one: the search starts from the top instead of
    // finding no index at all (which left index 0, black).
    const int guess = std::clamp(static_cast<int>(std::lround(b.mean / unit)), 0, dcMax);
    int best = 0;
    double bestError = -1;
    for (int i = std::max(0, guess - 2); i <= std::min(dcMax, guess + 2); ++i) {
        const int f = FlatValue(i, dcBits_);
        double e = 0;
        for (int o = 0; o < 16; ++o) e += (b.pixels[o] - f) * (b.pixels[o] - f);
        if (bestError < 0 || e < bestError) bestError = e, best = i;
    }
    b.flatDc = static_cast<uint8_t>(best);
    b.flatError = bestError;
}

double BandEncoder::decideCoded(const Block& b, int set, int cls, double lambda, Decision& d,
                                uint32_t& bits) const {
    const auto& energy = energy_;
    const uint8_t* shifts = shifts_[b.luma ? 0 : 1][set][cls].data();
    double error = b.codedDcError;
    bits = static_cast<uint32_t>(dcBits_ + 3 + kEndOfBlockLength);
    d.flat = false;
    d.cls = static_cast<uint8_t>(cls);
    d.dc = b.codedDc;
    d.codeCount = 0;
    int prev = 0;
    for (int p = 1; p < 16; ++p) {
        const int v = shifts[p];
        const double ax = b.absCoef[p];
        const double zeroError = b.zeroError[p];
        // The rounded magnitude is 0 exactly when the sum stays below 1 (it is at least 0.5).
        const double rounded = ax * kInverseStep[v] + 0.5;
        if (rounded < 1.0) {
            error += zeroError;
            continue;
        }
        const int wanted = static_cast<int>(rounded);
        const bool negative = b.coef[p] < 0;
        const int step = 1 << v;
        const int width = cls - v;  // escape magnitude bits; below 0 no escape here
        const int run = p - prev;
        // Largest magnitude each kind of code can carry here without the receiver's byte wrapping.
        const int wrapLimit = (negative ? 128 : 127) / step;
        const int shortMax = run <= 3 ? std::min(kShortMaxLevel[run], wrapLimit) : 0;
        const int escapeMax = width >= 1 ? (1 << width) - 1 : 0;

        double bestJ = zeroError;
        int bestMag = 0;
        bool bestShort = false;
        auto consider = [&](int mag, bool isShort) {
            if (mag <= 0) return;
            const double diff = ax - mag * step;
            const double e = diff * diff * energy[p];
            const int len = isShort ? kShort[run][mag][0].length : 8 + width;
            const double j = e + lambda * len;
            if (j < bestJ) bestJ = j, bestMag = mag, bestShort = isShort;
        };
        consider(std::min(wanted, shortMax), true);
        consider(std::min(wanted, escapeMax), false);
        if (bestMag == 0) {
            error += zeroError;
            continue;
        }
        Code& c = d.codes[d.codeCount++];
        c.position = static_cast<uint8_t>(p);
        c.value = static_cast<int16_t>((negative ? -bestMag : bestMag) * step);
        if (bestShort) {
            const ShortCode sc = kShort[run][bestMag][negative ? 1 : 0];
            c.bits = sc.bits;
            c.length = sc.length;
        } else {
            const uint32_t sign = negative ? 1u : 0u;
            c.bits = kEscapePrefix | (static_cast<uint32_t>(run - 1) << 3) |
                     (static_cast<uint32_t>(bestMag) << 7) | (sign << (7 + width));
            c.length = static_cast<uint8_t>(8 + width);
        }
        bits += c.length;
        error += bestJ - lambda * c.length;
        prev = p;
    }
    return error;
}

uint64_t BandEncoder::decideBand(int set, double lambda, std::vector<Decision>& out) const {
    uint64_t total = 12;
    const uint32_t flatBits = static_cast<uint32_t>(dcBits_ + 2);
    Decision trial;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const Block& b = blocks_[i];
        Decision& d = out[i];
        d.flat = true;
        d.dc = b.flatDc;
        d.codeCount = 0;
        double bestJ = b.flatError + lambda * flatBits;
        uint32_t bestBits = flatBits;
        // The class bounds the coefficients' magnitude; try the one that just holds the largest and
        // its neighbours, whose shifts may suit the block better.
        int fit = 2;
        while (fit < 7 && (1 << fit) - 1 < b.maxCoef) ++fit;
        for (int k = std::max(2, fit - 1); k <= std::min(7, fit + 1); ++k) {
            uint32_t bits = 0;
            const double e = decideCoded(b, set, k, lambda, trial, bits);
            const double j = e + lambda * bits;
            if (j < bestJ) {
                bestJ = j;
                bestBits = bits;
                d = trial;
            }
        }
        total += bestBits;
    }
    return total;
}

void BandEncoder::writeBand(int set, const std::vector<Decision>& decisions, std::span<uint8_t> band) const {
    std::fill(band.begin(), band.end(), uint8_t{0});
    BitWriter out(band);
    out.put(0, 8);
    out.put(static_cast<uint32_t>(set), 4);
    for (const Decision& d : decisions) {
        out.put(d.dc, dcBits_);
        if (d.flat) {
            out.put(0, 2);
            continue;
        }
        // Class bits go out most significant first.
        const uint32_t k = d.cls;
        out.put(((k >> 2) & 1) | (k & 2) | ((k & 1) << 2), 3);
        for (int i = 0; i < d.codeCount; ++i) out.put(d.codes[i].bits, d.codes[i].length);
        out.put(0, kEndOfBlockLength);
    }
}

void BandEncoder::reconstructBand(const std::vector<Decision>& decisions, int band,
                                  const PictureSink420& sink) const {
    const int w = mode_.width;
    size_t i = 0;
    uint8_t out[16];
    auto rebuild = [&](const Decision& d) {
        if (d.flat) {
            std::memset(out, FlatValue(d.dc, dcBits_), 16);
            return;
        }
        for (int o = 0; o < 16; ++o) {
            int64_t acc = static_cast<int64_t>(d.dc) * kDcScale;
            for (int c = 0; c < d.codeCount; ++c)
                acc += static_cast<int64_t>(d.codes[c].value) * kBasis[d.codes[c].position][o];
            out[o] = ClampByte(acc >> outputShift_);
        }
    };
    uint8_t* y = sink.y + static_cast<ptrdiff_t>(band) * 4 * sink.strideY;
    for (int x = 0; x < w; x += 4, ++i) {
        rebuild(decisions[i]);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) y[row * sink.strideY + x + col] = out[row * 4 + col];
    }
    const ptrdiff_t line = static_cast<ptrdiff_t>(band) * 2 * sink.strideC;
    for (int c = 0; c < w / 8; ++c, ++i) {
        rebuild(decisions[i]);
        uint8_t* dst = ((c & 1) ? sink.cr : sink.cb) + line + 8 * (c / 2);
        for (int j = 0; j < 4; ++j) {
            dst[2 * j] = out[j];
            dst[2 * j + 1] = out[4 + j];
            dst[sink.strideC + 2 * j + 1] = out[8 + j];
            dst[sink.strideC + 2 * j] = out[12 + j];
        }
    }
}

EncodeResult BandEncoder::encodeFrame(const PictureView420& picture, std::span<uint8_t> payload,
                                      const PictureSink420* reconstruction) {
    if (!configured_) return EncodeResult::BadMode;
    if (picture.y == nullptr || picture.cb == nullptr || picture.cr == nullptr ||
        picture.width != mode_.width || picture.height != mode_.height || picture.strideY < picture.width ||
        picture.strideC < picture.width / 2)
        return EncodeResult::BadPicture;
    if (payload.size() < payloadBytes()) return EncodeResult::BufferTooSmall;

    stats_ = {};
    const size_t bandBytes = BandBytes(mode_.bandBits);
    const double lambda = 1.0;
    for (int n = 0; n < mode_.height / 4; ++n) {
        loadBand(picture, n);
        uint64_t chosenBits = 0;
        auto fits = [&](int rank, double l) {
            const uint64_t bits = decideBand(setOrder_[rank], l, trial_);
            if (bits > budgetBits_) return false;
            std::swap(trial_, chosen_);
            chosenBits = bits;
            return true;
        };
        // Start where the band before settled, then walk towards finer or coarser sets.
        int rank = std::clamp(lastChosenRank_, firstRank_, lastRank_);
        int chosen = -1;
        double usedLambda = lambda;
        if (fits(rank, lambda)) {
            chosen = rank;
            while (chosen > firstRank_ && fits(chosen - 1, lambda)) --chosen;
        } else {
            for (int r = rank + 1; r <= lastRank_ && chosen < 0; ++r)
                if (fits(r, lambda)) chosen = r;
        }
        if (chosen < 0) {
            // Even the coarsest set is too rich: trade quality for bits until the band fits; in the
            // end every block is flat, which configure() checked to fit.
            ++stats_.squeezedBands;
            chosen = lastRank_;
            // Neighbouring bands need much the same trade-off: start just below the last one.
            usedLambda = std::max(lambda * 2, lastSqueeze_ / 2);
            while (!fits(chosen, usedLambda)) usedLambda *= 2;
            lastSqueeze_ = usedLambda;
        }
        lastChosenRank_ = chosen;
        const int set = setOrder_[chosen];
        const std::span<uint8_t> band = payload.subspan(static_cast<size_t>(n) * bandBytes, bandBytes);
        writeBand(set, chosen_, band);
        if (reconstruction != nullptr) reconstructBand(chosen_, n, *reconstruction);
        ++stats_.bands;
        ++stats_.setUse[set];
        stats_.streamBits += chosenBits;
    }
    return EncodeResult::Ok;
}

}  // namespace platform::camera
