// Where the audio renderer's PCM goes: the null sink, the WAV file sink, the sink factory.
#include "platform/dshow/audio_sink.h"

namespace platform::dshow {

namespace {

// Takes PCM from the audio renderer and counts it, writes it to a WAV file or plays it, depending
// on the sink that makeAudioSink returns. A sink is opened with a format, written to and closed;
// the file and output sinks close themselves on reopening and destruction. The replaceable factory
// is shared by the process and guarded by a lock.
std::mutex& factoryLock() {
    static std::mutex m;
    return m;
}
AudioSinkFactory& factory() {
    static AudioSinkFactory f;
    return f;
}

// Writes the low byte first, as RIFF requires on any host: 44100 becomes 44 AC 00 00.
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool NullAudioSink::open(const WAVEFORMATEX& format) {
    if (record_) {
        std::lock_guard hold(record_->lock);
        record_->format = format;
    }
    return true;
}

void NullAudioSink::write(const uint8_t* data, size_t size) {
    played_ += size;
    if (record_) {
        // The record is shared with whoever supplied it, so it has its own lock; the sink's own
        // counter does not take it.
        std::lock_guard hold(record_->lock);
        record_->bytes.insert(record_->bytes.end(), data, data + size);
        record_->played += size;
    }
}

WavFileSink::~WavFileSink() {
    close();
}

bool WavFileSink::open(const WAVEFORMATEX& format) {
    // Completes a file still open from an earlier start before the same path is truncated.
    close();
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) return false;
    // The unlisted bytes are zero, which leaves both size fields as placeholders until close()
    // fills them in.
    uint8_t head[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putU32(head + 16, 16);
    putU16(head + 20, format.wFormatTag);
    putU16(head + 22, format.nChannels);
    putU32(head + 24, format.nSamplesPerSec);
    putU32(head + 28, format.nAvgBytesPerSec);
    putU16(head + 32, format.nBlockAlign);
    putU16(head + 34, format.wBitsPerSample);
    head[36] = 'd';
    head[37] = 'a';
    head[38] = 't';
    head[39] = 'a';
    bytes_ = 0;
    return std::fwrite(head, 1, sizeof head, file_) == sizeof head;
}

void WavFileSink::write(const uint8_t* data, size_t size) {
    if (!file_) return;
    // Counts what fwrite accepted, so the sizes in the header match the file even after a short
    // write.
    bytes_ += static_cast<uint32_t>(std::fwrite(data, 1, size, file_));
}

void WavFileSink::close() {
    if (!file_) return;
    if (bytes_ & 1) std::fputc(0, file_);  // chunks are padded to even length
    uint8_t n[4];
    std::fseek(file_, 4, SEEK_SET);
    // The RIFF size covers everything after its first 8 bytes, including the pad byte, while the
    // data size leaves the pad out. With 5 data bytes these are 42 and 5.
    putU32(n, 36 + bytes_ + (bytes_ & 1));
    std::fwrite(n, 1, 4, file_);
    std::fseek(file_, 40, SEEK_SET);
    putU32(n, bytes_);
    std::fwrite(n, 1, 4, file_);
    std::fclose(file_);
    file_ = nullptr;
}

PcmOutputSink::PcmOutputSink() = default;

PcmOutputSink::~PcmOutputSink() {
    close();
}

bool PcmOutputSink::open(const WAVEFORMATEX& format) {
    close();
    // The sound layer has its own format type, so the fields are copied one by one.
    audio::WAVEFORMATEX wf{};
    wf.wFormatTag = format.wFormatTag;
    wf.nChannels = format.nChannels;
    wf.nSamplesPerSec = format.nSamplesPerSec;
    wf.nAvgBytesPerSec = format.nAvgBytesPerSec;
    wf.nBlockAlign = format.nBlockAlign;
    wf.wBitsPerSample = format.wBitsPerSample;
    stream_ = audio::PcmStream::open(audio::pcmFormatOf(wf));
    if (!stream_) return false;
    stream_->start();
    return true;
}

void PcmOutputSink::write(const uint8_t* data, size_t size) {
    if (stream_) stream_->write(data, size);
}

void PcmOutputSink::close() {
    if (!stream_) return;
    stream_->bytesPlayed();  // the clock-paced outputs take what the time so far consumed
    stream_.reset();
}

uint64_t PcmOutputSink::played() {
    return stream_ ? stream_->bytesPlayed() : 0;
}

void setAudioSinkFactory(AudioSinkFactory f) {
    std::lock_guard hold(factoryLock());
    factory() = std::move(f);
}

std::unique_ptr<AudioSink> makeAudioSink() {
    std::lock_guard hold(factoryLock());
    // The factory runs with the lock held, so it must not call either of these functions itself:
    // the mutex is not recursive.
    if (factory()) return factory()();
    return std::make_unique<PcmOutputSink>();
}

}  // namespace platform::dshow
