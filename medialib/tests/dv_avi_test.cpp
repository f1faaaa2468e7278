// DV in AVI of both types: type 2 as ffmpeg writes it (a video stream 'dvsd' and a sound stream) and
// type 1 (one interleaved stream 'iavs' of whole DV frames), which this test writes itself from
// ffmpeg's raw DV. Names, the stream record, pictures and sound against ffmpeg's decode.
#include <cstring>
#include <fstream>
#include <iterator>

#include "media_files.h"
#include "medialib/factory_calls.h"
#include "medialib/media_probe.h"
#include "platform/win32/memory.h"

namespace medialib::test {
namespace {

// Builds a RIFF file in memory from nested, length-prefixed strings, then checks that it and
// ffmpeg's own AVI of the same test pictures give the expected names, stream info, frames and
// sound. put32 appends a number low byte first, chunk puts an id and a length before its data,
// list nests chunks under a type word, and writeType1Avi stacks them into a whole file. The raw DV
// must exist first, because the type 1 file is cut from it.
void put32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(char(v >> (8 * i)));
}
// The stored length leaves out the padding byte that keeps chunks at even offsets: three bytes of
// data store length 3 but give a 12-byte string.
std::string chunk(const char* id, const std::string& data) {
    std::string c(id, 4);
    put32(&c, uint32_t(data.size()));
    c += data;
    if (data.size() % 2) c.push_back('\0');
    return c;
}
// The type word is part of the list's data, so the length counts its four bytes too.
std::string list(const char* type, const std::string& data) {
    return chunk("LIST", std::string(type, 4) + data);
}

// A type-1 DV AVI of the PAL frames of a raw DV file (144,000 bytes each, 25 per second).
bool writeType1Avi(const std::string& dvPath, const std::string& aviPath) {
    std::ifstream in(dvPath, std::ios::binary);
    std::string dv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr uint32_t kFrame = 144000;
    // A partial frame at the end is dropped by the division; without one whole frame no file is
    // written.
    const uint32_t frames = uint32_t(dv.size() / kFrame);
    if (frames == 0) return false;
    std::string avih;
    // 40000 is the microseconds per frame (1/25 s). The flag 0x10 announces an index, so the idx1
    // chunk below has to be there.
    for (uint32_t v : {40000u, kFrame * 25, 0u, 0x10u, frames, 0u, 1u, kFrame, 720u, 576u, 0u, 0u, 0u, 0u})
        put32(&avih, v);
    std::string strh = "iavsdvsd";
    // Rate over scale, 25 / 1, gives the frames per second, and the length after them is counted
    // in frames.
    for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, frames, kFrame, 0xFFFFFFFFu, 0u}) put32(&strh, v);
    put32(&strh, 0);                  // rcFrame left, top
    put32(&strh, 720u | 576u << 16);  // right, bottom
    std::string hdrl =
        list("hdrl",
             chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", std::string(32, '\0'))));
    std::string movi, idx1;
    // Index offsets count from the 'movi' type word, so the first chunk is at 4. A frame with its
    // 8-byte header takes 144,008 bytes, which puts the second at 144,012.
    uint32_t offset = 4;
    for (uint32_t i = 0; i < frames; ++i) {
        idx1 += "00__";
        // Marks a key frame: a DV frame decodes without its neighbours.
        put32(&idx1, 0x10);
        put32(&idx1, offset);
        put32(&idx1, kFrame);
        std::string c = chunk("00__", dv.substr(size_t(i) * kFrame, kFrame));
        offset += uint32_t(c.size());
        movi += c;
    }
    std::string body = "AVI " + hdrl + list("movi", movi) + chunk("idx1", idx1);
    std::ofstream out(aviPath, std::ios::binary);
    out << chunk("RIFF", body);
    return bool(out);
}

class KinetraDvAvi : public SourceTest {};

