// The recording save writer: Y4M (4:4:4) pictures and a 16-bit PCM WAV file, with the media library's
// clocks and requirement rule, so exports can be checked with ordinary tools.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/win32/paths.h"
#include "slideshow/model/export/save_types.h"

namespace SLIDESHOW {

namespace {

namespace ddraw = platform::ddraw;

constexpr size_t kMaxPath = 256;
constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr WORD kGifType = 12;

// Lives from start to end, which deletes it. The clocks count 100-nanosecond units, 10000 to the
// millisecond. ok turns false on the first failed write and stays so; the update calls still
// return 1, and end reports the failure.
struct Recording {
    tagSAVEASSTRUCT record{};
    std::FILE* video = nullptr;
    std::FILE* audio = nullptr;
    int64_t videoTime = 0;
    int64_t audioTime = 0;
    int64_t frameDuration = 0;
    uint32_t audioBytes = 0;
    bool ok = true;
    std::vector<uint8_t> frame;
};

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Called twice: start writes it with a data size of 0 to reserve the 44 bytes, and end writes it
// again once audioBytes is known. After the first call the file position is just behind the
// header, where updateAudio goes on. The RIFF size is the data plus the 36 header bytes that
// follow that field.
void writeWavHeader(Recording& r) {
    const auto& w = r.record.wfxAudio;
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                     'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
    put32(h + 4, 36 + r.audioBytes);
    h[22] = static_cast<uint8_t>(w.nChannels);
    put32(h + 24, w.nSamplesPerSec);
    put32(h + 28, w.nAvgBytesPerSec);
    h[32] = static_cast<uint8_t>(w.nBlockAlign);
    h[34] = static_cast<uint8_t>(w.wBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, r.audioBytes);
    if (std::fseek(r.audio, 0, SEEK_SET) != 0 || std::fwrite(h, sizeof h, 1, r.audio) != 1) r.ok = false;
}

// 29.97 and other NTSC rates as n*1000/1001, whole rates as n/1.
void frameRateRatio(double fps, long* num, long* den) {
    // For 29.97 the product is 29.99997, within 0.001 of 30, which gives 30000/1001. For 25 it is
    // 25.025, so the rate is written as 25000/1000. The second test keeps a whole rate such as
    // 1000, whose product is 1001, from being taken for an NTSC one.
    const double ntsc = fps * 1001.0 / 1000.0;
    if (std::fabs(ntsc - std::round(ntsc)) < 1e-3 && std::fabs(fps - std::round(fps)) > 1e-3) {
        *num = std::lround(ntsc) * 1000;
        *den = 1001;
    } else {
        *num = std::lround(fps * 1000);
        *den = 1000;
    }
}

// The picture as 4:4:4 BT.601 planes; black where the surface is smaller or not 24/32-bit RGB.
void convertFrame(Recording& r, ddraw::IDirectDrawSurface* surface) {
    const size_t w = r.record.wWidth, h = r.record.wHeight, plane = w * h;
    // Black is laid down first, 16 in the luma plane and 128 in the two colour planes, so a failed
    // lock or uncovered pixels need no handling below.
    r.frame.assign(plane * 3, 16);
    std::memset(r.frame.data() + plane, 128, plane * 2);
    ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (FAILED(surface->Lock(nullptr, &d, ddraw::DDLOCK_WAIT | ddraw::DDLOCK_READONLY, nullptr))) return;
    const DWORD bpp = d.ddpfPixelFormat.dwRGBBitCount;
    if (d.lpSurface && (bpp == 24 || bpp == 32)) {
        const size_t step = bpp / 8, rows = std::min<size_t>(h, d.dwHeight),
                     cols = std::min<size_t>(w, d.dwWidth);
        for (size_t y = 0; y < rows; ++y) {
            const auto* s = static_cast<const uint8_t*>(d.lpSurface) + y * static_cast<size_t>(d.lPitch);
            for (size_t x = 0; x < cols; ++x, s += step) {
                const int b = s[0], g = s[1], rd = s[2];
                const size_t i = y * w + x;
                // The bytes lie in the order blue, green, red. The luma weights sum to 220, so
                // white gives (56100 + 128) / 256 = 219, plus 16 is 235, and black gives 16. For
                // greys the chroma weights cancel out and leave 128.
                r.frame[i] = static_cast<uint8_t>((66 * rd + 129 * g + 25 * b + 128) / 256 + 16);
                r.frame[plane + i] = static_cast<uint8_t>((-38 * rd - 74 * g + 112 * b + 128) / 256 + 128);
                r.frame[2 * plane + i] = static_cast<uint8_t>((112 * rd - 94 * g - 18 * b + 128) / 256 + 128);
            }
        }
    }
    surface->Unlock(nullptr);
}

void* start(tagSAVEASSTRUCT* record) {
    if (!record || platform::base::u16len(record->szFileName, 260) > kMaxPath) return nullptr;
    if (record->dwVideoLength && (record->dFrameRate <= 0 || !record->wWidth || !record->wHeight))
        return nullptr;
    // updateAudio divides by this rate to move the sound clock.
    if (record->dwAudioLength && record->wfxAudio.nAvgBytesPerSec == 0) return nullptr;
    const std::string path =
        platform::win32::hostPathFromWindowsPath(std::u16string_view(record->szFileName));
    if (path.empty()) return nullptr;
    auto* r = new Recording;
    r->record = *record;
    if (record->dwVideoLength) {
        r->frameDuration = static_cast<int64_t>(kUnitsPerSecond / record->dFrameRate);
        r->video = std::fopen(path.c_str(), "wb");
        long num = 0, den = 1;
        frameRateRatio(record->dFrameRate, &num, &den);
        if (!r->video || std::fprintf(r->video, "YUV4MPEG2 W%u H%u F%ld:%ld Ip A1:1 C444\n", record->wWidth,
                                      record->wHeight, num, den) < 0)
            r->ok = false;
    }
    // The sound goes to a file of its own next to the pictures: movie.avi gets movie.avi.wav. A
    // GIF gets no sound file, and getRequirement does not ask for its sound either.
    if (record->dwAudioLength && record->wFileType != kGifType) {
        r->audio = std::fopen((path + ".wav").c_str(), "wb");
        if (r->audio)
            writeWavHeader(*r);
        else
            r->ok = false;
    }
    if (!r->ok) {
        if (r->video) std::fclose(r->video);
        if (r->audio) std::fclose(r->audio);
        delete r;
        return nullptr;
    }
    return r;
}

// Converts the picture once and writes it count times. The clock moves on by count frames even
// when a write fails, so the export runs to its end and is not asked for the same frame again.
int updateVideo(void* handle, ddraw::IDirectDrawSurface* surface, unsigned long count) {
    auto* r = static_cast<Recording*>(handle);
    if (!r || !surface) return 0;
    if (!r->video) return 1;
    convertFrame(*r, surface);
    for (unsigned long i = 0; i < count; ++i)
        if (std::fputs("FRAME\n", r->video) < 0 ||
            std::fwrite(r->frame.data(), r->frame.size(), 1, r->video) != 1)
            r->ok = false;
    r->videoTime += static_cast<int64_t>(count) * r->frameDuration;
    return 1;
}

int updateAudio(void* handle, BYTE* data, unsigned long bytes) {
    auto* r = static_cast<Recording*>(handle);
    if (!r || !data || bytes == 0) return 0;
    if (r->audio) {
        if (std::fwrite(data, bytes, 1, r->audio) != 1) r->ok = false;
        r->audioBytes += static_cast<uint32_t>(bytes);
    }
    if (r->record.wFileType != kGifType)
        r->audioTime += static_cast<int64_t>(bytes) * kUnitsPerSecond / r->record.wfxAudio.nAvgBytesPerSec;
    return 1;
}

// Keeps the two streams level by asking for the one whose clock is behind, with sound first on a
// tie. Both clocks start at 0, so a 100 ms sound block comes first; at 25 fps the frames at 0, 40
// and 80 ms follow, and at 120 ms sound is wanted again. Once one stream has reached its length,
// the other is asked for alone.
int getRequirement(void* handle) {
    auto* r = static_cast<Recording*>(handle);
    if (!r) return SAVE_DONE;
    const int64_t v = int64_t{r->record.dwVideoLength} * kUnitsPerMs;
    const int64_t a = int64_t{r->record.dwAudioLength} * kUnitsPerMs;
    const bool gif = r->record.wFileType == kGifType;
    if (v == 0) return r->audioTime < a ? SAVE_WANTS_AUDIO : SAVE_DONE;
    const bool audioDone = gif || a == 0 || r->audioTime >= a;
    if (r->videoTime >= v) return audioDone ? SAVE_DONE : SAVE_WANTS_AUDIO;
    if (audioDone) return SAVE_WANTS_VIDEO;
    return r->videoTime < r->audioTime ? SAVE_WANTS_VIDEO : SAVE_WANTS_AUDIO;
}

long videoSavedTime(void* handle) {
    auto* r = static_cast<Recording*>(handle);
    return r ? static_cast<long>(r->videoTime / kUnitsPerMs) : 0;
}

long audioSavedTime(void* handle) {
    auto* r = static_cast<Recording*>(handle);
    return r ? static_cast<long>(r->audioTime / kUnitsPerMs) : 0;
}

// The recording is deleted whatever the result, so the handle must not be used again even when 0
// is returned.
int end(void* handle, int) {
    auto* r = static_cast<Recording*>(handle);
    if (!r) return 0;
    if (r->video && std::fclose(r->video) != 0) r->ok = false;
    if (r->audio) {
        writeWavHeader(*r);
        if (std::fclose(r->audio) != 0) r->ok = false;
    }
    const bool ok = r->ok;
    delete r;
    return ok ? 1 : 0;
}

// Both files count together. ftell returns -1 on failure, which is taken as 0.
int fileSize(void* handle, unsigned long long* bytes) {
    auto* r = static_cast<Recording*>(handle);
    if (!r || !bytes) return 0;
    long total = 0;
    for (std::FILE* f : {r->video, r->audio})
        if (f) total += std::max(0L, std::ftell(f));
    *bytes = static_cast<unsigned long long>(total);
    return 1;
}

}  // namespace

const SaveCalls& RecordingSaveCalls() {
    static constexpr SaveCalls calls{start,          updateVideo,    updateAudio, getRequirement,
                                     videoSavedTime, audioSavedTime, end,         fileSize};
    return calls;
}

}  // namespace SLIDESHOW
