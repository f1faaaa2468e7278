// Room security from the capture host: the status word and the kept still picture, read through the
// effect property items, and the picture written as a PNG.
#include "tools/capture/security_picture.h"

#include <png.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/ks/camera_properties.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/user_api.h"

namespace tools::capture {
namespace {

// Fetches the room-security state and the kept still picture from the filter, and saves such a
// picture as a PNG. Each read is a get on an item of the effect property set, with the answer
// picked out of the returned record by field number. A picture takes one header request, which
// gives its size and chunk count, followed by one block request per chunk. The pixels are gathered
// in a caller's vector, which WriteBgrxPng can then take together with the width and height.
constexpr ULONG kItemSettings = KSPROPERTY_CAMEFFECTS_ROOM_SECURITY;
constexpr ULONG kItemStatus = KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_DATA;
constexpr ULONG kItemHeader = KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_RECORD;
constexpr ULONG kItemBlock = KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_BLOCK;
constexpr size_t kBlockDataOffset = offsetof(CamEffectsBlockRecord, Data);
constexpr int kMaxChunk = kCamEffectsChunkLimit;

// The record needs its full size beforehand, as it serves as both request and answer. The header
// is written anew each time, so one buffer can be used for repeated gets.
NTSTATUS Get(HANDLE filter, ULONG id, std::vector<BYTE>& record) {
    KSPROPERTY p{};
    p.Set = PROPSETID_CAMEFFECTS;
    p.Id = id;
    p.Flags = KSPROPERTY_TYPE_GET;
    std::memcpy(record.data(), &p, sizeof(p));
    ULONG returned = 0;
    return platform::ks::KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, record.data(),
                                                    static_cast<ULONG>(record.size()), record.data(),
                                                    static_cast<ULONG>(record.size()), &returned);
}

LONG Field(const std::vector<BYTE>& record, int n) {
    LONG v = 0;
    std::memcpy(&v, record.data() + CamEffectsFieldOffset(n), 4);
    return v;
}

std::string Message(const char* what, NTSTATUS status) {
    char text[160];
    std::snprintf(text, sizeof(text), "%s (status 0x%08X)", what, static_cast<unsigned>(status));
    return text;
}

}  // namespace

// On failure the caller's structure is left as it was.
NTSTATUS ReadSecurityStatus(HANDLE filter, SecurityStatus* out) {
    std::vector<BYTE> record(kCamEffectsRecordSize, 0);
    const NTSTATUS status = Get(filter, kItemStatus, record);
    if (NT_SUCCESS(status)) {
        out->motion = Field(record, 0) != 0;
        out->pictureWaiting = Field(record, 1) != 0;
    }
    return status;
}

// A failed request also counts as not enabled, so false does not prove that the setting is off.
bool SecurityEnabled(HANDLE filter) {
    std::vector<BYTE> record(kCamEffectsRecordSize, 0);
    return NT_SUCCESS(Get(filter, kItemSettings, record)) && Field(record, 0) == 1;
}

// The error pointer must not be null. Width and height are set only on success, but the vector may
// already be resized and partly filled when a later chunk fails.
NTSTATUS ReadSecurityPicture(HANDLE filter, std::vector<BYTE>* bgrx, int* width, int* height,
                             std::string* error) {
    std::vector<BYTE> header(kCamEffectsHeaderRecordSize, 0);
    NTSTATUS status = Get(filter, kItemHeader, header);
    if (!NT_SUCCESS(status)) {
        *error = Message("no still picture is waiting in the driver", status);
        return status;
    }
    const LONG count = Field(header, 1);
    const LONG w = Field(header, 3);
    const LONG h = Field(header, 4);
    const long long total = static_cast<long long>(w) * h * 4;
    // The count must be the total divided by the chunk limit, rounded up: one byte beyond a full
    // chunk needs another. The 4096 limit on each side keeps the allocation below to 64 MiB at
    // most.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || count <= 0 ||
        (total + kMaxChunk - 1) / kMaxChunk != count) {
        *error = "the driver described an impossible still picture";
        return STATUS_UNSUCCESSFUL;
    }
    bgrx->assign(static_cast<size_t>(total), 0);
    std::vector<BYTE> block(kCamEffectsBlockRecordSize, 0);
    long long at = 0;
    for (LONG i = 0; i < count; ++i) {
        // The request names no chunk; the index in the answer shows which one came, and it must
        // match the loop.
        status = Get(filter, kItemBlock, block);
        if (!NT_SUCCESS(status)) {
            *error = Message("reading a chunk of the still picture failed", status);
            return status;
        }
        const LONG index = Field(block, 1);
        const LONG bytes = Field(block, 2);
        // The last test keeps the copy inside the picture buffer, whatever length the driver
        // reports.
        if (index != i || bytes <= 0 || bytes > kMaxChunk || at + bytes > total) {
            *error = "the driver sent the still picture's chunks out of order";
            return STATUS_UNSUCCESSFUL;
        }
        std::memcpy(bgrx->data() + at, block.data() + kBlockDataOffset, static_cast<size_t>(bytes));
        at += bytes;
    }
    // Chunks shorter than the limit pass the checks in the loop, so only the sum shows whether
    // bytes are lacking.
    if (at != total) {
        *error = "the still picture arrived incomplete";
        return STATUS_UNSUCCESSFUL;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return STATUS_SUCCESS;
}

bool WriteBgrxPng(const std::string& path, const std::vector<BYTE>& bgrx, int width, int height,
                  std::string* error) {
    // The size test guards the conversion loop, which reads four bytes for every pixel.
    if (width <= 0 || height <= 0 || bgrx.size() != static_cast<size_t>(width) * height * 4) {
        *error = "no picture to write";
        return false;
    }
    std::vector<BYTE> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        // Red and blue change places and the fourth byte is dropped: 10, 20, 30, 0 becomes 30, 20,
        // 10.
        rgb[3 * i] = bgrx[4 * i + 2];
        rgb[3 * i + 1] = bgrx[4 * i + 1];
        rgb[3 * i + 2] = bgrx[4 * i];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Written under a temporary name and renamed, so no half-written picture is left behind.
    const std::string partial = path + ".part";
    if (png_image_write_to_file(&image, partial.c_str(), 0, rgb.data(), width * 3, nullptr) == 0) {
        *error = "writing " + path + " failed: " + image.message;
        std::remove(partial.c_str());
        return false;
    }
    // Both names lie in the same directory, so the rename does not cross file systems. If it
    // fails, the temporary file is removed.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        *error = "cannot rename " + partial + " to " + path;
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace tools::capture
