// The audio capture source's WAV reading over hostile files: a file is accepted as 8/16-bit PCM with
// whole frames, or refused; an accepted one offers a type its own pin accepts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dshow/audio_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/kv-fuzz-wav-" + std::to_string(getpid()) + ".wav";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    platform::dshow::IBaseFilter* filter = nullptr;
    if (SUCCEEDED(platform::dshow::CreateAudioCaptureFilter("wav:" + path, &filter))) filter->Release();
    std::remove(path.c_str());
    return 0;
}
