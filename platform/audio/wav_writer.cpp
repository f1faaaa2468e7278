// A PCM WAV file written as sound arrives, its sizes set on close.
#include "platform/audio/wav_writer.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

namespace {

// Writes a 44-byte PCM header followed by raw sample bytes. The header goes out once with zero
// sizes to hold its place, and close writes it again from dataBytes_, the count of bytes written.
// Numbers are stored low byte first.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The RIFF size is 36 header bytes plus the data and has only 32 bits.
constexpr uint64_t kMaxData = 0xFFFFFFFFull - 36;

}  // namespace

WavWriter::WavWriter(const std::string& path, const PcmFormat& format) : format_(format) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_) writeHeader();
}

WavWriter::~WavWriter() {
    close();
}

void WavWriter::writeHeader() {
    uint8_t h[44];
    uint32_t data = static_cast<uint32_t>(std::min(dataBytes_, kMaxData));
    std::memcpy(h, "RIFF", 4);
    // Five data bytes give 36 + 5 + 1 = 42 here, while the data field stays at 5.
    put32(h + 4, 36 + data + (data & 1));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, WAVE_FORMAT_PCM);
    put16(h + 22, format_.channels);
    put32(h + 24, format_.sampleRate);
    put32(h + 28, format_.bytesPerSecond());
    put16(h + 32, static_cast<uint16_t>(format_.frameBytes()));
    put16(h + 34, format_.bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    std::fseek(file_, 0, SEEK_END);
}

void WavWriter::write(const uint8_t* data, size_t bytes) {
    // A block that would pass the limit is dropped whole.
    if (!file_ || bytes == 0 || dataBytes_ + bytes > kMaxData) return;
    if (std::fwrite(data, 1, bytes, file_) == bytes) dataBytes_ += bytes;
}

void WavWriter::close() {
    if (!file_) return;
    if (dataBytes_ & 1) std::fputc(0, file_);
    writeHeader();
    std::fclose(file_);
    // Makes a second close, such as the destructor's, do nothing.
    file_ = nullptr;
}

}  // namespace platform::audio
