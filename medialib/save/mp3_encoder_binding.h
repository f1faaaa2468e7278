// Mp3EncoderBinding: the library-wide binding of Sonquill, loaded on first use from the library's own
// folder and kept loaded.
#pragma once

#include "medialib/mp3encoder/mp3encoder.h"

namespace medialib {

struct Mp3EncoderBinding {
    HMODULE module = nullptr;
    InitSourceFn pInitSource = nullptr;
    EncodeFn pEncode = nullptr;
    UninitSourceFn pUninitSource = nullptr;
    CloseAudioFn pCloseAudio = nullptr;
};

const Mp3EncoderBinding& mp3EncoderBinding();
// 1 when all four entry points are known (loading the library when they are not).
int BindMp3Encoder();
// Frees the library and forgets the entry points.
void UnbindMp3Encoder();

}  // namespace medialib
