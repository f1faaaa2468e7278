// Video for Windows as the compressor list and test use it: the installed compressors by number
// (ICInfo, ICOpen, ICGetInfo, ICClose) and AVIFile's create path, whose compressed stream takes a format
// only when an encoder of that handler exists and opens at that size.
#pragma once

#include "platform/dshow/interfaces.h"
#include "platform/dshow/media_type.h"

namespace platform::dshow {

constexpr DWORD ICTYPE_VIDEO = 0x63646976;  // 'vidc'
constexpr UINT ICMODE_COMPRESS = 1;

struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    WCHAR szName[16];
    WCHAR szDescription[128];
    WCHAR szDriver[128];
};
struct HicTag;
using HIC = HicTag*;
using LRESULT = LONG_PTR;

// Compressor number `index` of the type; FALSE past the last.
BOOL ICInfo(DWORD fccType, DWORD index, ICINFO* info);
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode);
LRESULT ICGetInfo(HIC compressor, ICINFO* info, DWORD bytes);
LRESULT ICClose(HIC compressor);

struct AVISTREAMINFOW {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    WCHAR szName[64];
};
struct AVICOMPRESSOPTIONS {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;
    DWORD dwBytesPerSecond;
    DWORD dwFlags;
    void* lpFormat;
    DWORD cbFormat;
    void* lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};

// The file and stream objects: Release answers the references left.
struct IAVIStream : IUnknown {
  protected:
    ~IAVIStream() = default;
};
struct IAVIFile : IUnknown {
  protected:
    ~IAVIFile() = default;
};
using PAVIFILE = IAVIFile*;
using PAVISTREAM = IAVIStream*;

constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_CREATE = 0x1000;
constexpr HRESULT AVIERR_NOCOMPRESSOR = static_cast<HRESULT>(0x80044071);
constexpr HRESULT AVIERR_BADFORMAT = static_cast<HRESULT>(0x80044066);

HRESULT AVIFileOpenW(PAVIFILE* file, LPCWSTR path, UINT mode, const CLSID* handler);
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOW* info);
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, AVICOMPRESSOPTIONS* options,
                                const CLSID* handler);
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG bytes);

}  // namespace platform::dshow
