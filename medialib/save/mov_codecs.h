// The movie writer's codec tables: the picture codec and sound format names the profile lists publish
// (kinds 11 and 3) and the 23 four-character codes behind them, pictures first.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win32/windef.h"

namespace medialib {

constexpr int kMovVideoCodes = 11;  // the last ('mp4v') has no name and is never chosen
constexpr int kMovSoundCodes = 12;

constexpr std::array<const WCHAR*, 10> kMovVideoNames{
    u"JPEG Codec",        u"Raw Codec", u"Graphics Codec", u"Animation Codec", u"Video Codec",
    u"MotionJPEGA Codec", u"BMP Codec", u"Targa Codec",    u"PNG Codec",       u"TIFF Codec"};

constexpr std::array<const WCHAR*, kMovSoundCodes> kMovSoundNames{u"UnCompressed",
                                                                  u"16-bit big endian",
                                                                  u"16-bit little endian",
                                                                  u"32-bit floating point",
                                                                  u"64-bit floating point",
                                                                  u"24-bit integer",
                                                                  u"32-bit integer",
                                                                  u"MACE 3:1",
                                                                  u"MACE 6:1",
                                                                  u"IMA 4:1",
                                                                  u".Law 2:1",
                                                                  u"aLaw 2:1"};

constexpr std::array<uint32_t, kMovVideoCodes + kMovSoundCodes> kMovCodes{
    0x6A706567, 0x72617720, 0x736D6320, 0x726C6520, 0x72707A61, 0x6D6A7061,  // jpeg raw smc rle rpza mjpa
    0x57524C45, 0x74676120, 0x706E6720, 0x74696666, 0x6D703476,              // WRLE tga png tiff mp4v
    0x4E4F4E45, 0x74776F73, 0x736F7774, 0x666C3332, 0x666C3634, 0x696E3234,  // NONE twos sowt fl32 fl64 in24
    0x696E3332, 0x4D414333, 0x4D414336, 0x696D6134, 0x756C6177, 0x616C6177,  // in32 MAC3 MAC6 ima4 ulaw alaw
};

constexpr uint32_t MovVideoType(int index) {
    return kMovCodes[static_cast<size_t>(index)];
}
constexpr uint32_t MovSoundFormat(int index) {
    return kMovCodes[static_cast<size_t>(kMovVideoCodes + index)];
}

// Index of a name in the list (compared ignoring case); 0 for a name not in it.
int MovVideoIndex(const WCHAR* name);
int MovSoundIndex(const WCHAR* name);

}  // namespace medialib
