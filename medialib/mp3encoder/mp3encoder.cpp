// Sonquill over libmp3lame: constant bit rate MP3 frames for 16-bit PCM, 1152 samples per channel a call.
#include "medialib/mp3encoder/mp3encoder.h"

#include <lame/lame.h>

#include <new>

namespace {

// Wraps LAME in four C functions that share one heap-allocated EncoderStream, handed to the caller
// as an integer. InitSource creates it, Encode is called for each block, UninitSource drains what
// LAME still holds, and CloseAudio frees it. Draining does not free, so CloseAudio is needed after
// UninitSource too. Each function returns 0 on success and 1 on failure.
constexpr DWORD kFrameSamples = 1152;
constexpr DWORD kError = 1;

struct EncoderStream {
    lame_global_flags* lame = nullptr;
    int channels = 0;
    DWORD samples = 0;  // per call, all channels
    DWORD bufferBytes = 0;
};

// The handle is the pointer itself, so it must come from InitSource and not yet be closed; the
// callers below can recognise only a zero handle.
EncoderStream* streamOf(Mp3Stream s) {
    return reinterpret_cast<EncoderStream*>(s);
}

}  // namespace

extern "C" {

DWORD InitSource(const Mp3EncoderConfig* config, DWORD* samples, DWORD* bufferBytes, Mp3Stream* stream) {
    if (!config || !samples || !bufferBytes || !stream || config->dwConfig != kMp3Config) return kError;
    if (config->byMode != kMp3ModeStereo && config->byMode != kMp3ModeMono) return kError;
    auto* s = new (std::nothrow) EncoderStream;
    if (!s) return kError;
    s->channels = config->byMode == kMp3ModeMono ? 1 : 2;
    s->lame = lame_init();
    if (!s->lame) {
        delete s;
        return kError;
    }
    // Equal input and output rates keep LAME from resampling or choosing an output rate itself.
    lame_set_in_samplerate(s->lame, static_cast<int>(config->dwSampleRate));
    lame_set_out_samplerate(s->lame, static_cast<int>(config->dwSampleRate));
    lame_set_num_channels(s->lame, s->channels);
    lame_set_mode(s->lame, s->channels == 1 ? MONO : STEREO);
    lame_set_brate(s->lame, config->wBitrate);
    lame_set_VBR(s->lame, vbr_off);
    // The stream is written front to back: no header frame to patch at the end.
    lame_set_bWriteVbrTag(s->lame, 0);
    // Applies the settings above, so they must all come before it. On a refusal both allocations
    // are released and the caller's outputs stay unwritten.
    if (lame_init_params(s->lame) < 0) {
        lame_close(s->lame);
        delete s;
        return kError;
    }
    // 1152 for mono and 2304 for stereo. The buffer size below is per call whatever the channels:
    // 1440 + 7200 = 8640 bytes.
    s->samples = kFrameSamples * static_cast<DWORD>(s->channels);
    // The worst case lame documents: 1.25 x samples per channel + 7200.
    s->bufferBytes = kFrameSamples * 5 / 4 + 7200;
    *samples = s->samples;
    *bufferBytes = s->bufferBytes;
    *stream = reinterpret_cast<Mp3Stream>(s);
    return 0;
}

DWORD Encode(Mp3Stream stream, DWORD samples, const short* pcm, BYTE* output, DWORD* outputBytes) {
    EncoderStream* s = streamOf(stream);
    // A short last block is accepted; a block above the reported count is not. `output` must have
    // room for the reported buffer size, which is what LAME is told it has.
    if (!s || !pcm || !output || !outputBytes || samples > s->samples) return kError;
    const int perChannel = static_cast<int>(samples) / s->channels;
    const int n =
        s->channels == 1
            ? lame_encode_buffer(s->lame, pcm, pcm, perChannel, output, static_cast<int>(s->bufferBytes))
            : lame_encode_buffer_interleaved(s->lame, const_cast<short*>(pcm), perChannel, output,
                                             static_cast<int>(s->bufferBytes));
    // Negative values are LAME's errors. Zero is a success: LAME has kept the samples and has no
    // bytes to give yet.
    if (n < 0) return kError;
    *outputBytes = static_cast<DWORD>(n);
    return 0;
}

DWORD UninitSource(Mp3Stream stream, BYTE* output, DWORD* outputBytes) {
    EncoderStream* s = streamOf(stream);
    if (!s) return kError;
    // Without a buffer nothing is flushed, and the stream still has to be closed.
    if (!output) {
        if (outputBytes) *outputBytes = 0;
        return 0;
    }
    const int n = lame_encode_flush(s->lame, output, static_cast<int>(s->bufferBytes));
    if (n < 0) return kError;
    if (outputBytes) *outputBytes = static_cast<DWORD>(n);
    return 0;
}

DWORD CloseAudio(Mp3Stream stream) {
    EncoderStream* s = streamOf(stream);
    if (!s) return kError;
    lame_close(s->lame);
    delete s;
    return 0;
}

}  // extern "C"
