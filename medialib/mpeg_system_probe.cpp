// MPEG program and system streams (packs, VCD's RIFF CDXA) and video elementary streams, found by
// bounded block scans of the file's bytes.
#include <cstring>
#include <vector>

#include "medialib/media_bytes.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "medialib/probe_names.h"

namespace medialib {

namespace {

enum class SystemFound { None, Mpeg1, Mpeg2, Vcd };

bool startCode(const uint8_t* p, uint8_t code) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

// One block: the first pack, sequence header or CDXA header in it.
SystemFound scanBlock(const uint8_t* b, size_t n) {
    for (size_t i = 0; i + 4 <= n; ++i) {
        size_t left = n - i;
        if (startCode(b + i, 0xBA) || startCode(b + i, 0xB3)) {
            if (left < 9) break;
            if ((b[i + 4] & 0xF1) == 0x21 && (b[i + 6] & 1) && (b[i + 8] & 1)) return SystemFound::Mpeg1;
            if (left < 10) break;
            if ((b[i + 4] & 0xC4) == 0x44 && (b[i + 6] & 4) && (b[i + 8] & 4) && (b[i + 9] & 1))
                return SystemFound::Mpeg2;
        } else {
            if (left < 15) break;
            if (std::memcmp(b + i, "RIFF", 4) == 0 && std::memcmp(b + i + 8, "CDXAfmt", 7) == 0)
                return SystemFound::Vcd;
        }
    }
    return SystemFound::None;
}

// Blocks of `blockSize` overlapping by 3 bytes, up to the scan limit or a short read.
SystemFound scanPacks(const MediaBytes& file, size_t blockSize) {
    std::vector<uint8_t> block(blockSize);
    uint64_t pos = 0;
    while (pos < kProbeScanLimit) {
        size_t got = file.read(pos, block.data(), blockSize);
        SystemFound f = scanBlock(block.data(), got);
        if (f != SystemFound::None) return f;
        if (got < blockSize) break;
        pos += blockSize - 3;
    }
    return SystemFound::None;
}

// Length of a valid sequence header at the block's start (12, 76 or 140), 0 when there is none.
size_t sequenceHeaderLength(const uint8_t* b, size_t n) {
    if (n < 12 || !startCode(b, 0xB3) || !(b[10] & 0x20)) return 0;
    size_t length = 12;
    bool intra = b[11] & 2;
    if (intra) length += 64;
    bool nonIntra = intra ? (n > 75 && (b[75] & 1)) : (b[11] & 1);
    if (nonIntra) length += 64;
    return length;
}

// The first block (of `blockSize`, not overlapping) that begins with a valid sequence header.
bool findSequenceHeader(const MediaBytes& file, size_t blockSize, std::vector<uint8_t>* block, size_t* got,
                        size_t* length) {
    block->assign(blockSize, 0);
    for (uint64_t pos = 0; pos < kProbeScanLimit; pos += blockSize) {
        *got = file.read(pos, block->data(), blockSize);
        if (*got == 0) return false;
        *length = sequenceHeaderLength(block->data(), *got);
        if (*length) return true;
        if (*got < blockSize) return false;
    }
    return false;
}

// The audio of the first audio packet: "MPEG-1 Layer n" or "PCM"; empty when none is found.
std::string audioPacketName(const MediaBytes& file) {
    constexpr size_t kBlock = 2048;
    std::vector<uint8_t> b(kBlock);
    for (uint64_t pos = 0; pos < kProbeScanLimit; pos += kBlock - 3) {
        size_t n = file.read(pos, b.data(), kBlock);
        for (size_t i = 0; i + 4 <= n; ++i) {
            if (startCode(b.data() + i, 0xB9)) return {};
            if (!startCode(b.data() + i, 0xC0)) continue;
            // The search starts 11 bytes after the four-byte start code, past the packet header.
            for (size_t j = i + 15; j + 3 <= n; ++j) {
                if (b[j] != 0xFF || (b[j + 1] & 0xF0) != 0xF0) continue;
                // Inside a longer run of set bits the sync is the last twelve of them.
                if (b[j + 1] == 0xFF && (b[j + 2] & 0xF0) == 0xF0) continue;
                switch ((b[j + 1] >> 1) & 3) {
                    case 1:
                        return "MPEG-1 Layer 3";
                    case 2:
                        return "MPEG-1 Layer 2";
                    case 3:
                        return "MPEG-1 Layer 1";
                    default:
                        return "PCM";
                }
            }
            break;  // no frame in the rest of this block: go on with the next one
        }
        if (n < kBlock) break;
    }
    return {};
}

}  // namespace

int MpegSystemKindOf(const MediaBytes& file, size_t blockSize) {
    return static_cast<int>(scanPacks(file, blockSize));
}

int MpegVideoNameOf(const MediaBytes& file, WCHAR* name) {
    ClearName(name);
    std::vector<uint8_t> block;
    size_t got = 0, length = 0;
    if (!findSequenceHeader(file, 1024, &block, &got, &length)) return 0;
    bool extension = length + 4 <= got && startCode(block.data() + length, 0xB5);
    SetName(name, extension ? "MPEG-2" : "MPEG-1");
    return 1;
}

std::string MpegAudioPacketName(const MediaBytes& file) {
    return audioPacketName(file);
}

int IsMpegExtension(LPCWSTR path) {
    std::u16string ext = ExtensionOf(path);
    if (ext.size() >= 2 && ext[0] == u'M' && ext[1] == u'P') return 1;
    for (const char* e : {"M2V", "M1V", "M2P", "ABS", "DAT"})
        if (HasExtension(path, e)) return 1;
    return 0;
}

int IsMpegSystemStream(LPCWSTR path, int byExtension) {
    if (byExtension && IsMpegExtension(path)) return 1;
    MediaBytes file;
    if (!file.open(path)) return 0;
    return scanPacks(file, 512) != SystemFound::None ? 1 : 0;
}

int GetMpegSystemType(LPCWSTR path) {
    if (!path || !*path) return -2;
    if (!IsMpegExtension(path)) return -1;
    MediaBytes file;
    if (!file.open(path)) return -1;
    switch (scanPacks(file, 512)) {
        case SystemFound::Mpeg1:
        case SystemFound::Vcd:
            return 1;
        case SystemFound::Mpeg2:
            return 2;
        default:
            return 0;
    }
}

int IsMpegVideoElementary(LPCWSTR path) {
    MediaBytes file;
    if (!file.open(path)) return 0;
    std::vector<uint8_t> block;
    size_t got = 0, length = 0;
    return findSequenceHeader(file, 200, &block, &got, &length) ? 1 : 0;
}

int GetMpegVideoName(LPCWSTR path, WCHAR* name) {
    ClearName(name);
    MediaBytes file;
    if (!file.open(path)) return 0;
    return MpegVideoNameOf(file, name);
}

int GetMpegStreamNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, int* systemKind) {
    ClearName(videoName);
    ClearName(audioName);
    if (systemKind) *systemKind = -1;
    MediaBytes file;
    if (!file.open(path)) return 0;
    SystemFound f = scanPacks(file, 1024);
    const char* video = nullptr;
    int kind = -1;
    switch (f) {
        case SystemFound::Mpeg1:
            video = "MPEG-1", kind = 0;
            break;
        case SystemFound::Mpeg2:
            video = "MPEG-2", kind = 1;
            break;
        case SystemFound::Vcd:
            video = "MPEG-VCD", kind = 2;
            break;
        default:
            break;
    }
    if (video) SetName(videoName, video);
    if (systemKind) *systemKind = kind;
    std::string audio = audioPacketName(file);
    if (!audio.empty()) SetName(audioName, audio);
    return video || !audio.empty() ? 1 : 0;
}

}  // namespace medialib
