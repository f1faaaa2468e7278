// Logo from the capture host: uploaded to the driver in chunks through the effect property items.
#include "tools/capture/logo_upload.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/ks/camera_properties.h"
#include "platform/ks/ksmedia.h"
#include "tools/capture/property_names.h"

namespace tools::capture {
namespace {

// Replaces the logo in the driver and reads back its counts, using byte records of numbered 4-byte
// fields; a chunk record carries picture bytes as well. UploadLogo takes the id from the settings
// record, sends the header record twice, first with chunk count 0 and then with the real count and
// size, and then the chunks in rising index. Each request has to succeed before the next one goes
// out. Nothing is undone after a refusal, so by the chunk stage the former logo is already
// dropped.
constexpr ULONG kItemSettings = KSPROPERTY_CAMEFFECTS_LOGO;
constexpr ULONG kItemCounts = KSPROPERTY_CAMEFFECTS_LOGO_DATA;
constexpr ULONG kItemHeader = KSPROPERTY_CAMEFFECTS_LOGO_HEADER;
constexpr ULONG kItemChunk = KSPROPERTY_CAMEFFECTS_LOGO_CHUNK;
constexpr size_t kChunkDataOffset = offsetof(CamEffectsBlockRecord, Data);
constexpr int kMaxChunk = kCamEffectsChunkLimit;
constexpr int kFieldFirstId = 3;  // of the settings item

// Copied with memcpy because a byte buffer promises no LONG alignment. The field number is not
// checked against the record's size: the caller must pass a record that has the field.
void SetField(std::vector<BYTE>& record, int n, LONG v) {
    std::memcpy(record.data() + CamEffectsFieldOffset(n), &v, 4);
}
LONG Field(const std::vector<BYTE>& record, int n) {
    LONG v = 0;
    std::memcpy(&v, record.data() + CamEffectsFieldOffset(n), 4);
    return v;
}

std::string StatusText(const char* what, NTSTATUS status) {
    char text[200];
    std::snprintf(text, sizeof(text), "%s (status 0x%08X)", what, static_cast<unsigned>(status));
    return text;
}

}  // namespace

NTSTATUS UploadLogo(HANDLE filter, const LogoPicture& picture, std::string* error) {
    std::vector<BYTE> settings(kCamEffectsRecordSize, 0);
    NTSTATUS status = EffectRequest(filter, kItemSettings, KSPROPERTY_TYPE_GET, settings);
    if (!NT_SUCCESS(status)) {
        if (error != nullptr) *error = StatusText("the driver's logo settings could not be read", status);
        return status;
    }
    const LONG id = Field(settings, kFieldFirstId);
    const size_t total = picture.bgra.size();
    // Rounded up: 20000 bytes at 1024 per chunk give 20 chunks, the last with 20000 - 19 * 1024 =
    // 544 bytes.
    const auto chunks = static_cast<LONG>((total + kMaxChunk - 1) / kMaxChunk);
    // Header record: F0 id, F1 chunk count, F2 pixel type (0: B, G, R, A), F3 width, F4 height.
    std::vector<BYTE> header(kCamEffectsHeaderRecordSize, 0);
    SetField(header, 0, id);
    status = EffectRequest(filter, kItemHeader, KSPROPERTY_TYPE_SET, header);  // chunk count 0: delete
    if (!NT_SUCCESS(status)) {
        if (error != nullptr) *error = StatusText("the driver refused to drop its logo", status);
        return status;
    }
    // The record that deleted the logo is reused, so F0 keeps the id and F2 stays 0, the B, G, R,
    // A type.
    SetField(header, 1, chunks);
    SetField(header, 3, picture.width);
    SetField(header, 4, picture.height);
    status = EffectRequest(filter, kItemHeader, KSPROPERTY_TYPE_SET, header);
    if (!NT_SUCCESS(status)) {
        if (error != nullptr) *error = StatusText("the driver refused the logo header", status);
        return status;
    }
    // Chunk record: F0 id, F1 index, F2 bytes, the bytes from byte 44.
    std::vector<BYTE> chunk(kCamEffectsBlockRecordSize, 0);
    for (LONG i = 0; i < chunks; ++i) {
        const size_t offset = static_cast<size_t>(i) * kMaxChunk;
        const size_t bytes = std::min<size_t>(kMaxChunk, total - offset);
        SetField(chunk, 0, id);
        SetField(chunk, 1, i);
        SetField(chunk, 2, static_cast<LONG>(bytes));
        // The record is reused for all chunks: behind a short last chunk the bytes of the one
        // before remain, and F2 says how many count.
        std::memcpy(chunk.data() + kChunkDataOffset, picture.bgra.data() + offset, bytes);
        status = EffectRequest(filter, kItemChunk, KSPROPERTY_TYPE_SET, chunk);
        if (!NT_SUCCESS(status)) {
            if (error != nullptr) {
                *error = StatusText(("the driver refused logo chunk " + std::to_string(i)).c_str(), status);
            }
            return status;
        }
    }
    return STATUS_SUCCESS;
}

// Both outputs are written in either case, as 0 when the request fails, so neither pointer may be
// null.
NTSTATUS ReadLogoCounts(HANDLE filter, long* count, long* bytes) {
    std::vector<BYTE> record(kCamEffectsRecordSize, 0);
    const NTSTATUS status = EffectRequest(filter, kItemCounts, KSPROPERTY_TYPE_GET, record);
    *count = NT_SUCCESS(status) ? Field(record, 0) : 0;
    *bytes = NT_SUCCESS(status) ? Field(record, 1) : 0;
    return status;
}

}  // namespace tools::capture
