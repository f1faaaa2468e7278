// Shared set-up of the save tests: the library in a sandbox, records to fill, a recording back end that a
// test installs for a file type, and the outside decoders that check written files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "medialib/kinetra_save.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_output.h"
#include "medialib/tests/media_files.h"
#include "medialib/tests/medialib_fixture.h"
#include "platform/base/utf16.h"

namespace medialib::test {

// A record for `path` (a Windows path) of `type`, with the given lengths and CD audio.
inline tagSAVEASSTRUCT saveRecord(const std::u16string& path, WORD type, DWORD videoMs, DWORD audioMs,
                                  double rate = 10.0, WORD w = 64, WORD h = 48) {
    tagSAVEASSTRUCT r{};
    for (size_t i = 0; i < path.size() && i < 259; ++i) r.szFileName[i] = path[i];
    r.wFileType = type;
    r.wWidth = w;
    r.wHeight = h;
    r.dFrameRate = rate;
    r.dwVideoLength = videoMs;
    r.dwAudioLength = audioMs;
    r.wfxAudio = platform::dshow::WAVEFORMATEX{platform::dshow::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    return r;
}

// What a back end was asked.
struct RecordedCall {
    char kind;             // 'v' video, 'a' audio
    unsigned long amount;  // frame count or bytes
    LONGLONG start, duration;
    BYTE firstByte;
};

struct Recorder {
    std::vector<RecordedCall> calls;
    tagSAVEASSTRUCT begun{};
    int begins = 0, ends = 0;
    int endAnswer = 1;
    bool failBegin = false;
    SaveOutput* output = nullptr;
};
inline Recorder& recorder() {
    static Recorder r;
    return r;
}

// Records every call; writes one byte per call so the output has something to put under the name.
inline const SaveBackEnd kRecordingBackEnd{
    [](tagSAVEASSTRUCT* r, SaveOutput* out) -> void* {
        Recorder& rec = recorder();
        ++rec.begins;
        rec.begun = *r;
        if (rec.failBegin || !out->create()) return nullptr;
        rec.output = out;
        return &rec;
    },
    [](void* s, platform::ddraw::IDirectDrawSurface*, unsigned long count, LONGLONG start, LONGLONG d) {
        auto* rec = static_cast<Recorder*>(s);
        rec->calls.push_back({'v', count, start, d, 0});
        const BYTE b = 'v';
        rec->output->write(&b, 1);
        return static_cast<int>(count);
    },
    [](void* s, const BYTE* data, unsigned long bytes, LONGLONG start, LONGLONG d) {
        auto* rec = static_cast<Recorder*>(s);
        rec->calls.push_back({'a', bytes, start, d, data[0]});
        rec->output->write(data, static_cast<DWORD>(bytes));
        return 1;
    },
    [](void* s, int) {
        auto* rec = static_cast<Recorder*>(s);
        ++rec->ends;
        return rec->endAnswer;
    }};

// Installs the recording back end for some types for the scope.
class RecordingTypes {
  public:
    explicit RecordingTypes(std::initializer_list<int> types) {
        recorder() = Recorder{};
        for (int t : types) saved_.push_back({t, SetSaveBackEnd(t, &kRecordingBackEnd)});
    }
    ~RecordingTypes() {
        for (auto& [t, b] : saved_) SetSaveBackEnd(t, b);
    }

  private:
    std::vector<std::pair<int, const SaveBackEnd*>> saved_;
};

class SaveTest : public MedialibTest {
  protected:
    // C:\name as the library sees it and its Linux path.
    static std::u16string onC(const std::string& name) { return u"C:\\" + platform::base::toUtf16(name); }
    std::string linuxC(const std::string& name) const { return sandbox_.c(name); }
    // The names in the sandbox's drive C: folder.
    std::vector<std::string> filesOnC() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sandbox_.c("")))
            names.push_back(e.path().filename().string());
        return names;
    }
};

inline bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}
inline bool havePillow() {
    static const bool have = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
    return have;
}
inline std::string ffprobeEntries(const std::string& path, const std::string& entries) {
    return runCommand("ffprobe -v error -show_entries " + entries + " -of default=nw=1 '" + path + "'");
}

// Bytes of a file.
inline std::vector<uint8_t> fileBytes(const std::string& path) {
    const std::string s = Sandbox::read(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

}  // namespace medialib::test