TEST_F(KinetraDvAvi, BothTypesNameThemselvesAndDecodeAsFfmpegDoes) {
    // 0.4 s at 25 frames per second makes the ten pictures asserted below.
    const std::string inputs = testsrc(0.4, 720, 576, 25) + sine(0.4, 48000) + "-vf setsar=16/15 -ac 2 ";
    std::string dv = makeMedia("pal.dv", inputs + "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv");
    ASSERT_FALSE(dv.empty());
    ASSERT_TRUE(writeType1Avi(dv, mediaFolder() + "/type1.avi"));
    ASSERT_FALSE(makeMedia("type2.avi", inputs + "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le").empty());
    struct Case {
        const char* name;
        const char16_t* video;
    } cases[] = {{"type1.avi", u"DV Video Encoder -- type 1"}, {"type2.avi", u"DV Video Encoder -- type 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = mediaFolder() + "/" + c.name;
        std::u16string path = onDriveM(c.name);
        WCHAR video[260], audio[260];
        int dvFlag = 0;
        EXPECT_EQ(GetAviStreamNames(path.c_str(), video, audio, &dvFlag), 1);
        EXPECT_EQ(std::u16string(video), c.video);
        EXPECT_EQ(dvFlag, 1);
        // Character 4 of the name is the type digit.
        if (c.name[4] == '1') {  // no sound stream
            EXPECT_EQ(std::u16string(audio), u"DV Audio -- PAL");
        }
        // IsDvFile gets the same buffer, so the name is compared again after it.
        EXPECT_EQ(IsDvFile(path.c_str(), video), 1);
        EXPECT_EQ(std::u16string(video), c.video);

        StreamHandle h = KtrCreateStream(path.c_str());
        ASSERT_NE(h, 0u);
        tagSTREAM_INFO info{};
        info.dwSize = sizeof info;
        ASSERT_EQ(KtrGetStreamInfo(h, &info), 1);
        EXPECT_EQ(std::u16string(info.szVideoFormat), c.video);
        EXPECT_EQ(info.wWidth, 720);
        EXPECT_EQ(info.wHeight, 576);
        EXPECT_NEAR(info.dFrameRate, 25.0, 1e-6);
        // The tolerance is one frame, 40 ms.
        EXPECT_NEAR(info.dwVideoLengthMs, ffprobeDuration(file) * 1000, 40);
        std::vector<ReferenceFrame> want = referenceFrames(file, 720, 576);
        ASSERT_EQ(want.size(), 10u);
        for (int n : {0, 6}) {
            SCOPED_TRACE(n);
            HGLOBAL dib = KtrGetStreamFrame(h, n, 2);
            ASSERT_NE(dib, nullptr);
            auto* p = static_cast<const uint8_t*>(platform::win32::GlobalLock(dib));
            std::vector<uint8_t> got;  // bottom-up rows turned over
            // After the 40-byte header each row takes 720 * 3 = 2160 bytes, a multiple of four, so
            // there is no row padding. Row 575 of the block is the top of the picture.
            for (int y = 575; y >= 0; --y) got.insert(got.end(), p + 40 + y * 2160, p + 40 + y * 2160 + 2160);
            platform::win32::GlobalUnlock(dib);
            platform::win32::GlobalFree(dib);
            EXPECT_GT(psnr(got, want[size_t(n)].bgr), 40.0);
            // Neighbouring test pictures can look alike, so the frame must also match its own
            // reference better than the other nine.
            for (size_t k = 0; k < want.size(); ++k) {
                if (k == size_t(n)) continue;
                EXPECT_GT(psnr(got, want[size_t(n)].bgr), psnr(got, want[k].bgr));
            }
        }
        // The sound out of the DV frames, as ffmpeg decodes it.
        HGLOBAL pcm = KtrGetStreamAudio(h, 0, 300);
        ASSERT_NE(pcm, nullptr);
        std::vector<uint8_t> ref = referencePcm(file);
        size_t n = platform::win32::GlobalSize(pcm);
        // 48,000 samples of two 16-bit channels make 192 bytes per millisecond, 57,600 in all.
        EXPECT_EQ(n, 300u * 192);
        // The reference runs past 300 ms; this keeps memcmp inside it.
        ASSERT_GE(ref.size(), n);
        EXPECT_EQ(std::memcmp(platform::win32::GlobalLock(pcm), ref.data(), n), 0);
        platform::win32::GlobalUnlock(pcm);
        platform::win32::GlobalFree(pcm);
        EXPECT_EQ(KtrCloseStream(h), 1);
    }
}

}  // namespace
}  // namespace medialib::test
