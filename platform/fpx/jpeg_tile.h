// JPEG tiles: an encoder that shares one table set across its tiles, and a decoder of tiles with
// their tables inline or in a separate table stream.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/fpx/property_set.h"

namespace platform::fpx {

class TileEncoder {
  public:
    // channels 1..4; colour (3 channels) is coded as YCbCr, sub-sampled 2x2 below quality 90.
    TileEncoder(int channels, int quality, int tileWidth, int tileHeight);
    ~TileEncoder();
    // The shared tables (a stream of tables only); empty on failure.
    const Bytes& tables() const { return tables_; }
    // A tile of width x height (at most the tile size) interleaved samples, rows width apart, as an
    // abbreviated JPEG stream.
    bool encode(const uint8_t* pixels, int width, int height, Bytes* out);
    // The tile header's compression sub-type: interleave, sub-sampling, colour conversion, table 1.
    uint32_t subtype() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
    Bytes tables_;
    int channels_;
    bool subsampled_;
};

class TileDecoder {
  public:
    TileDecoder();
    ~TileDecoder();
    // Decodes a tile of `channels` components, at most tileWidth x tileHeight and at least
    // needWidth x needHeight, into out (tileWidth x tileHeight x channels, rows tileWidth apart).
    // tables may be null (they are in the tile). converted: the JPEG holds YCbCr of the channels.
    bool decode(const uint8_t* data, size_t size, const Bytes* tables, int channels, bool converted,
                int tileWidth, int tileHeight, int needWidth, int needHeight, uint8_t* out);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace platform::fpx
