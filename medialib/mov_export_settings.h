// The movie exporter's settings ("Tessaly.RTM" beside the library): a small atom container naming the
// exported movie's picture codec type and quality and its sound format and rate.
//
// Layout, all numbers big-endian. Every atom has a 20-byte header: size (header included), type, id,
// 2 reserved bytes, child count, 4 reserved bytes; an atom with children holds only them, a leaf its data.
//   'sean' (the root) -> 'vide' -> 'sptl': codec type (4), codec (4, 0), depth (2), quality (4)
//                     -> 'soun' -> 'ssct': sound format (4)
//                                  'ssrt': sample rate, 16.16 (4); optional, 0 or absent: the source's
// Other atoms are skipped. A container that breaks these rules is refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace medialib {

struct MovExportSettings {
    uint32_t videoType = 0;    // a codec type the writer has a compressor for
    uint32_t quality = 0;      // 0 .. 0x400
    uint32_t soundFormat = 0;  // 'NONE', 'twos', ... (not MACE)
    uint32_t sampleRate = 0;   // Hz; 0: the source's
};

// The settings, or nothing for a damaged container, a missing picture or sound part, an unknown codec
// type or sound format, a quality above lossless or a rate above 65,535 Hz.
std::optional<MovExportSettings> ParseMovExportSettings(std::span<const uint8_t> bytes);
// The container of the settings in the layout above.
std::vector<uint8_t> WriteMovExportSettings(const MovExportSettings& settings);

}  // namespace medialib
