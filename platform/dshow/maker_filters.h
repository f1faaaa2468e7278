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

// The MPEG writers (one filter class, "Mpeg Writer"): they encode RGB pictures and PCM themselves and
// write an MPEG program stream. The classic and extended writers take settings records; the
// multiplexer-class writer takes none and follows the picture width.
constexpr CLSID CLSID_MpegWriterClassic{
    0x664F4D53, 0x9E3C, 0x4140, {0x96, 0x4C, 0x33, 0xD9, 0xD6, 0xF8, 0x1B, 0x29}};
constexpr CLSID CLSID_MpegWriterExtended{
    0x33AF5288, 0xDC7B, 0x40B3, {0xAF, 0x6B, 0xD5, 0xE1, 0x5E, 0x9E, 0x72, 0xB7}};
constexpr CLSID CLSID_MpegWriterMux{
    0x2BE4D150, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};
constexpr size_t kMpegClassicSettingsSize = 220;
constexpr size_t kMpegClassicFlagsSize = 71 * 4;
constexpr size_t kMpegExtendedSettingsSize = 256;
// The classic writer: the 220-byte record, the 71 flags, a pair of values and one more value.
constexpr IID IID_MpegClassicSettings{
    0xFCD6758D, 0xDF01, 0x43A8, {0xB4, 0xDF, 0xAE, 0xB8, 0xCA, 0x5E, 0x51, 0x0D}};
struct IMpegClassicSettings : IUnknown {
    virtual HRESULT SetSettings(const void* record, const void* flags, const LONG* pair,
                                const LONG* value) = 0;

  protected:
    ~IMpegClassicSettings() = default;
};
// The extended writer: its record (kMpegExtendedSettingsSize bytes) out and back, and whether the save has
// pictures and sound.
constexpr IID IID_MpegExtendedSettings{
    0xE1ECCCA1, 0x158B, 0x42C6, {0x9E, 0xAF, 0xF6, 0x0A, 0xCF, 0x30, 0x89, 0x3B}};
struct IMpegExtendedSettings : IUnknown {
    virtual HRESULT GetSettings(void* record) = 0;
    virtual HRESULT SetSettings(const void* record) = 0;
    virtual HRESULT SetHasVideo(BOOL video) = 0;
    virtual HRESULT SetHasAudio(BOOL audio) = 0;

  protected:
    ~IMpegExtendedSettings() = default;
};

// The system's colour space converter: RGB pictures through unchanged.
constexpr CLSID CLSID_Colour{0x1643E180, 0x90F5, 0x11CE, {0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The MP4 save filters: H.264 encoder (libx264), AAC encoder, and the MPEG-4 multiplexer, which writes
// the file itself and encodes raw RGB pictures as MPEG-4 Part 2 at a fixed quantiser.
constexpr CLSID CLSID_LumoraH264Encoder{
    0x97367A86, 0x5E40, 0x4C8A, {0xB9, 0x1A, 0x9B, 0xF1, 0xF0, 0xFB, 0x49, 0x07}};
constexpr CLSID CLSID_LumoraAacEncoder{
    0x0A3A9AD3, 0xB5E4, 0x4E60, {0xB9, 0x8A, 0x38, 0x1C, 0xC5, 0x03, 0x9B, 0xC9}};
constexpr CLSID CLSID_LumoraMpeg4Muxer{
    0xDF03AA96, 0x1265, 0x441E, {0xBA, 0x8A, 0x2A, 0x4F, 0x48, 0x2A, 0xA6, 0x72}};
constexpr size_t kH264SettingsSize = 60;
// The H.264 encoder: the first method writes its 60-byte record, the second reads it.
constexpr IID IID_LumoraH264Settings{
    0x5B64102C, 0x0CB7, 0x47E6, {0x8E, 0xB1, 0x8E, 0xF8, 0x06, 0xCC, 0xCB, 0x3D}};
struct ILumoraH264Settings : IUnknown {
    virtual HRESULT SetSettings(const void* record) = 0;
    virtual HRESULT GetSettings(void* record) = 0;

  protected:
    ~ILumoraH264Settings() = default;
};
// The MPEG-4 multiplexer: the second method takes a value.
constexpr IID IID_LumoraMpeg4MuxerSettings{
    0xADD5F1E2, 0xDF6C, 0x4633, {0x9B, 0x1C, 0xC6, 0x58, 0x13, 0x01, 0x88, 0x10}};
struct ILumoraMpeg4MuxerSettings : IUnknown {
    virtual HRESULT Reserved() = 0;
    virtual HRESULT SetValue(LONG value) = 0;

  protected:
    ~ILumoraMpeg4MuxerSettings() = default;
};

// The bytes the last filter of that class was configured with (the MPEG audio encoder: mode then index,
// the AVI writer: the mode, the MP3 encoder: the 32-bit values by method position 3-47); empty when none.
std::vector<uint8_t> makerFilterRecord(const CLSID& clsid);
void recordMakerSettings(const CLSID& clsid, const void* data, size_t bytes);
// Forgets the recorded settings.
void resetMakerFilters();

}  // namespace platform::dshow
