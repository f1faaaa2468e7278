// Picture compression by codec type over the platform's video encoders (and our 'rpza' encoder).
#include "medialib/qt_image_compression.h"

#include <new>

#include "medialib/rpza_encoder.h"
#include "platform/dshow/ffmpeg_encoders.h"

namespace medialib::qt {

namespace dshow = platform::dshow;

namespace {

struct CodecRow {
    CodecType type;
    const char* encoder;      // FFmpeg's encoder; null: ours ('rpza')
    const char* pixelFormat;  // the encoder's input
    const char* filePixels;   // raw samples' layout in the file, else ""
    int16_t depth;
};

// 'rpza' is ours: lavc's rpza encoder corrupted its heap at some picture sizes.
constexpr CodecRow kCodecs[] = {
    {0x6A706567, "mjpeg", "yuvj420p", "", 24},       // 'jpeg'
    {0x72617720, "rawvideo", "rgb24", "rgb24", 24},  // 'raw '
    {0x736D6320, "smc", "pal8", "", 8},              // 'smc '
    {0x726C6520, "qtrle", "rgb24", "", 24},          // 'rle '
    {0x72707A61, nullptr, "", "", 16},               // 'rpza'
    {0x6D6A7061, "mjpeg", "yuvj420p", "", 24},       // 'mjpa'
    {0x74676120, "targa", "bgr24", "", 24},          // 'tga '
    {0x706E6720, "png", "rgb24", "", 24},            // 'png '
    {0x74696666, "tiff", "rgb24", "", 24},           // 'tiff'
};

const CodecRow* rowOf(CodecType type) {
    for (const CodecRow& r : kCodecs)
        if (r.type == type) return &r;
    return nullptr;
}

// The JPEG quantiser of a codec quality: finer as the quality rises.
int jpegQuantiser(CodecQ q) {
    if (q >= codecLosslessQuality) return 2;
    if (q >= codecMaxQuality) return 2;
    if (q >= codecHighQuality) return 3;
    if (q >= codecNormalQuality) return 5;
    if (q >= codecLowQuality) return 10;
    return 20;
}

}  // namespace

struct CompressionRecord {
    const CodecRow* row = nullptr;
    CodecQ quality = 0;
    int width = 0, height = 0;
    dshow::VideoEncoder encoder;
};

bool CodecTypeAvailable(CodecType type) {
    const CodecRow* r = rowOf(type);
    return r && (!r->encoder || dshow::VideoEncoder::available(r->encoder));
}

bool CodecFileFormOf(CodecType type, CodecFileForm* form) {
    const CodecRow* r = rowOf(type);
    if (!r) return false;
    *form = CodecFileForm{r->encoder ? r->encoder : "rpza", r->filePixels, r->depth};
    return true;
}

OSErr GetMaxCompressionSize(CodecType type, CodecQ, int width, int height, long* size) {
    if (!size || width <= 0 || height <= 0) return paramErr;
    if (!CodecTypeAvailable(type)) return noCodecErr;
    // Never more than an uncompressed picture with headers and the worst run-length overhead.
    *size = static_cast<long>(width) * height * 5 + 4096;
    return noErr;
}

OSErr NewCompression(CodecType type, CodecQ quality, int width, int height, Compression* out) {
    if (!out) return paramErr;
    *out = nullptr;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return paramErr;
    if (!CodecTypeAvailable(type)) return noCodecErr;
    auto* c = new (std::nothrow) CompressionRecord;
    if (!c) return memFullErr;
    c->row = rowOf(type);
    c->quality = quality;
    c->width = width;
    c->height = height;
    if (c->row->encoder) {
        dshow::VideoEncoder::Settings s;
        s.codec = c->row->encoder;
        s.tag = FileTag(type);
        s.width = width;
        s.height = height;
        s.bitsPerPixel = 24;
        s.frameTime = 400000;  // any: every picture is compressed by itself
        s.keyFrameInterval = 1;
        s.pixelFormat = c->row->pixelFormat;
        s.fastConversion = true;
        if (s.codec == "mjpeg") s.qscale = jpegQuantiser(quality);
        if (!c->encoder.open(s)) {
            delete c;
            return codecErr;
        }
    }
    *out = c;
    return noErr;
}

void DisposeCompression(Compression c) {
    delete c;
}

OSErr CompressImage(Compression c, const uint8_t* rows, std::vector<uint8_t>* data, ImageDescription* desc) {
    if (!c || !rows || !data) return paramErr;
    if (c->row->encoder) {
        dshow::EncodedPacket packet;
        bool produced = false;
        if (!c->encoder.encode(rows, &packet, &produced) || !produced) return codecErr;
        *data = std::move(packet.data);
    } else {
        const int stride = (c->width * 3 + 3) & ~3;
        if (!EncodeRpza(rows, stride, c->width, c->height, data)) return codecErr;
    }
    if (desc) {
        desc->cType = c->row->type;
        desc->width = static_cast<int16_t>(c->width);
        desc->height = static_cast<int16_t>(c->height);
        desc->depth = c->row->depth;
        desc->quality = c->quality;
        desc->dataSize = static_cast<int32_t>(data->size());
    }
    return noErr;
}

}  // namespace medialib::qt
