// Bounds-checked reading of little- and big-endian fields from outside bytes.
#pragma once

#include <cstdint>
#include <span>

namespace platform::qwikit {

// Walks a byte span with a position that moves on with each read. A read that does not fit yields
// zero or an empty span, moves to the end and sets a failure flag that nothing clears, so a caller
// can read a run of fields and test ok() afterwards.
class ByteReader {
  public:
    // A start past the end is allowed; the first read there fails.
    explicit ByteReader(std::span<const uint8_t> bytes, size_t at = 0) : bytes_(bytes), at_(at) {}

    // Compares by subtraction because at_ + n could wrap around. The first test keeps the
    // subtraction from going below zero after a seek past the end.
    bool has(size_t n) const { return at_ <= bytes_.size() && bytes_.size() - at_ >= n; }
    size_t pos() const { return at_; }
    size_t left() const { return at_ <= bytes_.size() ? bytes_.size() - at_ : 0; }
    // Every read past the end yields 0 and marks the reader failed; callers check ok() once.
    bool ok() const { return ok_; }
    // Seeking back to a valid place does not undo an earlier failure.
    void seek(size_t at) {
        if (at > bytes_.size()) ok_ = false;
        at_ = at;
    }
    void skip(size_t n) {
        if (!has(n)) {
            ok_ = false;
            at_ = bytes_.size();
        } else {
            at_ += n;
        }
    }
    // Returns a view, not a copy, so it is valid only as long as the underlying bytes.
    std::span<const uint8_t> take(size_t n) {
        if (!has(n)) {
            ok_ = false;
            at_ = bytes_.size();
            return {};
        }
        auto s = bytes_.subspan(at_, n);
        at_ += n;
        return s;
    }
    uint8_t u8() {
        if (!has(1)) return fail();
        return bytes_[at_++];
    }
    uint16_t le16() {
        if (!has(2)) return fail();
        const uint16_t v = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    uint32_t le32() {
        if (!has(4)) return fail();
        // Each byte is widened before its shift, as a byte promoted to int could overflow into the
        // sign bit at 24.
        const uint32_t v =
            static_cast<uint32_t>(bytes_[at_]) | (static_cast<uint32_t>(bytes_[at_ + 1]) << 8) |
            (static_cast<uint32_t>(bytes_[at_ + 2]) << 16) | (static_cast<uint32_t>(bytes_[at_ + 3]) << 24);
        at_ += 4;
        return v;
    }
    // Bytes 12 34 give 0x1234 here and 0x3412 from le16.
    uint16_t be16() {
        if (!has(2)) return fail();
        const uint16_t v = static_cast<uint16_t>((bytes_[at_] << 8) | bytes_[at_ + 1]);
        at_ += 2;
        return v;
    }
    uint32_t be32() {
        if (!has(4)) return fail();
        const uint32_t v =
            (static_cast<uint32_t>(bytes_[at_]) << 24) | (static_cast<uint32_t>(bytes_[at_ + 1]) << 16) |
            (static_cast<uint32_t>(bytes_[at_ + 2]) << 8) | static_cast<uint32_t>(bytes_[at_ + 3]);
        at_ += 4;
        return v;
    }

  private:
    // Going to the end makes later reads fail too, so no field is read from a shifted position.
    uint8_t fail() {
        ok_ = false;
        at_ = bytes_.size();
        return 0;
    }
    std::span<const uint8_t> bytes_;
    size_t at_;
    bool ok_ = true;
};

}  // namespace platform::qwikit
