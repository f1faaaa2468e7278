// The sound converter over the platform's audio encoders.
#include "medialib/qt_sound_converter.h"

#include <new>

#include "platform/dshow/ffmpeg_encoders.h"

namespace medialib::qt {

namespace dshow = platform::dshow;

namespace {

// Turns 8- or 16-bit PCM of one or two channels into another sample format, keeping rate and
// channel count. Opening picks an encoder by format code and works out the size of a coded block,
// on which buffer sizes, frame counts and the sound description all rest. A caller then begins,
// converts buffers as often as needed and ends, which drains the encoder; converting or ending
// without a begin is refused. The format table also serves the way back, from a description to the
// encoder name and file tag.
struct FormatRow {
    OSType format;
    const char* encoder;
    int16_t sampleSize;  // bits of a coded sample; 0: the input's
};

// 'NONE' is big-endian PCM of the input's size ('raw ' offset bytes for 8-bit input).
constexpr FormatRow kFormats[] = {
    {0x74776F73, "pcm_s16be", 16},    // 'twos'
    {0x736F7774, "pcm_s16le", 16},    // 'sowt'
    {0x666C3332, "pcm_f32be", 32},    // 'fl32'
    {0x666C3634, "pcm_f64be", 64},    // 'fl64'
    {0x696E3234, "pcm_s24be", 24},    // 'in24'
    {0x696E3332, "pcm_s32be", 32},    // 'in32'
    {0x696D6134, "adpcm_ima_qt", 4},  // 'ima4'
    {0x756C6177, "pcm_mulaw", 8},     // 'ulaw'
    {0x616C6177, "pcm_alaw", 8},      // 'alaw'
};
// Not in kFormats, so SoundConverterOpen does not take it as an output format; it is what 8-bit
// uncompressed output is described as.
constexpr OSType kRaw = 0x72617720;  // 'raw '

// Null for a format without a row; otherwise a pointer into the constant table, which the caller
// must not free.
const FormatRow* rowOf(OSType format) {
    for (const FormatRow& r : kFormats)
        if (r.format == format) return &r;
    return nullptr;
}

}  // namespace

// The state behind a SoundConverter handle, made by SoundConverterOpen and owned by the caller
// until SoundConverterClose.
struct SoundConverterRecord {
    SoundComponentData in{}, out{};
    SoundDescription description{};
    dshow::AudioEncoder encoder;
    uint32_t blockSamples = 1;  // samples of one coded block
    uint32_t blockBytes = 0;    // bytes of one coded block of all channels
    bool begun = false;

