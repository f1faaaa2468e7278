// kvmedia info FILE: the stream record as KtrGetStreamInfo fills it, one "name: value" line each.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/utf16.h"
#include "platform/dshow/media_type.h"
#include "tools/media/verbs.h"

namespace kvmedia {

namespace {

// Stops at the first zero or after max units, so a field filled to its end without a terminator is
// not read past.
std::string text(const WCHAR* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return platform::base::toUtf8(std::u16string_view(s, n));
}

}  // namespace

int runInfo(int argc, char** argv) {
    if (argc != 1) return kExitUsage;
    Library library;
    if (!library.ready()) {
        std::fprintf(stderr, "kvmedia: the media library did not initialise\n");
        return kExitLibrary;
    }
    const StreamHandle h = openStream(argv[0]);
    if (!h) {
        std::fprintf(stderr, "kvmedia: %s: no media source opens this file\n", argv[0]);
        return kExitOpen;
    }
    tagSTREAM_INFO info{};
    // Set before the call because the record carries its own size for the library to read.
    info.dwSize = sizeof info;
    if (!KtrGetStreamInfo(h, &info)) {
        KtrCloseStream(h);
        return kExitOpen;
    }
    platform::dshow::WAVEFORMATEX wfx;
    // The length comes from the record's field, so WAVEFORMATEX must be at least that large or the
    // copy would run past wfx.
    std::memcpy(&wfx, info.wfxAudio, sizeof info.wfxAudio);
    std::printf("video format: %s\n", text(info.szVideoFormat, 80).c_str());
    std::printf("audio format: %s\n", text(info.szAudioFormat, 80).c_str());
    std::printf("width: %u\n", info.wWidth);
    std::printf("height: %u\n", info.wHeight);
    std::printf("frame rate: %.6f\n", info.dFrameRate);
    std::printf("video length ms: %u\n", info.dwVideoLengthMs);
    std::printf("audio length ms: %u\n", info.dwAudioLengthMs);
    std::printf("audio only: %u\n", info.bAudioOnly);
    // Both numbers share one 32-bit value, the first in the high half: 0x00040003 prints as 4:3.
    std::printf("aspect: %u:%u\n", info.dwAspect >> 16, info.dwAspect & 0xFFFF);
    std::printf("bit rate: %u\n", info.dwBitRate);
    std::printf("audio: tag %u, %u channels, %u Hz, %u bytes/s, block %u, %u bits\n", wfx.wFormatTag,
                wfx.nChannels, wfx.nSamplesPerSec, wfx.nAvgBytesPerSec, wfx.nBlockAlign, wfx.wBitsPerSample);
    // Asked of the stream and not of the record, so it has to come before the stream is closed.
    std::printf("frames: %d\n", KtrGetTotalFrame(h));
    KtrCloseStream(h);
    return kExitOk;
}

}  // namespace kvmedia
