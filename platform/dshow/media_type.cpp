// Media types: AM_MEDIA_TYPE copies and frees, format blocks, CMediaType.
#include "platform/dshow/media_type.h"

#include <cstring>

#include "platform/com/runtime.h"

namespace platform::dshow {

// Keeps the ownership rules of media types: the format block is task memory belonging to one
// record, and pUnk is a counted reference. The free functions apply these rules to plain records,
// and CMediaType calls them from its constructors, assignments and destructor. WriteMediaType
// turns a record into bytes without pUnk, and ReadMediaType rebuilds it, checking lengths and the
// format block before the caller's type is touched.
void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.cbFormat != 0 || type.pbFormat) com::CoTaskMemFree(type.pbFormat);
    // Cleared fields make a second call on the same record harmless.
    type.cbFormat = 0;
    type.pbFormat = nullptr;
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (!target || !source) return E_POINTER;
    *target = *source;
    // The assignment above copied the source's pointer; left in place, both records would free the
    // same block.
    target->pbFormat = nullptr;
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(com::CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            // No AddRef has been made yet, so the pointer must go, or a later FreeMediaType would
            // release a reference the target never had.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        // A length without a block, or a block without a length, becomes an empty format.
        target->cbFormat = 0;
    }
    if (target->pUnk) target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* t = static_cast<AM_MEDIA_TYPE*>(com::CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!t) return nullptr;
    // A failed copy leaves nothing owned, so freeing the bare record is enough. A null source also
    // ends here.
    if (FAILED(CopyMediaType(t, source))) {
        com::CoTaskMemFree(t);
        return nullptr;
    }
    return t;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    FreeMediaType(*type);
    com::CoTaskMemFree(type);
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

