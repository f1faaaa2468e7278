// Media types: the record pins agree on, the video and audio format blocks, and CMediaType.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/mm_types.h"
#include "platform/com/unknown.h"
#include "platform/dshow/guids.h"
#include "platform/gdi/gdi_types.h"
#include "platform/ks/ks_types.h"

namespace platform::dshow {

using ::REFERENCE_TIME;  // 100-ns units

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    com::IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;  // task memory
};

using audio::WAVE_FORMAT_PCM;
using audio::WAVEFORMATEX;
static_assert(sizeof(WAVEFORMATEX) == 18);

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    gdi::BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    DWORD dwControlFlags;
    DWORD dwReserved2;
    gdi::BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);

// Frees the format block and the held unknown; the record itself stays.
void FreeMediaType(AM_MEDIA_TYPE& type);
// A copy in task memory (DeleteMediaType frees it); null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Deep copy into `target` (which is overwritten, not freed).
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);

// A media type that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
  public:
    CMediaType();
    explicit CMediaType(const GUID& major);
    CMediaType(const AM_MEDIA_TYPE& other);
    CMediaType(const CMediaType& other);
    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    ~CMediaType();

    // Equal: major type, subtype, format type, format length and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }
    bool MatchesPartial(const CMediaType* partial) const;
    bool IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* t) { majortype = *t; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* t) { subtype = *t; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* t) { formattype = *t; }
    void SetSampleSize(ULONG size);
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    ULONG FormatLength() const { return cbFormat; }
    BYTE* Format() const { return pbFormat; }
    // Replaces the format block with a copy of `length` bytes.
    BOOL SetFormat(const BYTE* format, ULONG length);
    // A zeroed format block of `length` bytes (null when out of memory).
    BYTE* AllocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
};

// The serialised form of a media type (what the mapper stores for a pin): the record's fields in order,
// little-endian, without the unknown, then cbFormat bytes of format block.
std::vector<uint8_t> WriteMediaType(const AM_MEDIA_TYPE& type);
// Checked reading of that form: E_INVALIDARG for a short or overlong buffer, and for a format block
// whose length does not hold its format type's record (a video header's bitmap header, a wave format's
// extra bytes).
HRESULT ReadMediaType(const uint8_t* data, size_t size, CMediaType* type);
// Whether the format block holds the record its format type names.
bool FormatBlockIsSound(const AM_MEDIA_TYPE& type);

}  // namespace platform::dshow
