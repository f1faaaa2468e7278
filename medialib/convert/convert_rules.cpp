/*
 * Turns a caller's save record and the source's size, rate and length into the figures a
 * conversion runs on: a completed record, a frame rate, an output size, a picture rectangle and
 * segment lengths. The functions are plain arithmetic and share no state. The two classes do carry
 * state between calls: FrameRepeater keeps left-over time, and Mp4AudioAccumulator keeps the bytes
 * that do not yet fill a block, so its flush() must follow the last push() or those bytes stay
 * unwritten.
 */
#include "medialib/convert/convert_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "medialib/platform_caps.h"
#include "platform/base/utf16.h"

namespace medialib {

using platform::base::equalsNoCase;

namespace {

constexpr std::u16string_view kMpeg4Codec = u"Lumora MPEG-4 Codec";
constexpr std::u16string_view kDivxCodec = u"DivX\u00AE 5.2.1 Codec";
constexpr std::u16string_view kXvidCodec = u"XviD MPEG-4 Codec";

void setName(WCHAR* field, std::u16string_view name) {
    std::memcpy(field, name.data(), name.size() * sizeof(WCHAR));
    field[name.size()] = 0;
}

// Plain 16-bit stereo, so a block is 2 channels x 2 bytes = 4 bytes and 44,100 Hz gives 176,400
// bytes a second.
void setPcm(platform::dshow::WAVEFORMATEX* f, DWORD rate) {
    f->wFormatTag = 1;
    f->nChannels = 2;
    f->nSamplesPerSec = rate;
    f->wBitsPerSample = 16;
    f->nBlockAlign = 4;
    f->nAvgBytesPerSec = 4 * rate;
    f->cbSize = 0;
}

bool rotatedTarget(const tagSAVEASSTRUCT& t) {
    return (t.wFileType == 15 || t.wFileType == 9) && t.dwParam1 == 991 && t.dwParam2 != 0;
}

}  // namespace

DWORD RateLadder(DWORD samplesPerSec) {
    // The division drops the part below a kilohertz, so 22,050 counts as 22 and stays 22,050,
    // while 32,000 falls to 22,050 and 11,025 to 8,000.
    const DWORD k = samplesPerSec / 1000;
    if (k < 16) return 8000;
    if (k < 22) return 16000;
    if (k < 44) return 22050;
    return 44100;
}

void CompleteConvertTarget(tagSAVEASSTRUCT* t) {
    switch (t->wFileType) {
        case 9:
            t->wSubType = 11;
            t->dwVideoLength = t->dwAudioLength = 0;
            if (t->wWidth == 0 || t->wHeight == 0) t->wWidth = 352, t->wHeight = 288;
            // Rates from 23.97 to 35 stay as given; an unset 0 becomes 25 and 50 becomes 30.
            if (t->dFrameRate < 23.97)
                t->dFrameRate = 25.0;
            else if (t->dFrameRate > 35.0)
                t->dFrameRate = 30.0;
            if (t->wQuality > 100) t->wQuality = 50;
            setPcm(&t->wfxAudio, 44100);
            break;
        case 14:
            t->dFrameRate = 29.97;
            t->dwVideoLength = t->dwAudioLength = 0;
            t->dwParam2 = 1;
            t->wWidth = 320, t->wHeight = 240;
            if (t->wQuality < 200) t->wQuality = 768;
            setName(t->szVideoCompressor, u"Lumora MPEG4 Encoder");
            setName(t->szAudioCompressor, u"Lumora AAC Encoder");
            setPcm(&t->wfxAudio, 44100);
            break;
        case 15: {
            t->dwVideoLength = t->dwAudioLength = 0;
            if (t->dFrameRate < 5.0)
                t->dFrameRate = 25.0;
            else if (t->dFrameRate > 30.0)
                t->dFrameRate = 30.0;
            if (t->wQuality == 0) t->wQuality = 384;
            DWORD rate = t->wfxAudio.nSamplesPerSec;
            if (t->dwParam2 != 10) rate = RateLadder(rate);
            setPcm(&t->wfxAudio, rate);
            break;
        }
        default:
            break;
    }
}

bool IsMatchedConvert(const tagSAVEASSTRUCT& t) {
    switch (t.wFileType) {
        case 8: {
            const std::u16string_view c(t.szVideoCompressor);
            return equalsNoCase(c, kMpeg4Codec) || equalsNoCase(c, kDivxCodec) || equalsNoCase(c, kXvidCodec);
        }
        case 10:
            return t.dwParam2 == 9;
        case 15:
            return t.dwParam2 == 10;
        case 11:
            return std::u16string_view(t.szVideoCompressor) == u"MotionJPEGA Codec";
        case 9:
            return t.dwParam1 != 991;
        default:
            return false;
    }
}

double MatchedFrameRate(double s, double f, int fileType, double callerRate) {
    // The source's rate counts when it is above 0.5 and less than half a frame over the job's;
    // otherwise the job's rate stays. Against a job rate of 30, 29.97 is cut to 29 and comes out
    // as 29.97, 23.976 is cut to 23 and becomes 24, and 60 leaves 30.
    if (s < f + 0.5 && s > 0.5) {
        f = std::floor(s);
        if (f > 25 && f < 30)
            f = 29.97;
        else if (f > 20 && f < 24)
            f = 24.0;
    }
    if (fileType == 9 && f < 23.97) f = callerRate;
    return f;
}

int ConvertOutputSize(tagSAVEASSTRUCT* caller, int sourceWidth, int sourceHeight, bool mpeg2Source,
                      int* width, int* height) {
    const bool rotated = rotatedTarget(*caller);
    int bw = caller->wWidth ? caller->wWidth : 320, bh = caller->wHeight ? caller->wHeight : 240;
    if (rotated) {
        if (caller->wWidth == 0) caller->wWidth = 480;
        if (caller->wHeight == 0) caller->wHeight = 320;
        // A source that fits the caller's size in both directions becomes the box itself;
        // otherwise the caller's size is the box. Zero sizes have to be filled in before this
        // comparison.
        const bool smaller = caller->wWidth < sourceWidth || caller->wHeight < sourceHeight;
        bw = smaller ? caller->wWidth : sourceWidth;
        bh = smaller ? caller->wHeight : sourceHeight;
    }
    // A 480 x 480 MPEG-2 source is fitted as 480 x 360.
    const int sh = mpeg2Source && sourceHeight >= sourceWidth ? sourceWidth * 3 / 4 : sourceHeight;
    int w = 0, h = 0;
    if (!FitSizeAligned(sourceWidth, sh, bw, bh, 16, &w, &h) || w < 1 || h < 1) return 0;
    switch (caller->wFileType) {
        case 8:
            if (caller->wSubType == 0) {
                const std::u16string_view c(caller->szVideoCompressor);
                if (!equalsNoCase(c, kDivxCodec) && !equalsNoCase(c, kMpeg4Codec))
                    w = caller->wWidth, h = caller->wHeight;
                // The caller's size may have replaced the checked, fitted one, so a zero in it is
                // refused here.
                if (w < 1 || h < 1) return 0;
            } else {
                w = caller->wWidth / 16 * 16, h = caller->wHeight / 16 * 16;
            }
            break;
        case 9:
        case 15:
            if (rotated) std::swap(w, h);
            break;
        default:
            w = caller->wWidth / 16 * 16, h = caller->wHeight / 16 * 16;
            break;
    }
    *width = w;
    *height = h;
    return 1;
}

PictureRect ConvertPictureRect(int* w, int* h, int x, int y, bool matched) {
    const int64_t W = *w, H = *h;
    // Cross-multiplied, this asks whether W:H is no wider than x:y without dividing; 64 bits keep
    // the products from overflowing. For 352 x 288 at 16:9 the height is 198, cut to 192, and the
    // unmatched picture goes from row 48 to 240.
    if (W * y <= H * x) {
        const int hh = int(W * y / x / 16 * 16), ww = int(W / 16 * 16);
        if (matched) {
            *w = ww, *h = hh;
            return {0, 0, ww, hh};
        }
        const int d = int(H) - hh;
        return d > 0 ? PictureRect{0, d / 2, int(W), int((H + hh) / 2)} : PictureRect{0, 0, int(W), int(H)};
    }
    // The other way round the width is cut: 640 x 360 at 4:3 gives 480, with bars of 80 at the
    // left and right.
    const int ww = int(H * x / y / 16 * 16), hh = int(H / 16 * 16);
    if (matched) {
        *w = ww, *h = hh;
        return {0, 0, ww, hh};
    }
    const int d = int(W) - ww;
    return d > 0 ? PictureRect{d / 2, 0, int((W + ww) / 2), int(H)} : PictureRect{0, 0, int(W), int(H)};
}

PictureRect JoinPictureRect(int w, int h, int x, int y) {
    const int64_t W = w, H = h;
    PictureRect r{0, 0, w, h};
    if (W * y <= H * x) {
        const int64_t hh = W * y / x;
        if (hh < H) r = {0, int((H - hh) / 2), w, int((H + hh) / 2)};
    } else {
        const int64_t ww = H * x / y;
        if (ww < W) r = {int((W - ww) / 2), 0, int((W + ww) / 2), h};
    }
    r.right = std::min(r.right, w);
    r.bottom = std::min(r.bottom, h);
    return r;
}

FrameRepeater::FrameRepeater(double sourceRate, double outputRate)
    : fs_(sourceRate > 0 ? int64_t(10'000'000 / sourceRate) : 0),
      fo_(outputRate > 0 ? int64_t(10'000'000 / outputRate) : 0) {}

unsigned long FrameRepeater::next() {
    // Without a usable output rate every frame is written once.
    if (fo_ <= 0) return 1;
    // a_ holds source time not yet written out, and the remainder carries over so that whole
    // counts do not drift. From 25 to 30 frames a second, 400,000 units against 333,333 give 1, 1,
    // 1, 1, 2; from 30 to 15 the counts are 0, 1, 0, 1.
    a_ += fs_;
    const int64_t n = a_ / fo_;
    a_ -= n * fo_;
    return static_cast<unsigned long>(n);
}

int Mp4AudioAccumulator::push(const BYTE* chunk, size_t bytes) {
    int ok = 1;
    if (fill_ + bytes < kBlock) {
        std::memcpy(buffer_.data() + fill_, chunk, bytes);
        fill_ += bytes;
        return ok;
    }
    // Complete the pending block, write whole blocks straight from the chunk, keep the rest.
    const size_t first = kBlock - fill_;
    std::memcpy(buffer_.data() + fill_, chunk, first);
    // A failed write is remembered in ok, but the later blocks are still sent. With 8,000 bytes
    // pending, a chunk of 20,000 gives 136 to the first block, then two whole blocks, and 3,592
    // bytes stay.
    ok &= sink_(save_, buffer_.data(), kBlock) ? 1 : 0;
    size_t at = first;
    std::vector<BYTE> block(kBlock);
    while (bytes - at >= kBlock) {
        std::memcpy(block.data(), chunk + at, kBlock);
        ok &= sink_(save_, block.data(), kBlock) ? 1 : 0;
        at += kBlock;
    }
    fill_ = bytes - at;
    std::memcpy(buffer_.data(), chunk + at, fill_);
    std::memset(buffer_.data() + fill_, 0, buffer_.size() - fill_);
    return ok;
}

int Mp4AudioAccumulator::flush(BYTE silence) {
    if (fill_ == 0) return 1;
    std::memset(buffer_.data() + fill_, silence, kBlock - fill_);
    // Cleared before the write, so a failed block is not sent again by a second flush.
    fill_ = 0;
    return sink_(save_, buffer_.data(), kBlock) ? 1 : 0;
}

int64_t NormalizeVideoSegment(SegmentRange* s, int64_t d) {
    if (s->end <= 0)
        s->end = d;
    else if (s->end < s->start)
        s->start = 0, s->end = d;
    return (s->end - s->start) / 10'000;
}

bool NormalizeAudioSegment(SegmentRange* s, int64_t d, int64_t* ms) {
    *ms = 0;
    // The checks come before an end of 0 is replaced by the file's end; a refused segment leaves
    // *ms at 0.
    if (s->start < 0 || s->end < 0 || s->start > d || s->end > d) return false;
    if (s->end == 0) s->end = d;
    if (s->end >= s->start) *ms = (s->end - s->start) / 10'000;
    return true;
}

}  // namespace medialib
