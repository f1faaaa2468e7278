// Names of an AVI file's video and audio formats from its stream headers, and of wave format tags.
#include <cmath>
#include <cstring>
#include <string>

#include "medialib/media_probe.h"
#include "medialib/probe_names.h"
#include "medialib/riff_probe.h"

namespace medialib {

namespace {

// Turns the codec codes in an AVI file's stream headers into display names. AviStreamNamesOf gets
// the streams from ReadAviHeaders, picks one video and one audio stream, settles the DV type and
// hands the codes to FormatVideoCodecName. That function tries both name tables through lookUp
// before it falls back to the code itself, while audio names come from WaveFormatTagName. The
// tables are constant and nothing is kept between calls, so the calls need no order.
struct CodecName {
    const char* fourcc;  // '?' as the fourth character matches any
    const char* name;    // "%s" becomes the fourth character of the looked-up code
};

// Keys are four characters in capitals, padded with spaces, because fourccText raises letters
// before the comparison. The first match wins, so an exact key must stand before a '?' key that
// also covers it, as DIVX does before DIV?.
constexpr CodecName kHandlerNames[] = {
    {"CC12", "Intel YUV12 Codec"},
    {"CDVC", "Canopus DV Codec"},
    {"I263", "Intel I263"},
    {"I420", "Intel Indeo 4 Codec"},
    {"IAN ", "Intel RDX"},
    {"ILVC", "Intel Layered Video"},
    {"IRAW", "Intel YUV Uncompressed"},
    {"MRLE", "Microsoft RLE"},
    {"RLE ", "Microsoft RLE"},
    {"MSVC", "Microsoft Video 1"},
    {"CRAM", "Microsoft Video 1"},
    {"RT21", "Intel Indeo 2.1 Codec"},
    {"RVX ", "Intel RDX"},
    {"YC12", "Intel YUV12 Codec"},
    {"YUV9", "Intel YUV9"},
    {"YUYV", "Canopus YUYV Compressor"},
    {"MPG4", "Microsoft MPEG-4 Video Codec"},
    {"DIVX", "DivX MPEG-4 Video Codec"},
    {"DIV?", "DivX MPEG-4 Video Codec"},
    {"IV3?", "Intel Indeo Video 3.%s Codec"},
    {"IV4?", "Intel Indeo Video 4.%s Codec"},
    {"IV5?", "Intel Indeo Video 5.%s Codec"},
    {"MP4?", "Microsoft MPEG-4 Video Codec V%s"},
};
constexpr CodecName kCompressionNames[] = {
    {"CYUV", "Creative Labs YUV"},
    {"IF09", "Intel Intermediate YUV9"},
    {"JPEG", "Microsoft Still Image JPEG DIB"},
    {"MJPG", "Microsoft Motion JPEG DIB Format"},
    {"YU92", "Intel YUV"},
};

struct TagName {
    uint16_t tag;
    const char* name;
};
constexpr TagName kTagNames[] = {
    {0x0001, "PCM"},          {0x0002, "Microsoft ADPCM"}, {0x0003, "IEEE Float"}, {0x0006, "CCITT A-Law"},
    {0x0007, "CCITT u-Law"},  {0x0011, "IMA ADPCM"},       {0x0031, "GSM 6.10"},   {0x0050, "MPEG"},
    {0x0055, "MPEG Layer-3"}, {0x0092, "Dolby AC3 SPDIF"}, {0x2000, "Dolby AC3"},
};

// The lowest byte is the first character. Only a-z are changed; other bytes pass through as they
// are.
std::string fourccText(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        s[static_cast<size_t>(i)] = c;
    }
    return s;
}

// The code needs four characters. MP43 matches "MP4?" and gives "Microsoft MPEG-4 Video Codec V3".
// On a miss the name is left alone, so a caller can try another table with the same string.
bool lookUp(const CodecName* table, size_t count, const std::string& code, std::string* name) {
    for (size_t i = 0; i < count; ++i) {
        const char* f = table[i].fourcc;
        if (std::memcmp(f, code.data(), 3) != 0 || (f[3] != '?' && f[3] != code[3])) continue;
        *name = table[i].name;
        size_t at = name->find("%s");
        if (at != std::string::npos) name->replace(at, 2, std::string(1, code[3]));
        return true;
    }
    return false;
}

// The comparison is exact: all small or all capital letters match, a mixture does not.
bool isDvHandler(uint32_t handler) {
    for (const char* h : {"dvsd", "dvhd", "dvld", "DVSD", "DVHD", "DVLD"})
        if (handler == FourCC(h[0], h[1], h[2], h[3])) return true;
    return false;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

const char* WaveFormatTagName(uint16_t tag) {
    for (const TagName& t : kTagNames)
        if (t.tag == tag) return t.name;
    return nullptr;
}

void FormatVideoCodecName(uint32_t handler, uint32_t compression, int dvType, WCHAR* name) {
    if (!name) return;
    // A known DV type outranks both codes.
    if (dvType > 0) {
        SetName(name, "DV Video Encoder -- type " + std::to_string(dvType));
        return;
    }
    if (handler == 0 || handler == FourCC('D', 'I', 'B', ' ')) {
        SetName(name, "Uncompressed");
        return;
    }
    std::string h = fourccText(handler), c = fourccText(compression), found;
    if (lookUp(kHandlerNames, std::size(kHandlerNames), h, &found) ||
        lookUp(kCompressionNames, std::size(kCompressionNames), c, &found)) {
        SetName(name, found);
        return;
    }
    while (!h.empty() && h.back() == ' ') h.pop_back();
    // Padding goes first, so an unlisted "XYZ " reads "XYZ Compressor".
    SetName(name, h + " Compressor");
}

int IsAviFile(LPCWSTR path) {
    MediaBytes file;
    if (!file.open(path)) return 0;
    return ReadAviHeaders(file) ? 1 : 0;
}

int GetAviStreamNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, int* dvFlag) {
    if (dvFlag) *dvFlag = -1;
    if (!path || !*path || (!videoName && !audioName)) return 0;
    MediaBytes file;
    if (!file.open(path)) return 0;
    return AviStreamNamesOf(file, videoName, audioName, dvFlag);
}

int AviStreamNamesOf(const MediaBytes& file, WCHAR* videoName, WCHAR* audioName, int* dvFlag) {
    if (dvFlag) *dvFlag = -1;
    std::optional<AviInfo> avi = ReadAviHeaders(file);
    if (!avi) return 0;
    int dvType = 0;
    // A file with headers but no streams still gets its flag and a cleared audio name, but the
    // answer is 0.
    bool read = !avi->streams.empty();
    const AviStreamInfo* video = nullptr;
    for (const AviStreamInfo& s : avi->streams)
        if (s.type == FourCC('v', 'i', 'd', 's')) {
            video = &s;
            break;
        }
    // An interleaved DV stream (type 1) counts only when there is no plain video stream; a DV
    // handler in a plain one means type 2.
    if (!video)
        for (const AviStreamInfo& s : avi->streams)
            if (s.type == FourCC('i', 'a', 'v', 's')) {
                video = &s;
                dvType = 1;
                break;
            }
    if (video && isDvHandler(video->handler) && dvType == 0) dvType = 2;
    if (video && videoName) {
        // Bytes 16-19 of a BITMAPINFOHEADER hold biCompression; a shorter format counts as 0.
        uint32_t compression = video->format.size() >= 20 ? le32(video->format.data() + 16) : 0;
        uint32_t handler = video->handler;
        // Compression 0 (BI_RGB) and 3 (BI_BITFIELDS) are uncompressed pictures, whatever the
        // handler says. A zero handler makes FormatVideoCodecName answer "Uncompressed", unless a
        // DV type is set.
        if ((compression == 0 || compression == 3) && handler != FourCC('D', 'I', 'B', ' ')) handler = 0;
        FormatVideoCodecName(handler, compression, dvType, videoName);
    }
    if (audioName) {
        ClearName(audioName);
        const AviStreamInfo* audio = nullptr;
        for (const AviStreamInfo& s : avi->streams)
            if (s.type == FourCC('a', 'u', 'd', 's')) {
                audio = &s;
                break;
            }
        if (audio) {
            const char* n = nullptr;
            if (audio->format.size() >= 16)
                n = WaveFormatTagName(uint16_t(audio->format[0] | audio->format[1] << 8));
            SetName(audioName, n ? n : "PCM");
        } else if (video && (dvType > 0 || isDvHandler(video->handler))) {
            // The rate is cut to two decimals: 30000/1001 gives 29.97 and so NTSC, 25/1 differs by
            // 4.97 and gives PAL. A zero scale gives 0, thus PAL, without dividing.
            double fps = video->scale ? std::floor(100.0 * video->rate / video->scale) / 100.0 : 0;
            SetName(audioName, std::fabs(fps - 29.97) < 1 ? "DV Audio -- NTSC" : "DV Audio -- PAL");
        }
    }
    if (dvFlag) *dvFlag = dvType > 0 ? 1 : 0;
    return read ? 1 : 0;
}

}  // namespace medialib
