// The WAV back end (file type 0): a RIFF/WAVE file of the pushed PCM whose header, written first with the
// announced length, is rewritten at the end with the bytes actually written.
#include <cstring>
#include <new>

#include "medialib/save/save_backend.h"
#include "medialib/save/save_output.h"

namespace medialib {

namespace {

constexpr DWORD kFormatBytes = 18;  // the WAVEFORMATEX with its extra-size field
constexpr DWORD kHeaderBytes = 12 + 8 + kFormatBytes + 8;
// The RIFF size counts everything after its own field in 32 bits.
constexpr unsigned long long kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8) - 1;

struct WavSaveState {
    SaveOutput* output;
    LONGLONG duration;  // 100-ns units written
    unsigned long long dataBytes;
    platform::dshow::WAVEFORMATEX format;
};

void put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

bool writeHeader(WavSaveState* s, DWORD dataBytes) {
    BYTE h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, dataBytes + (dataBytes & 1) + kFormatBytes + 20);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, kFormatBytes);
    // No extra format bytes travel with the record: the written format carries none.
    platform::dshow::WAVEFORMATEX f = s->format;
    f.cbSize = 0;
    std::memcpy(h + 20, &f, kFormatBytes);
    std::memcpy(h + 38, "data", 4);
    put32(h + 42, dataBytes);
    return s->output->write(h, kHeaderBytes);
}

void* wavBegin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    if (!record || !output || !output->create()) return nullptr;
    auto* s = new (std::nothrow) WavSaveState{output, 0, 0, record->wfxAudio};
    if (!s) return nullptr;
    // The announced length, rounded to the nearest byte, stands until the end rewrites it.
    const unsigned long long estimate =
        (static_cast<unsigned long long>(record->dwAudioLength) * record->wfxAudio.nAvgBytesPerSec + 500) /
        1000;
    if (!writeHeader(s, static_cast<DWORD>(estimate > kMaxDataBytes ? kMaxDataBytes : estimate))) {
        delete s;
        return nullptr;
    }
    return s;
}

int wavWriteAudio(void* state, const BYTE* data, unsigned long bytes, LONGLONG, LONGLONG duration) {
    auto* s = static_cast<WavSaveState*>(state);
    if (!s || !data) return 0;
    // Sound beyond the 32-bit sizes of RIFF would make the header lie: the save fails instead.
    if (s->dataBytes + bytes > kMaxDataBytes) {
        s->output->fail();
        return 0;
    }
    if (!s->output->write(data, static_cast<DWORD>(bytes))) return 0;
    s->dataBytes += bytes;
    s->duration += duration;
    return 1;
}

int wavEnd(void* state, int) {
    auto* s = static_cast<WavSaveState*>(state);
    if (!s) return 0;
    const DWORD data = static_cast<DWORD>(s->dataBytes);
    const BYTE pad = 0;
    // An odd data chunk is followed by a pad byte that its size does not count.
    bool ok = !(data & 1) || s->output->write(&pad, 1);
    ok = ok && s->output->seek(0) && writeHeader(s, data);
    delete s;
    return ok ? 1 : 0;
}

}  // namespace

const SaveBackEnd kWavSaveBackEnd{wavBegin, nullptr, wavWriteAudio, wavEnd};

}  // namespace medialib