CMediaType::CMediaType(const GUID& major) : CMediaType() {
    majortype = major;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE{} {
    // A constructor has no result to return, so a failed copy leaves a zeroed record, for which
    // IsValid is false.
    if (FAILED(CopyMediaType(this, &other))) *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
    // Without this check, self-assignment would free the block it is about to copy.
    if (&other == this) return *this;
    // CopyMediaType overwrites its target without freeing it, so the old contents must go first.
    // They are lost even if the copy then fails.
    FreeMediaType(*this);
    if (FAILED(CopyMediaType(this, &other))) *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
    // The cast selects the other overload; without it this operator would call itself.
    return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

// Sample size, the two flags and pUnk do not count, so types that differ only there are equal.
bool CMediaType::operator==(const CMediaType& other) const {
    if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype ||
        cbFormat != other.cbFormat)
        return false;
    return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

// GUID_NULL in the partial type is a wildcard: one that names only a major type matches every
// subtype and format. Format bytes are compared only when a format type is named.
bool CMediaType::MatchesPartial(const CMediaType* partial) const {
    if (partial->majortype != GUID_NULL && partial->majortype != majortype) return false;
    if (partial->subtype != GUID_NULL && partial->subtype != subtype) return false;
    if (partial->formattype != GUID_NULL) {
        if (partial->formattype != formattype || partial->cbFormat != cbFormat) return false;
        if (cbFormat && std::memcmp(partial->pbFormat, pbFormat, cbFormat) != 0) return false;
    }
    return true;
}

void CMediaType::SetSampleSize(ULONG size) {
    if (size == 0) {
        // lSampleSize keeps its old value here, so it means something only while bFixedSizeSamples
        // is set.
        bFixedSizeSamples = FALSE;
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
    // Frees the old block before the copy, so `format` must not point into this type's own block.
    BYTE* block = AllocFormatBuffer(length);
    // Null is the normal result for length 0 and a failure only otherwise.
    if (!block && length) return FALSE;
    if (length) std::memcpy(block, format, length);
    return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    ResetFormatBuffer();
    if (length == 0) return nullptr;
    pbFormat = static_cast<BYTE*>(com::CoTaskMemAlloc(length));
    if (!pbFormat) return nullptr;
    std::memset(pbFormat, 0, length);
    // Set only once the block exists, so a failed allocation leaves an empty format.
    cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
    com::CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

namespace {

// Comes to 64 bytes: the length field sits at offset 60 and the format block starts at 64.
constexpr size_t kHeaderBytes = 16 + 16 + 4 + 4 + 4 + 16 + 4;

void putGuid(std::vector<uint8_t>& out, const GUID& g) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&g);
    out.insert(out.end(), p, p + 16);
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    // Low byte first whatever the host: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
GUID getGuid(const uint8_t* p) {
    GUID g;
    std::memcpy(&g, p, 16);
    return g;
}
uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool FormatBlockIsSound(const AM_MEDIA_TYPE& type) {
    const BYTE* f = type.pbFormat;
    ULONG n = type.cbFormat;
    if (n != 0 && !f) return false;
    if (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_VideoInfo2) {
        size_t head = type.formattype == FORMAT_VideoInfo ? offsetof(VIDEOINFOHEADER, bmiHeader)
                                                          : offsetof(VIDEOINFOHEADER2, bmiHeader);
        // Ensures that the bitmap header lies inside the block before biSize is read. The headers
        // start at 48 and 72, so the smallest blocks are 88 and 112 bytes.
        if (n < head + sizeof(gdi::BITMAPINFOHEADER)) return false;
        DWORD biSize = getU32(f + head);
        // biSize may cover more than the plain header but not run past the block: a 100-byte
        // VideoInfo block allows 40 to 52.
        return biSize >= sizeof(gdi::BITMAPINFOHEADER) && biSize <= n - head;
    }
    if (type.formattype == FORMAT_WaveFormatEx) {
        if (n < 16) return false;  // a bare PCM record without cbSize
        if (n < sizeof(WAVEFORMATEX)) return true;
        WORD extra = WORD(f[16] | f[17] << 8);
        // With 50 bytes, 32 remain after the record, so an extra size of 32 passes and 33 fails.
        return size_t(extra) <= n - sizeof(WAVEFORMATEX);
    }
    // Other format types are accepted without a look at their contents.
    return true;
}

std::vector<uint8_t> WriteMediaType(const AM_MEDIA_TYPE& type) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + type.cbFormat);
    putGuid(out, type.majortype);
    putGuid(out, type.subtype);
    putU32(out, static_cast<uint32_t>(type.bFixedSizeSamples));
    putU32(out, static_cast<uint32_t>(type.bTemporalCompression));
    putU32(out, type.lSampleSize);
    putGuid(out, type.formattype);
    // A length without a block is written as 0, so that the field agrees with the bytes that
    // follow.
    putU32(out, type.pbFormat ? type.cbFormat : 0);
    if (type.pbFormat) out.insert(out.end(), type.pbFormat, type.pbFormat + type.cbFormat);
    return out;
}

HRESULT ReadMediaType(const uint8_t* data, size_t size, CMediaType* type) {
    if (!type || (!data && size)) return E_POINTER;
    if (size < kHeaderBytes) return E_INVALIDARG;
    uint32_t length = getU32(data + 60);
    // The size check above keeps this subtraction from wrapping. An 80-byte buffer must state
    // exactly 16.
    if (length != size - kHeaderBytes) return E_INVALIDARG;
    // Filled locally, so the caller's type stays unchanged if a later step fails.
    CMediaType read;
    read.majortype = getGuid(data);
    read.subtype = getGuid(data + 16);
    read.bFixedSizeSamples = getU32(data + 32) ? TRUE : FALSE;
    read.bTemporalCompression = getU32(data + 36) ? TRUE : FALSE;
    read.lSampleSize = getU32(data + 40);
    read.formattype = getGuid(data + 44);
    if (length && !read.SetFormat(data + kHeaderBytes, length)) return E_OUTOFMEMORY;
    if (!FormatBlockIsSound(read)) return E_INVALIDARG;
    *type = read;
    return S_OK;
}

}  // namespace platform::dshow
