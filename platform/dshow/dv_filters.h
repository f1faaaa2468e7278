// The DV save filters: "DV Video Encoder" (IDVEnc; pictures scaled to the PAL or NTSC DV frame) and
// "DV Muxer" (pictures and "Stream 1" sound into one interleaved DV stream), which the AVI multiplexer
// writes as a type-1 AVI ('iavs').
#pragma once

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

constexpr CLSID CLSID_DVVideoEnc{
    0x13AA3650, 0xBB6F, 0x11D0, {0xAF, 0xB9, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
constexpr CLSID CLSID_DVMux{0x129D7E40, 0xC10D, 0x11D0, {0xAF, 0xB9, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
constexpr GUID FORMAT_DvInfo{0x05589F84, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

enum DVENCODERVIDEOFORMAT : int { DVENCODERVIDEOFORMAT_NTSC = 2000, DVENCODERVIDEOFORMAT_PAL = 2001 };
enum DVENCODERFORMAT : int {
    DVENCODERFORMAT_DVSD = 2007,
    DVENCODERFORMAT_DVHD = 2008,
    DVENCODERFORMAT_DVSL = 2009
};
enum DVENCODERRESOLUTION : int {
    DVENCODERRESOLUTION_720x480 = 2012,
    DVENCODERRESOLUTION_360x240 = 2013,
    DVENCODERRESOLUTION_180x120 = 2014,
    DVENCODERRESOLUTION_88x60 = 2015
};

struct DVINFO {
    DWORD dwDVAAuxSrc;
    DWORD dwDVAAuxCtl;
    DWORD dwDVAAuxSrc1;
    DWORD dwDVAAuxCtl1;
    DWORD dwDVVAuxSrc;
    DWORD dwDVVAuxCtl;
    DWORD dwDVReserved[2];
};
static_assert(sizeof(DVINFO) == 32);

constexpr IID IID_IDVEnc{0xD18E17A0, 0xAACB, 0x11D0, {0xAF, 0xB0, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};
struct IDVEnc : IUnknown {
    virtual HRESULT get_IFormatResolution(int* videoFormat, int* dvFormat, int* resolution, BYTE fDVInfo,
                                          DVINFO* info) = 0;
    virtual HRESULT put_IFormatResolution(int videoFormat, int dvFormat, int resolution, BYTE fDVInfo,
                                          DVINFO* info) = 0;

  protected:
    ~IDVEnc() = default;
};

HRESULT CreateDvVideoEncoder(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateDvMuxer(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

}  // namespace platform::dshow
