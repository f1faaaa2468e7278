// YUV4MPEG2 reader: every header field and every frame length is checked before use.
#include "platform/camera/y4m_reader.h"

#include <charconv>
#include <cstring>

namespace platform::camera {

// Reads YUV4MPEG2 streams from a file or from memory and hands out one picture per call. Opening
// creates a Source, which hides where the bytes come from, and parses the stream header into the
// size, the rate and the frame length. Reading a frame then continues from the current position of
// that Source, and rewinding returns it to the position noted after the header. A nonzero
// frameBytes_ marks an accepted header: reading and rewinding both refuse to work without it.
const char* ToString(Y4mStatus s) {
    switch (s) {
        case Y4mStatus::Ok:
            return "ok";
        case Y4mStatus::EndOfStream:
            return "end of stream";
        case Y4mStatus::IoError:
            return "i/o error";
        case Y4mStatus::BadSignature:
            return "not a YUV4MPEG2 stream";
        case Y4mStatus::BadHeader:
            return "bad stream header";
        case Y4mStatus::UnsupportedFormat:
            return "unsupported colour format";
        case Y4mStatus::BadFrameHeader:
            return "bad frame header";
        case Y4mStatus::TruncatedFrame:
            return "truncated frame";
    }
    // Reached only by a value outside the listed ones. With no default in the switch, compilers
    // that check enum switches can point out a status added without a text.
    return "?";
}

// Byte stream over a file or a private copy of memory.
class Y4mReader::Source {
  public:
    // Takes ownership of the open file. If the size cannot be found it stays 0, so remaining()
    // gives 0 and readFrame reports TruncatedFrame instead of trusting the header.
    explicit Source(std::FILE* f) : file_(f) {
        if (std::fseek(f, 0, SEEK_END) == 0) {
            const long end = std::ftell(f);
            fileSize_ = end > 0 ? static_cast<size_t>(end) : 0;
        }
        std::rewind(f);
    }
    // The bytes are copied, so the caller's buffer need not outlive the call to openMemory.
    explicit Source(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    ~Source() {
        if (file_) std::fclose(file_);
    }
    // -1 at the end.
    int get() {
        if (file_) return std::fgetc(file_);
        return pos_ < bytes_.size() ? bytes_[pos_++] : -1;
    }
    size_t read(uint8_t* dst, size_t n) {
        if (file_) return std::fread(dst, 1, n, file_);
        // get(), read() and seek() all keep pos_ at or below the size, so this subtraction cannot
        // wrap.
        const size_t take = std::min(n, bytes_.size() - pos_);
        std::memcpy(dst, bytes_.data() + pos_, take);
        pos_ += take;
        return take;
    }
    long tell() const { return file_ ? std::ftell(file_) : static_cast<long>(pos_); }
    // Bytes left; for files from the size at opening (a growing file reads as truncated).
    size_t remaining() const {
        if (!file_) return bytes_.size() - pos_;
        const long at = std::ftell(file_);
        // A failed ftell or a position past the recorded size counts as nothing left; the unsigned
        // subtraction would otherwise give a huge number.
        return at < 0 || static_cast<size_t>(at) > fileSize_ ? 0 : fileSize_ - static_cast<size_t>(at);
    }
    bool seek(long at) {
        if (file_) return std::fseek(file_, at, SEEK_SET) == 0;
        // A position equal to the size is valid: it is where the data starts in a stream that has
        // a header and no frames.
        if (at < 0 || static_cast<size_t>(at) > bytes_.size()) return false;
        pos_ = static_cast<size_t>(at);
        return true;
    }

  private:
    // Null means that the bytes come from bytes_ and pos_ instead.
    std::FILE* file_ = nullptr;
    size_t fileSize_ = 0;
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// Constructor and destructor are defined here because Source is complete only in this file, and
// deleting it through src_ needs the full type.
Y4mReader::Y4mReader() = default;
Y4mReader::~Y4mReader() = default;

// If the file cannot be opened, the previous stream and its state stay as they were. Once it
// opens, the old source is replaced even when the new header turns out to be bad.
Y4mStatus Y4mReader::openFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Y4mStatus::IoError;
    src_ = std::make_unique<Source>(f);
    return parseStreamHeader();
}

Y4mStatus Y4mReader::openMemory(std::span<const uint8_t> bytes) {
    src_ = std::make_unique<Source>(bytes);
    return parseStreamHeader();
}

// Reads up to a newline, which is consumed but not stored. On false, eof tells the two causes
// apart: true means the stream ended first, with line holding what came before, and false means
// the line was too long. Callers take eof with an empty line as a clean end.
bool Y4mReader::readLine(std::string& line, bool& eof) {
    line.clear();
    eof = false;
    for (;;) {
        const int c = src_->get();
        if (c < 0) {
            eof = true;
            return false;
        }
        if (c == '\n') return true;
        // Tested after the newline, so a line of exactly kMaxHeaderLine characters is still
        // accepted. The limit bounds the memory that a stream without newlines can take.
        if (line.size() >= kMaxHeaderLine) return false;
        line.push_back(static_cast<char>(c));
    }
}

namespace {

// The whole text must be a number that fits an int. "2x" fails because parsing stops at the x, yet
// out has already become 2, so callers must not use out after false.
bool ParseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Splits at the first colon: "30000:1001" gives 30000 and 1001, while "1:2:3" fails because "2:3"
// is not a number.
bool ParseRatio(std::string_view s, int& num, int& den) {
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos) return false;
    return ParseInt(s.substr(0, colon), num) && ParseInt(s.substr(colon + 1), den);
}

}  // namespace

// The token must not be empty, since its first character is read and its length reduced by one.
// parseStreamHeader ensures this. Interlacing, aspect and X fields are checked or skipped but not
// stored.
Y4mStatus Y4mReader::parseParameter(const std::string& token) {
    const std::string_view value(token.data() + 1, token.size() - 1);
    switch (token[0]) {
        case 'W':
            if (!ParseInt(value, width_) || width_ <= 0 || width_ > kMaxDimension)
                return Y4mStatus::BadHeader;
            return Y4mStatus::Ok;
        case 'H':
            if (!ParseInt(value, height_) || height_ <= 0 || height_ > kMaxDimension)
                return Y4mStatus::BadHeader;
            return Y4mStatus::Ok;
        case 'F':
            if (!ParseRatio(value, rateNum_, rateDen_) || rateNum_ <= 0 || rateDen_ <= 0)
                return Y4mStatus::BadHeader;
            return Y4mStatus::Ok;
        case 'C':
            // 4:2:0 in 8 bits only; the siting variants carry the same samples.
            if (value == "420" || value == "420jpeg" || value == "420paldv" || value == "420mpeg2")
                return Y4mStatus::Ok;
            // Other layouts are refused because the frame length computed later assumes one byte
            // per sample and chroma halved in both directions.
            return Y4mStatus::UnsupportedFormat;
        case 'I': {
            if (value.size() != 1) return Y4mStatus::BadHeader;
            return Y4mStatus::Ok;
        }
        case 'A': {
            int n = 0, d = 0;
            // Zeros pass here, unlike in the frame rate, so A0:0 is accepted.
            if (!ParseRatio(value, n, d) || n < 0 || d < 0) return Y4mStatus::BadHeader;
            return Y4mStatus::Ok;
        }
        case 'X':
            return Y4mStatus::Ok;
        default:
            return Y4mStatus::BadHeader;
    }
}

Y4mStatus Y4mReader::parseStreamHeader() {
    // Cleared before anything can fail, so a refused header leaves frameBytes_ at 0 and no value
    // from an earlier stream survives.
    width_ = height_ = rateNum_ = rateDen_ = 0;
    frameBytes_ = 0;
    std::string line;
    bool eof = false;
    if (!readLine(line, eof)) return eof && line.empty() ? Y4mStatus::BadSignature : Y4mStatus::BadHeader;
    static constexpr std::string_view kMagic = "YUV4MPEG2";
    if (line.compare(0, kMagic.size(), kMagic) != 0) return Y4mStatus::BadSignature;
    size_t pos = kMagic.size();
    while (pos < line.size()) {
        if (line[pos] != ' ') return Y4mStatus::BadHeader;
        ++pos;
        // The last field has no space after it, so find() gives npos and min() turns that into the
        // line length. In "YUV4MPEG2 W2 H2" the first token spans positions 10 to 12. A double or
        // trailing space makes end equal to pos and is refused.
        const size_t end = std::min(line.find(' ', pos), line.size());
        if (end == pos) return Y4mStatus::BadHeader;
        const Y4mStatus s = parseParameter(line.substr(pos, end - pos));
        if (s != Y4mStatus::Ok) return s;
        pos = end;
    }
    if (width_ == 0 || height_ == 0) return Y4mStatus::BadHeader;
    // Zero can only mean that no F field was given, as F0:1 has already been refused. The rate
    // then defaults to 25:1.
    if (rateNum_ == 0) {
        rateNum_ = 25;
        rateDen_ = 1;
    }
    const size_t luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // Odd sizes round up, so 3 x 3 gives chroma planes of 2 x 2 and a frame of 9 + 2 * 4 = 17
    // bytes.
    const size_t chroma = static_cast<size_t>((width_ + 1) / 2) * static_cast<size_t>((height_ + 1) / 2);
    frameBytes_ = luma + 2 * chroma;
    dataStart_ = src_->tell();
    return Y4mStatus::Ok;
}

// Expects the source to stand at a frame line or at the end. Nothing is skipped or moved back
// after an error, so the next call goes on from wherever this one stopped.
Y4mStatus Y4mReader::readFrame(Picture& out) {
    if (!src_ || frameBytes_ == 0) return Y4mStatus::IoError;
    std::string line;
    bool eof = false;
    if (!readLine(line, eof)) {
        if (eof && line.empty()) return Y4mStatus::EndOfStream;
        return Y4mStatus::BadFrameHeader;
    }
    static constexpr std::string_view kFrame = "FRAME";
    if (line.compare(0, kFrame.size(), kFrame) != 0) return Y4mStatus::BadFrameHeader;
    // After FRAME only the end of the line or a space may follow. "FRAME Ixyz" passes with its
    // parameters ignored, and "FRAMEX" does not.
    if (line.size() > kFrame.size() && line[kFrame.size()] != ' ') return Y4mStatus::BadFrameHeader;
    // A header may promise more than the stream holds: check before sizing the picture.
    if (src_->remaining() < frameBytes_) return Y4mStatus::TruncatedFrame;
    out.resize(width_, height_);
    // The planes are stored one after the other as Y, U and V. If a read falls short here, out has
    // already been resized and may be partly overwritten.
    if (src_->read(out.y.data(), out.y.size()) != out.y.size()) return Y4mStatus::TruncatedFrame;
    if (src_->read(out.u.data(), out.u.size()) != out.u.size()) return Y4mStatus::TruncatedFrame;
    if (src_->read(out.v.data(), out.v.size()) != out.v.size()) return Y4mStatus::TruncatedFrame;
    return Y4mStatus::Ok;
}

// Goes back to the first frame line, not to the stream header, so the size and rate stay valid
// without parsing again.
Y4mStatus Y4mReader::rewind() {
    if (!src_ || frameBytes_ == 0) return Y4mStatus::IoError;
    return src_->seek(dataStart_) ? Y4mStatus::Ok : Y4mStatus::IoError;
}

}  // namespace platform::camera
