// What the scripted double of the maker's MP4 engine answers and what it was asked, shared with the tests
// through its script entry point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "medialib/mp4_engine_binding.h"

struct FendrakScript {
    // The decoder's file.
    int openResult = 0;
    medialib::Mp4FileParams file{0, 4000, 0, 1};
    medialib::Mp4VideoParams video{0, 48, 64, 4000, 0, 40, 256000, 40000, {0, 0}};
    medialib::Mp4AudioParams audio{};
    DWORD decoderSpaces = 4;
    DWORD encoderSpaces = 5;
    int colourResult = 0;
    // Asked.
    std::vector<std::string> calls;
    std::vector<DWORD> decodeTimes;
    medialib::Mp4FileParams setFile{};
    medialib::Mp4VideoParams setVideo{};
    medialib::Mp4AudioParams setAudio{};
    int colourSpace = -1, makerFlag = -1, rotateFlag = -1;
    std::vector<std::vector<uint8_t>> pictures;  // each the YUV block: luma bytes x 1.5
    std::vector<DWORD> pictureBytes;
    std::vector<uint8_t> pcm;
};

extern "C" {
using FendrakScriptFn = FendrakScript* (*)();
}