    // Adds to the end of output, keeping what is there. Frames are counted from coded bytes in
    // whole blocks: 680 bytes in 68-byte blocks of 64 samples are 10 * 64 = 640. The division
    // relies on SoundConverterOpen refusing a blockBytes of 0.
    void append(const std::vector<dshow::EncodedPacket>& packets, std::vector<uint8_t>* output,
                uint32_t* frames) const {
        size_t bytes = 0;
        for (const auto& p : packets) {
            output->insert(output->end(), p.data.begin(), p.data.end());
            bytes += p.data.size();
        }
        if (frames) *frames = static_cast<uint32_t>(bytes / blockBytes * blockSamples);
    }
};

OSErr SoundConverterOpen(const SoundComponentData* input, const SoundComponentData* output,
                         SoundConverter* converter) {
    if (!input || !output || !converter) return paramErr;
    *converter = nullptr;
    // Rates are 16.16 fixed point; only the whole hertz are used and compared.
    const int rate = static_cast<int>(input->sampleRate >> 16);
    if (input->format != kSoundNotCompressed || (input->sampleSize != 8 && input->sampleSize != 16) ||
        input->numChannels < 1 || input->numChannels > 2 || rate <= 0 ||
        (output->sampleRate >> 16) != input->sampleRate >> 16 || output->numChannels != input->numChannels)
        return badFormat;
    std::string codec;
    int16_t size = 0;
    OSType fileFormat = output->format;
    if (output->format == kSoundNotCompressed) {
        // Uncompressed: 16-bit samples big-endian, 8-bit ones as offset bytes.
        codec = input->sampleSize == 16 ? "pcm_s16be" : "pcm_u8";
        size = input->sampleSize;
        // The description never carries the uncompressed code itself but the concrete layout,
        // 'twos' or 'raw ', which SoundFileFormOf can look up.
        fileFormat = input->sampleSize == 16 ? 0x74776F73 : kRaw;
    } else if (const FormatRow* r = rowOf(output->format)) {
        codec = r->encoder;
        size = r->sampleSize;
    } else {
        return badFormat;  // MACE and anything unknown
    }
    auto* c = new (std::nothrow) SoundConverterRecord;
    if (!c) return memFullErr;
    dshow::AudioEncoder::Settings s;
    s.codec = codec;
    s.sampleRate = rate;
    s.channels = input->numChannels;
    s.bitsPerSample = input->sampleSize;
    if (!c->encoder.open(s)) {
        delete c;
        return badFormat;
    }
    c->in = *input;
    c->out = *output;
    const int frame = c->encoder.frameSize();
    const bool blocks = codec == "adpcm_ima_qt";
    // PCM and the 8-bit codings count as blocks of one sample, so the same arithmetic serves every
    // format.
    c->blockSamples = blocks && frame > 0 ? static_cast<uint32_t>(frame) : 1;
    // For 'ima4' the size comes from the encoder, since 4 / 8 in integers would be 0. Otherwise
    // 16-bit stereo gives 16 / 8 * 2 = 4 bytes.
    c->blockBytes = blocks ? static_cast<uint32_t>(c->encoder.blockAlign())
                           : static_cast<uint32_t>(size / 8 * input->numChannels);
    if (c->blockBytes == 0) {
        delete c;
        return badFormat;
    }
    c->description.dataFormat = fileFormat;
    c->description.numChannels = input->numChannels;
    // 'ima4' is described with 16 bits, not the 4 of its table row.
    c->description.sampleSize = blocks ? 16 : size;
    c->description.sampleRate = static_cast<UnsignedFixed>(rate) << 16;
    c->description.compressionID = blocks ? -1 : 0;
    c->description.samplesPerPacket = c->blockSamples;
    c->description.bytesPerFrame = c->blockBytes;
    *converter = c;
    return noErr;
}

// Frees the encoder with the record; a null handle is harmless, as deleting null does nothing.
OSErr SoundConverterClose(SoundConverter c) {
    delete c;
    return noErr;
}

// Sizes for about target bytes of input, rounded down to whole coded blocks. With 16-bit stereo
// input, a target of 32768 is 8192 frames; at 64 samples and 68 bytes a block that is 128 blocks,
// or 8704 output bytes.
OSErr SoundConverterGetBufferSizes(SoundConverter c, uint32_t target, uint32_t* inputFrames,
                                   uint32_t* inputBytes, uint32_t* outputBytes) {
    if (!c || !target) return paramErr;
    const uint32_t frameBytes = static_cast<uint32_t>(c->in.sampleSize / 8 * c->in.numChannels);
    uint32_t frames = target / frameBytes / c->blockSamples * c->blockSamples;
    // A target below one block still gets a whole block, so inputBytes can then exceed target.
    if (frames == 0) frames = c->blockSamples;
    if (inputFrames) *inputFrames = frames;
    if (inputBytes) *inputBytes = frames * frameBytes;
    if (outputBytes) *outputBytes = frames / c->blockSamples * c->blockBytes;
    return noErr;
}

OSErr SoundConverterBeginConversion(SoundConverter c) {
    if (!c) return paramErr;
    c->begun = true;
    return noErr;
}

OSErr SoundConverterConvertBuffer(SoundConverter c, const void* input, uint32_t inputFrames,
                                  std::vector<uint8_t>* output, uint32_t* outputFrames) {
    if (outputFrames) *outputFrames = 0;
    // Null input is accepted only together with zero frames.
    if (!c || !c->begun || !output || (!input && inputFrames)) return paramErr;
    const size_t bytes = static_cast<size_t>(inputFrames) * (c->in.sampleSize / 8) * c->in.numChannels;
    std::vector<dshow::EncodedPacket> packets;
    if (!c->encoder.encode(static_cast<const uint8_t*>(input), bytes, &packets)) return codecErr;
    // The count covers what the encoder gave out in this call, which can differ from inputFrames
    // when it holds samples back.
    c->append(packets, output, outputFrames);
    return noErr;
}

// Hands out what the encoder still holds, so its output must be added after that of the last
// convert call. Success clears begun, and converting is refused until a new begin; after codecErr
// it stays set.
OSErr SoundConverterEndConversion(SoundConverter c, std::vector<uint8_t>* output, uint32_t* outputFrames) {
    if (outputFrames) *outputFrames = 0;
    if (!c || !c->begun || !output) return paramErr;
    std::vector<dshow::EncodedPacket> packets;
    if (!c->encoder.flush(&packets)) return codecErr;
    c->append(packets, output, outputFrames);
    c->begun = false;
    return noErr;
}

OSErr SoundConverterGetDescription(SoundConverter c, SoundDescription* d) {
    if (!c || !d) return paramErr;
    *d = c->description;
    return noErr;
}

// Takes every dataFormat SoundConverterOpen puts in a description. On false, form is left
// untouched; it must not be null, as it is written unchecked.
bool SoundFileFormOf(const SoundDescription& d, SoundFileForm* form) {
    if (d.dataFormat == kRaw) {
        *form = SoundFileForm{"pcm_u8", FileTag(kRaw)};
        return true;
    }
    const FormatRow* r = rowOf(d.dataFormat);
    if (!r) return false;
    *form = SoundFileForm{r->encoder, FileTag(r->format)};
    return true;
}

}  // namespace medialib::qt
