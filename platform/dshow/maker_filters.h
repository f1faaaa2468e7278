// The camera maker's save filters and the DivX encoder as this platform installs them: class ids,
// settings interfaces (called by method position with fixed records) and the records each last took.
// The MPEG-4 encoder and codec, the MP3 and MPEG audio encoders and the AVI writer are installed by
// default; the DivX encoder (MPEG-4 under 'DX50') is a third party's: tests install it through the
// catalogue (setFilterInstalled).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

constexpr CLSID CLSID_LumoraMpeg4Encoder{
    0x5423F2D7, 0x5EB5, 0x464A, {0xA7, 0xD1, 0x38, 0xE0, 0xA4, 0x0E, 0x61, 0xBD}};
constexpr CLSID CLSID_LumoraMpeg4Codec{
    0x5423F2D7, 0x5EB5, 0x464A, {0xA7, 0xD1, 0x38, 0xE0, 0xA4, 0x0E, 0x62, 0xBE}};
constexpr CLSID CLSID_DivxEncoder{
    0x3C9FDCE9, 0xC930, 0x46D4, {0xA4, 0x7F, 0x17, 0xD6, 0x8A, 0x0E, 0x26, 0xC2}};
constexpr CLSID CLSID_LumoraMp3Encoder{
    0x92052197, 0xEC55, 0x4226, {0xA1, 0x1B, 0x15, 0xDB, 0x61, 0xBE, 0xC0, 0x5D}};
constexpr CLSID CLSID_LumoraMpaEncoder{
    0xC6CF6703, 0x29E5, 0x4E29, {0xB0, 0xFB, 0xAB, 0xDF, 0x8D, 0x04, 0xA0, 0x0C}};
constexpr CLSID CLSID_LumoraAviWriter{
    0x33AF5286, 0xDC7B, 0x40B3, {0xAF, 0x66, 0xD5, 0xE1, 0x5E, 0x9E, 0x72, 0xB0}};

// MPEG-4 encoder and codec: the first method takes the settings record (52 or 32 bytes).
constexpr IID IID_LumoraEncoderSettings{
    0xDCB63192, 0x8E16, 0x46AF, {0xAB, 0xD6, 0x23, 0x8C, 0x08, 0x00, 0xCC, 0x35}};
struct ILumoraEncoderSettings : IUnknown {
    virtual HRESULT SetSettings(const void* record) = 0;

  protected:
    ~ILumoraEncoderSettings() = default;
};
// The DivX encoder: the third method takes the 1744-byte settings block.
constexpr IID IID_DivxEncoderSettings{
    0x5CDB9520, 0xE16C, 0x4E8A, {0xA2, 0xA2, 0x53, 0x97, 0x7A, 0x3B, 0xC0, 0xD7}};
struct IDivxEncoderSettings : IUnknown {
    virtual HRESULT GetSettings(void* block) = 0;
    virtual HRESULT Reserved() = 0;
    virtual HRESULT SetSettings(const void* block) = 0;

  protected:
    ~IDivxEncoderSettings() = default;
};
// The MPEG audio encoder: a mode (first method of the first interface) and the bit-rate index (first
// method of the second, by pointer).
constexpr IID IID_LumoraMpaMode{0xC6CF6703, 0x29E5, 0x4E59, {0xB0, 0xFB, 0xAB, 0xDF, 0x8D, 0x15, 0xA2, 0x0E}};
struct ILumoraMpaMode : IUnknown {
    virtual HRESULT SetMode(LONG mode) = 0;

  protected:
    ~ILumoraMpaMode() = default;
};
constexpr IID IID_LumoraMpaBitRate{
    0x14985612, 0x981D, 0x403E, {0xB5, 0x06, 0x55, 0x16, 0x16, 0x7D, 0x9B, 0xEE}};
struct ILumoraMpaBitRate : IUnknown {
    virtual HRESULT SetBitRateIndex(const LONG* index) = 0;

  protected:
    ~ILumoraMpaBitRate() = default;
};
// The AVI writer: the first method takes the mode.
constexpr IID IID_LumoraAviWriterMode{
    0xACD5F1E2, 0xDF6C, 0x4639, {0x9B, 0x1C, 0xC5, 0x58, 0x13, 0x01, 0x87, 0x10}};
struct ILumoraAviWriterMode : IUnknown {
    virtual HRESULT SetMode(LONG mode) = 0;

  protected:
    ~ILumoraAviWriterMode() = default;
};

// The bytes the last filter of that class was configured with (the MPEG audio encoder: mode then index,
// the AVI writer: the mode, the MP3 encoder: the 32-bit values by method position 3-47); empty when none.
std::vector<uint8_t> makerFilterRecord(const CLSID& clsid);
void recordMakerSettings(const CLSID& clsid, const void* data, size_t bytes);
// Forgets the recorded settings.
void resetMakerFilters();

}  // namespace platform::dshow
