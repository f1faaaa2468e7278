// Clips written through FFmpeg: one video stream from the camera's pictures and, when asked, a silent
// stereo track from the null audio source. Times follow the picture count, not the wall clock.
#pragma once

#include <memory>
#include <string>

#include "platform/grabora/camera.h"

namespace platform::grabora {

struct RecordSettings {
    std::string path;  // a Linux path
    int kind = 5;      // GRABORA_FILE_*; unknown kinds record as GRABORA_FILE_MPEG
    int width = 0, height = 0;
    double fps = 30.0;
    int bitRate = 1500000;
    bool audio = false;
    int channels = 2;
    int sampleRate = 44100;
};

// Container and codec names of a kind, for tests and messages.
struct RecordKind {
    int kind;
    const char* muxer;
    const char* videoCodec;
    const char* audioCodec;
};
const RecordKind& recordKindOf(int kind);

class Recorder {
  public:
    // Null with *error set when the file or an encoder cannot be opened.
    static std::unique_ptr<Recorder> open(const RecordSettings& settings, std::string* error);
    ~Recorder();
    // Pictures of another size than the clip's are refused.
    bool write(const Frame& frame);
    // Flushes the encoders and writes the trailer; false when the clip is damaged.
    bool finish();
    long frames() const;

    struct State;

  private:
    explicit Recorder(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace platform::grabora
