// MPEG audio frame headers: the first valid header of a file, with the Xing and VBRI frames that
// give variable-bit-rate files their true length.
#include <cstring>
#include <string>

#include "medialib/media_bytes.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "medialib/probe_names.h"

namespace medialib {

namespace {

// Finds the first plausible MPEG audio frame header in a file, decodes its bit fields and derives
// a bit rate and a length in milliseconds. Mp3InfoOf looks for 0xFF bytes up to the probe scan
// limit, while Mp3DetailedInfoOf slides a 32-bit word over the first 5000 bytes and also
// understands VBRI frames. Both parse the header before looking for a tag, because the tag's
// position depends on the version and channel count just decoded. A usable frame count in the tag
// then replaces the header's bit rate. The path-taking functions open the file and hand over to
// these two.
constexpr int kMaxRejected = 500;
constexpr uint64_t kDetailedScan = 5000;

// kbit/s by [row][index]; rows: MPEG-1 layer I, II, III, then MPEG-2/2.5 layer I, II and III.
constexpr int kBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// Hz by [version bits][index]; version 1 is reserved.
constexpr int kSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
// Both text tables are indexed by the raw header bits, so the layer names run backwards: bits 1
// mean Layer 3 and bits 3 mean Layer 1.
constexpr const char* kVersionText[4] = {"MPEG-2.5 ", "reserved ", "MPEG-2 ", "MPEG-1 "};
constexpr const char* kLayerText[4] = {"reserved", "Layer 3", "Layer 2", "Layer 1"};

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Size of the Layer III side information between the four header bytes and the tag. MPEG-1 stereo
// gives 32, so its tag starts 36 bytes after the start of the frame.
int sideInfoBytes(const MpegAudioInfo& info) {
    bool mono = info.channels == 1;
    if (info.version == 3) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Average rate in kbit/s from the mean frame size. For Layer III at 44100 Hz, 4,180,000 bytes in
// 10,000 frames give 418 bytes a frame, and 44100 * 418 / 144 / 1000 truncates to 128.
int bitRateFromFrames(const MpegAudioInfo& info, uint64_t fileSize, uint32_t frames) {
    if (frames == 0) return info.bitRate;  // a Xing frame without frames gives no rate
    uint64_t perFrame = fileSize / frames;
    uint64_t slots = info.layer == 3 ? 12 : 144;
    return static_cast<int>(static_cast<uint64_t>(info.sampleRate) * perFrame / slots / 1000);
}

int durationMs(uint64_t fileSize, int bitRate) {
    if (bitRate <= 0) return 0;
    // One kbit/s is one bit per millisecond, so bits divided by the rate are milliseconds:
    // 4,000,000 bytes at 128 kbit/s last 250,000 ms. A rate of 0, as a free-format header gives,
    // has already returned 0 instead of dividing.
    uint64_t ms = fileSize * 8 / static_cast<uint64_t>(bitRate);
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// The first accepted header at or after `from`, found by stepping from one 0xFF byte to the next.
bool findHeaderByFF(const MediaBytes& file, uint64_t from, uint64_t* at, uint32_t* header) {
    uint64_t limit = file.size() < kProbeScanLimit ? file.size() : kProbeScanLimit;
    uint8_t buf[4096];
    int rejected = 0;
    uint64_t pos = from;
    while (pos < limit) {
        size_t got = file.read(pos, buf, sizeof buf);
        if (got == 0) return false;
        size_t i = 0;
        for (; i < got; ++i) {
            if (buf[i] != 0xFF) continue;
            uint8_t h[4];
            // The four bytes are read again from the file rather than taken from buf, so a header
            // that straddles two blocks is still seen whole. Fewer than four bytes left means that
            // no later position can hold a header either.
            if (file.read(pos + i, h, 4) < 4) return false;
            uint32_t word = be32(h);
            if (IsAcceptedMpegAudioHeader(word)) {
                *at = pos + i;
                *header = word;
                return true;
            }
            // Each 0xFF byte that starts no accepted header counts here, which ends the search
            // early in data full of set bits.
            if (++rejected >= kMaxRejected) return false;
        }
        pos += got;
    }
    return false;
}

}  // namespace

// Requires the eleven sync bits and refuses the reserved version, the reserved layer, bit-rate
// index 15 and sample-rate index 3. These limits also keep the table lookups in range. Index 0,
// free format, passes and later yields a bit rate of 0.
bool IsAcceptedMpegAudioHeader(uint32_t h) {
    if ((h >> 21) != 0x7FF) return false;
    uint32_t version = (h >> 19) & 3, layer = (h >> 17) & 3, rate = (h >> 12) & 15, freq = (h >> 10) & 3;
    return version != 1 && layer != 0 && rate <= 14 && freq < 3;
}

// Decodes any word, accepted or not; fields without a table value stay 0 from the memset. For
// example 0xFFFB9064 has version bits 3, layer bits 1, rate index 9 and frequency index 0: MPEG-1
// Layer 3, 128 kbit/s, 44100 Hz, two channels.
void ParseMpegAudioHeader(MpegAudioInfo* info, uint32_t h) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    info->sync = static_cast<int32_t>(h >> 21);
    info->version = static_cast<int32_t>((h >> 19) & 3);
    info->layer = static_cast<int32_t>((h >> 17) & 3);
    info->protection = static_cast<int32_t>((h >> 16) & 1);
    int rateIndex = static_cast<int>((h >> 12) & 15);
    int freqIndex = static_cast<int>((h >> 10) & 3);
    info->padding = static_cast<int32_t>((h >> 9) & 1);
    int mode = static_cast<int>((h >> 6) & 3);
    info->modeExtension = static_cast<int32_t>((h >> 4) & 3);
    info->copyright = static_cast<uint8_t>((h >> 3) & 1);
    info->original = static_cast<uint8_t>((h >> 2) & 1);
    info->emphasis = static_cast<int32_t>(h & 3);
    info->channels = mode == 3 ? 1 : 2;
    if (info->layer != 0 && rateIndex <= 14) {
        int row = 3 - info->layer;  // layer bits 3, 2, 1 are layers I, II, III
        if (info->version != 3) row = info->layer == 3 ? 3 : 4;
        info->bitRate = kBitRates[row][rateIndex];
    }
    // Index 3 would read past the three-entry row, so it leaves the sample rate at 0.
    if (freqIndex < 3) info->sampleRate = kSampleRates[info->version][freqIndex];
    std::string text = std::string(kVersionText[info->version]) + kLayerText[info->layer];
    SetName(info->description, text, 50);
}

int Mp3InfoOf(const MediaBytes& file, MpegAudioInfo* info) {
    uint64_t at = 0;
    uint32_t header = 0;
    if (!info || !findHeaderByFF(file, 0, &at, &header)) return 0;
    ParseMpegAudioHeader(info, header);
    uint8_t tag[12];
    uint64_t xing = at + 4 + static_cast<uint64_t>(sideInfoBytes(*info));
    // Bit 0 of the big-endian flags says that a frame count follows at offset 8. Without that bit,
    // or when fewer than 12 bytes can be read, the header's own bit rate is kept.
    if (file.read(xing, tag, sizeof tag) == sizeof tag && std::memcmp(tag, "Xing", 4) == 0 &&
        (be32(tag + 4) & 1))
        info->bitRate = bitRateFromFrames(*info, file.size(), be32(tag + 8));
    // Must come after the tag check, since the length is computed from whichever bit rate was
    // settled on.
    info->duration = durationMs(file.size(), info->bitRate);
    return 1;
}

// The names are cleared before the file is opened, so a failed call leaves no old text in them.
// The format gets only channels, sample rate and a fixed 16 bits; its other fields, the format tag
// among them, are 0.
int GetMp3Info(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, WAVEFORMATEX* format, MpegAudioInfo* info) {
    ClearName(videoName);
    if (!audioName || !info) return 0;
    ClearName(audioName);
    MediaBytes file;
    if (!file.open(path) || !Mp3InfoOf(file, info)) return 0;
    SetName(audioName, std::u16string_view(info->description));
    if (format) {
        std::memset(format, 0, sizeof *format);
        format->nChannels = static_cast<WORD>(info->channels);
        format->nSamplesPerSec = static_cast<DWORD>(info->sampleRate);
        format->wBitsPerSample = 16;
    }
    return 1;
}

int Mp3DetailedInfoOf(const MediaBytes& file, MpegAudioInfo* info) {
    if (!info) return 0;
    uint8_t head[kDetailedScan];
    size_t got = file.read(0, head, sizeof head);
    uint32_t word = 0;
    int rejected = 0;
    size_t end = 0;
    bool found = false;
    for (size_t i = 0; i < got && !found; ++i) {
        // The word always holds the last four bytes read, so every byte offset is tried without
        // going back to the file. The loop stops as soon as a header is accepted, which leaves
        // that header in word for the parsing below.
        word = (word << 8) | head[i];
        // Before the fourth byte the word is still partly its initial zeros. Words without the
        // sync bits are skipped and do not count as rejected.
        if (i < 3 || (word >> 21) != 0x7FF) continue;
        if (IsAcceptedMpegAudioHeader(word)) {
            found = true;
            end = i + 1;
        } else if (++rejected >= kMaxRejected) {
            break;
        }
    }
    if (!found) return 0;
    ParseMpegAudioHeader(info, word);
    uint8_t tag[18];
    // end already lies just past the four header bytes, so only the side information is added
    // here.
    uint64_t at = end + static_cast<uint64_t>(sideInfoBytes(*info));
    size_t n = file.read(at, tag, sizeof tag);
    if (n >= 12 && std::memcmp(tag, "Xing", 4) == 0) {
        if (be32(tag + 4) & 1) info->bitRate = bitRateFromFrames(*info, file.size(), be32(tag + 8));
    } else if (n >= 18 && std::memcmp(tag, "VBRI", 4) == 0) {
        int freqIndex = static_cast<int>((word >> 10) & 3);
        int rate = kSampleRates[info->version][freqIndex];
        info->sampleRate = rate;
        uint64_t frames = be32(tag + 14);
        // A frame carries 1152 samples at the MPEG-1 rates, 32000 Hz and up, and 576 at the lower
        // ones. With 10,000 frames at 44100 Hz the length is 261,224 ms.
        uint64_t perFrame = rate < 32000 ? 576 : 1152;
        uint64_t ms = rate > 0 ? perFrame * frames * 1000 / static_cast<uint64_t>(rate) : 0;
        info->duration = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
        // No frames or no rate: no length, and the header's bit rate stays.
        if (ms > 0) {
            // Here the length comes first, from the frame count, and the average rate follows from
            // it; the Xing branch works the other way round.
            uint64_t rateKbps = file.size() * 8 / ms;
            info->bitRate = rateKbps > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(rateKbps);
        }
        return 1;
    }
    info->duration = durationMs(file.size(), info->bitRate);
    return 1;
}

int GetMp3DetailedInfo(LPCWSTR path, MpegAudioInfo* info, int* kind) {
    if (!info || !kind) return 0;
    *kind = 0;
    MediaBytes file;
    if (!file.open(path)) return 0;
    return Mp3DetailedInfoOf(file, info);
}

// Accepts a file on a single plausible header within the first 5000 bytes; no second frame is
// checked.
int IsMpegAudioFile(LPCWSTR path) {
    MpegAudioInfo info;
    int kind = 0;
    return GetMp3DetailedInfo(path, &info, &kind);
}

}  // namespace medialib
