// Band encoder of the camera: planar 4:2:0 pictures into compressed bands with rate control per band.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::camera {

// What the mode command tells the camera about its compressed stream.
struct BandEncoderMode {
    int32_t width = 0;   // a positive multiple of 16
    int32_t height = 0;  // a positive multiple of 4
    uint32_t bandBits = 0;
    uint8_t compressionType = 2;  // 2: 8-bit DC, 1: 7-bit DC, other: 6-bit DC
    uint8_t tableIndex = 0;       // quantiser table 0..7
};

// Read-only planar 4:2:0 picture; chroma planes are width / 2 x height / 2.
struct PictureView420 {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;  // U, the decoder's second chroma plane
    const uint8_t* cr = nullptr;  // V, the decoder's first chroma plane
    int32_t width = 0;
    int32_t height = 0;
    int32_t strideY = 0;
    int32_t strideC = 0;
};

// Where the encoder writes the picture the receiving decoder will rebuild from the stream.
struct PictureSink420 {
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    int32_t strideY = 0;
    int32_t strideC = 0;
};

enum class EncodeResult {
    Ok,
    BadMode,         // geometry, table index or a band too small to hold even flat blocks
    BadPicture,      // picture missing or of another size than the mode
    BufferTooSmall,  // payload shorter than payloadBytes()
};

class BandEncoder {
  public:
    struct FrameStats {
        uint32_t bands = 0;
        uint32_t squeezedBands = 0;         // bands that needed more than the coarsest allowed set
        uint64_t streamBits = 0;            // bits of all bands, 12-bit band headers included
        std::array<uint32_t, 16> setUse{};  // bands per quantiser set
    };

    BandEncoder() = default;

    // Takes a mode; allocates the per-band work space (never per frame).
    [[nodiscard]] EncodeResult configure(const BandEncoderMode& mode);
    const BandEncoderMode& mode() const { return mode_; }

    // Bytes of one frame's payload: height / 4 bands.
    size_t payloadBytes() const;
    // Bits one band may use so that a decoder never needs to look past the band's bytes.
    uint32_t bandBudgetBits() const { return budgetBits_; }

    // Quantiser sets from finest to coarsest for the mode's table.
    const std::array<uint8_t, 16>& setOrder() const { return setOrder_; }
    // Limits the rate control to the sets of ranks first..last in setOrder() (all by default).
    void setRankRange(int first, int last);

    // Encodes one picture into payload (payloadBytes() bytes are written). With a sink, also writes
    // the picture that decoding the payload yields.
    [[nodiscard]] EncodeResult encodeFrame(const PictureView420& picture, std::span<uint8_t> payload,
                                           const PictureSink420* reconstruction = nullptr);
    const FrameStats& lastFrame() const { return stats_; }

  private:
    struct Block {
        int16_t pixels[16];
        double coef[16];       // forward transform, position 1..15
        double absCoef[16];    // |coef|
        double zeroError[16];  // error of dropping the coefficient
        double mean;
        double maxCoef;   // largest |coef|
        uint8_t flatDc;   // DC index of the best flat block
        uint8_t codedDc;  // DC index of coded blocks
        double flatError;
        double codedDcError;
        bool luma;
    };
    struct Code {
        uint32_t bits;
        uint8_t length;
        uint8_t position;
        int16_t value;  // coefficient value the decoder adds at position
    };
    struct Decision {
        bool flat;
        uint8_t cls;
        uint8_t codeCount;
        uint8_t dc;
        Code codes[16];
    };

    void loadBand(const PictureView420& picture, int band);
    void prepareBlock(Block& block) const;
    // Decides every block of the loaded band for set s; returns the band's bits.
    uint64_t decideBand(int set, double lambda, std::vector<Decision>& out) const;
    double decideCoded(const Block& block, int set, int cls, double lambda, Decision& d,
                       uint32_t& bits) const;
    void writeBand(int set, const std::vector<Decision>& decisions, std::span<uint8_t> band) const;
    void reconstructBand(const std::vector<Decision>& decisions, int band, const PictureSink420& sink) const;

    BandEncoderMode mode_{};
    bool configured_ = false;
    int dcBits_ = 8;
    int outputShift_ = 15;
    uint32_t budgetBits_ = 0;
    std::array<uint8_t, 16> setOrder_{};
    std::array<double, 16> energy_{};                       // pixel energy of one unit of each coefficient
    std::array<std::array<double, 16>, 16> scaledBasis_{};  // receiver's basis at the output shift
    std::array<std::array<std::array<std::array<uint8_t, 16>, 8>, 16>, 2>
        shifts_{};  // [part][set][class][position]
    int firstRank_ = 0;
    int lastRank_ = 15;
    int lastChosenRank_ = 0;
    double lastSqueeze_ = 0;     // trade-off that made the last squeezed band fit
    std::vector<Block> blocks_;  // luma blocks of the band, then chroma blocks in stream order
    std::vector<Decision> trial_;
    std::vector<Decision> chosen_;
    FrameStats stats_{};
};

}  // namespace platform::camera
