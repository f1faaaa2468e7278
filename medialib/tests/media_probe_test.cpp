// The media information probes and the codec sniffers on hand-made bytes and on files made by ffmpeg.
#include "medialib/media_probe.h"

#include <cstring>
#include <fstream>

#include "media_files.h"
#include "medialib/codec_sniff.h"
#include "medialib/kinetra_probes.h"
#include "medialib/media_type_detect.h"
#include "medialib/platform_caps.h"
#include "platform/win32/windef.h"

namespace medialib::test {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement, and the file
// is complete before a probe opens it. Writing a name again replaces the earlier contents, and
// binary mode keeps the bytes as given.
std::u16string writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(mediaFolder() + "/" + name, std::ios::binary) << bytes;
    return onDriveM(name);
}

// Puts the most significant byte first, the order of MPEG audio headers and of the Xing and VBRI
// counts: 0xFFFB9064 becomes FF FB 90 64. The braces build the string from a list of characters,
// so zero bytes stay in it and the length is 4 for every value.
std::string be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Empty subclasses that only give their tests a suite name. GoogleTest does not let TEST and
// TEST_F share a suite, so the plain tests below go under names of their own, such as
// MediaProbeHeader and SniffTypes.
class MediaProbe : public SourceTest {};
class Sniff : public SourceTest {};

// Version and layer are expected as the raw header bits, not as the numbers in the description. In
// 0xFFFB9064 the byte FB holds version bits 11 (MPEG-1) and layer bits 01 (Layer 3), and 90 holds
// bit-rate index 9 (128) and sample-rate index 0 (44100). The fifth refused header, 0xFF7B9064,
// has a clear bit among the eleven sync bits.
TEST(MediaProbeHeader, ParsesTheFieldsAndTablesOfMpegAudioHeaders) {
    struct Case {
        uint32_t header;
        int version, layer, bitRate, sampleRate, channels;
        const char16_t* text;
    } cases[] = {
        {0xFFFB9064, 3, 1, 128, 44100, 2, u"MPEG-1 Layer 3"},
        {0xFFFD14C4, 3, 2, 32, 48000, 1, u"MPEG-1 Layer 2"},
        {0xFFFFE800, 3, 3, 448, 32000, 2, u"MPEG-1 Layer 1"},
        {0xFFF3E004, 2, 1, 160, 22050, 2, u"MPEG-2 Layer 3"},
        {0xFFE39804, 0, 1, 80, 8000, 2, u"MPEG-2.5 Layer 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_TRUE(IsAcceptedMpegAudioHeader(c.header));
        MpegAudioInfo info;
        ParseMpegAudioHeader(&info, c.header);
        EXPECT_EQ(info.sync, 0x7FF);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.layer, c.layer);
        EXPECT_EQ(info.bitRate, c.bitRate);
        EXPECT_EQ(info.sampleRate, c.sampleRate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(std::u16string(info.description), c.text);
    }
    // Version 01, layer 00, bit-rate index 15 and sample-rate index 3 are refused.
    for (uint32_t bad : {0xFFEB9064u, 0xFFF99064u, 0xFFFBF064u, 0xFFFB9C64u, 0xFF7B9064u})
        EXPECT_FALSE(IsAcceptedMpegAudioHeader(bad)) << std::hex << bad;
}

TEST_F(MediaProbe, Mp3LengthFromTheHeaderXingAndVbriFrames) {
    // 1,600,000 bytes of 128 kbit/s MPEG-1 Layer III without a Xing frame: 100,000 ms.
    std::string plain = be32(0xFFFB9064) + std::string(1600000 - 4, '\0');
    MpegAudioInfo info{};
    int kind = 0;
    ASSERT_EQ(GetMp3DetailedInfo(writeFile("plain.mp3", plain).c_str(), &info, &kind), 1);
    // One kbit/s is one bit per millisecond, so bytes x 8 / kbit/s gives milliseconds directly:
    // 12,800,000 / 128.
    EXPECT_EQ(info.duration, 100000);
    EXPECT_EQ(info.bitRate, 128);
    // Xing after the 32 bytes of stereo side information: 1000 frames of 1600 bytes.
    std::string xing = be32(0xFFFB9064) + std::string(32, '\0') + "Xing" + be32(1) + be32(1000);
    xing.resize(1600000, '\0');
    ASSERT_EQ(GetMp3DetailedInfo(writeFile("xing.mp3", xing).c_str(), &info, &kind), 1);
    // A Layer III frame of MPEG-1 holds 1152 samples, and 1152 / 8 = 144 turns bytes per frame
    // into a bit rate: 44100 x 1600 / 144 = 490,000 bit/s, so 490. The 128 in the frame header
    // must give way to this average.
    EXPECT_EQ(info.bitRate, 44100 * 1600 / 144 / 1000);
    // The length follows from the corrected rate in whole numbers: 12,800,000 / 490 = 26122 ms.
    EXPECT_EQ(info.duration, 1600000 * 8 / info.bitRate);
    WCHAR name[kNameChars];
    // The shorter probe reads the file written above and must reach the same average rate. The
    // video name and the wave format are passed as null here, so both outputs have to stay
    // optional.
    ASSERT_EQ(GetMp3Info(onDriveM("xing.mp3").c_str(), nullptr, name, nullptr, &info), 1);
    EXPECT_EQ(info.bitRate, 44100 * 1600 / 144 / 1000);
    // Xing with no frames and VBRI with none: no division by zero, the header's rate stays.
    std::string empty = be32(0xFFFB9064) + std::string(32, '\0') + "Xing" + be32(1) + be32(0);
    empty.resize(4000, '\0');
    ASSERT_EQ(GetMp3DetailedInfo(writeFile("xing0.mp3", empty).c_str(), &info, &kind), 1);
    EXPECT_EQ(info.bitRate, 128);
    // The ten zero bytes stand for the VBRI fields between the tag and the frame count: version,
    // delay and quality at two bytes each, then a four-byte stream size. With a different gap the
    // count would be read from the wrong place.
    std::string vbri0 = be32(0xFFFB9064) + std::string(32, '\0') + "VBRI" + std::string(10, '\0') + be32(0);
    vbri0.resize(4000, '\0');
    ASSERT_EQ(GetMp3DetailedInfo(writeFile("vbri0.mp3", vbri0).c_str(), &info, &kind), 1);
    EXPECT_EQ(info.duration, 0);
    // VBRI with 2000 frames at 44.1 kHz: 2000 x 1152 / 44100 s.
    std::string vbri = be32(0xFFFB9064) + std::string(32, '\0') + "VBRI" + std::string(10, '\0') + be32(2000);
    vbri.resize(800000, '\0');
    ASSERT_EQ(GetMp3DetailedInfo(writeFile("vbri.mp3", vbri).c_str(), &info, &kind), 1);
    // The product 2,304,000,000 does not fit a 32-bit int, hence the LL. The division cuts to
    // 52244 ms, and the rate below comes from that length: 6,400,000 / 52244 = 122. For VBRI the
    // length is found first and the rate second, the reverse of the Xing case.
    EXPECT_EQ(info.duration, int(2000LL * 1152 * 1000 / 44100));
    EXPECT_EQ(info.bitRate, 800000 * 8 / info.duration);
    // No header within the first 5000 bytes, and a file of nothing but rejected candidates.
    EXPECT_EQ(GetMp3DetailedInfo(writeFile("late.mp3", std::string(5000, '\0') + be32(0xFFFB9064)).c_str(),
                                 &info, &kind),
              0);
    // Every offset of this file passes the sync test, but FF FF FF FF carries bit-rate index 15
    // and sample-rate index 3, so each candidate is refused. The search has to move on past each
    // one and still come to an end.
    EXPECT_EQ(GetMp3DetailedInfo(writeFile("ff.mp3", std::string(100000, '\xff')).c_str(), &info, &kind), 0);
    EXPECT_EQ(GetMp3Info(onDriveM("ff.mp3").c_str(), nullptr, name, nullptr, &info), 0);
}

TEST_F(MediaProbe, Mp3WithId3AndXingFromFfmpeg) {
    // The ID3v2 tag sits ahead of the first audio frame, so the probe has to get past it before it
    // can find a header. Title and tag version only make sure that a tag is written.
    std::string file = makeMedia("id3.mp3", sine(3.0, 44100) +
                                                "-c:a libmp3lame -b:a 128k -write_xing 1 "
                                                "-id3v2_version 3 -metadata title=Probe");
    ASSERT_FALSE(file.empty());
    std::u16string path = onDriveM("id3.mp3");
    MpegAudioInfo info{};
    WCHAR video[kNameChars], audio[kNameChars];
    WAVEFORMATEX format{};
    ASSERT_EQ(GetMp3Info(path.c_str(), video, audio, &format, &info), 1);
    EXPECT_EQ(std::u16string(audio), u"MPEG-1 Layer 3");
    EXPECT_EQ(video[0], 0);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.wBitsPerSample, 16);
    // ffprobe's seconds are turned into milliseconds. A frame at 44.1 kHz lasts about 26 ms, so
    // the margin of 150 ms is a little under six frames, room for encoder padding and rounding.
    EXPECT_NEAR(info.duration, ffprobeDuration(file) * 1000, 150);
    EXPECT_EQ(IsMpegAudioFile(path.c_str()), 1);
    // A plain MP3 shares its kind with MPEG system streams, so this kind alone does not prove that
    // a file contains packs.
    EXPECT_EQ(ProbeFormatKind(path.c_str(), 0), kKindMpegSystem);
    EXPECT_EQ(GetAudioFileNames(path.c_str(), video, audio, &format), 1);
    EXPECT_EQ(std::u16string(audio), u"MPEG-1 Layer 3");
}

TEST_F(MediaProbe, PackScansNameMpeg1Mpeg2AndVcd) {
    // Pack headers as the masks read them; the 9th/10th byte checks are in place.
    std::string mpeg1 =
        std::string("\0\0\1\xBA\x21\x00\x01\x00\x01\x80\x00\x01", 12) + std::string(600, '\0');
    // The byte after the pack code tells the two apart: 0x21 begins with the bits 0010 of MPEG-1,
    // 0x44 with the bits 01 of MPEG-2. The explicit length of 12 is needed because the literal
    // starts with zero bytes and would otherwise give an empty string.
    std::string mpeg2 =
        std::string("\0\0\1\xBA\x44\x00\x04\x00\x04\x01\x00\x00", 12) + std::string(600, '\0');
    // No pack code occurs in these bytes; only the RIFF form name CDXA at offset 8 marks them as a
    // Video CD file. The system type is then 1, as for MPEG-1, and the stream kind 2 is what tells
    // them apart.
    std::string vcd = "RIFF" + std::string(4, '\0') + "CDXAfmt " + std::string(600, '\0');
    WCHAR video[kNameChars], audio[kNameChars];
    int kind = 0;
    struct Case {
        const char* name;
        // A reference, so the three strings above must outlive the table.
        const std::string& bytes;
        int type;
        const char16_t* video;
        int kind;
    } cases[] = {{"one.mpg", mpeg1, 1, u"MPEG-1", 0},
                 {"two.mpg", mpeg2, 2, u"MPEG-2", 1},
                 {"vcd.dat", vcd, 1, u"MPEG-VCD", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string path = writeFile(c.name, c.bytes);
        EXPECT_EQ(IsMpegSystemStream(path.c_str(), 0), 1);
        EXPECT_EQ(GetMpegSystemType(path.c_str()), c.type);
        EXPECT_EQ(GetMpegStreamNames(path.c_str(), video, audio, &kind), 1);
        EXPECT_EQ(std::u16string(video), c.video);
        EXPECT_EQ(kind, c.kind);
    }
    // A pack code too close to the end of the file is not read past it.
    std::u16string tail = writeFile("tail.mpg", std::string(20, '\x11') + std::string("\0\0\1\xBA\x21", 5));
    // The file has 25 bytes and the pack code starts at offset 20, which leaves one byte after it
    // instead of a whole pack header. With 0 as the second argument the contents decide; with 1
    // the .mpg name is enough.
    EXPECT_EQ(IsMpegSystemStream(tail.c_str(), 0), 0);
    EXPECT_EQ(GetMpegSystemType(tail.c_str()), 0);
    EXPECT_EQ(IsMpegSystemStream(tail.c_str(), 1), 1);  // by extension
    EXPECT_EQ(GetMpegSystemType(u""), -2);
    EXPECT_EQ(GetMpegSystemType(onDriveM("tone.wav").c_str()), -1);
    // A file named MP4 without packs is still kind 1 by its extension.
    std::u16string mp4 = writeFile("nopacks.mp4", std::string(1000, '\x22'));
    EXPECT_EQ(ProbeFormatKind(mp4.c_str(), 0), kKindMpegSystem);
}

TEST_F(MediaProbe, NamesOfFfmpegFiles) {
    // The vob format makes ffmpeg write MPEG-2 packs; from the .mpg name alone it would choose its
    // MPEG-1 muxer. Every file is asserted first, since a failed encode would otherwise show up
    // later as a wrong name.
    ASSERT_FALSE(
        makeMedia("ps2.mpg", testsrc(1.0) + sine(1.0, 44100) + "-c:v mpeg2video -c:a mp2 -f vob").empty());
    ASSERT_FALSE(makeMedia("e1.m1v", testsrc(1.0) + "-c:v mpeg1video -f mpeg1video").empty());
    ASSERT_FALSE(makeMedia("e2.m2v", testsrc(1.0) + "-c:v mpeg2video -f mpeg2video").empty());
    ASSERT_FALSE(makeMedia("n.avi", testsrc(0.5) + sine(0.5) + "-c:v mjpeg -c:a pcm_s16le").empty());
    // 720 x 480 at 30000/1001 with 4:1:1 colour is the NTSC form of DV. The command has no sound
    // input, yet an audio name is expected for this file, so that name cannot come from an audio
    // stream.
    ASSERT_FALSE(
        makeMedia("dv2.avi", testsrc(0.5) + "-vf scale=720:480,fps=30000/1001 -c:v dvvideo -pix_fmt yuv411p")
            .empty());
    ASSERT_FALSE(makeMedia("n.wma", sine(0.5) + "-c:a wmav2").empty());
    ASSERT_FALSE(makeMedia("n.wav", sine(0.5) + "-c:a pcm_s16le").empty());
    ASSERT_FALSE(makeMedia("n.mp3", sine(0.5, 44100) + "-c:a libmp3lame -b:a 128k").empty());
    // An .mp3 name on Layer 2 data: the expected audio type 2 shows that the frame header decides,
    // not the extension.
    ASSERT_FALSE(makeMedia("n2.mp3", sine(0.5, 44100) + "-c:a mp2 -f mp2").empty());
    struct Case {
        const char* name;
        const char16_t* video;
        const char16_t* audio;
        int kind;
        // The layer as an ordinary number, 2 or 3, unlike the raw bits in MpegAudioInfo::layer. It
        // is 0 where the file has no MPEG audio.
        long audioType;
    } cases[] = {
        {"ps2.mpg", u"MPEG-2", u"MPEG-1 Layer 2", kKindMpegSystem, 2},
        {"e1.m1v", u"MPEG-1", u"", kKindMpegVideo, 0},
        {"e2.m2v", u"MPEG-2", u"", kKindMpegVideo, 0},
        {"n.avi", u"Microsoft Motion JPEG DIB Format", u"PCM", kKindAvi, 0},
        {"dv2.avi", u"DV Video Encoder -- type 2", u"DV Audio -- NTSC", kKindAvi, 0},
        {"n.wma", u"", u"Window Media Audio Codec", kKindWindowsMediaAudio, 0},
        {"n.wav", u"", u"PCM", kKindAudioFile, 0},
        // Plain MPEG audio has no packs: the layer comes from the frame header.
        {"n.mp3", u"", u"MPEG-1 Layer 3", kKindMpegSystem, 3},
        {"n2.mp3", u"", u"MPEG-1 Layer 2", kKindMpegSystem, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string path = onDriveM(c.name);
        WCHAR video[kNameChars], audio[kNameChars];
        WAVEFORMATEX format{};
        int kind = 0;
        EXPECT_EQ(ProbeFormatKind(path.c_str(), 0), c.kind);
        GetMediaFormatNames(path.c_str(), video, audio, &format, &kind, nullptr, 0, nullptr);
        EXPECT_EQ(std::u16string(video), c.video);
        EXPECT_EQ(std::u16string(audio), c.audio);
        EXPECT_EQ(KtrGetAudioType(path.c_str()), c.audioType);
    }
}

TEST(MediaProbeCodecNames, FourccTablesWildcardsAndFallbacks) {
    // Packs four characters with the first in the lowest byte, as in AVI headers: MJPG becomes
    // 0x47504A4D. Exactly four characters are read, so a shorter literal would be overrun and the
    // zero code needs its four explicit zeros.
    auto fcc = [](const char* s) {
        return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
               uint32_t(uint8_t(s[3])) << 24;
    };
    // A handler without a name of its own, such as abcd, falls back to the compression code. If
    // neither is known, the letters are trimmed and raised: "ab  " gives AB Compressor. A dv value
    // of 2 selects the type 2 wording.
    struct Case {
        const char* handler;
        const char* compression;
        int dv;
        const char16_t* name;
    } cases[] = {
        {"iv50", "IV50", 0, u"Intel Indeo Video 5.0 Codec"},
        {"MP43", "MP43", 0, u"Microsoft MPEG-4 Video Codec V3"},
        {"divx", "DIVX", 0, u"DivX MPEG-4 Video Codec"},
        {"xvid", "XVID", 0, u"XVID Compressor"},
        {"DIB ", "\0\0\0\0", 0, u"Uncompressed"},
        {"abcd", "MJPG", 0, u"Microsoft Motion JPEG DIB Format"},
        {"dvsd", "dvsd", 2, u"DV Video Encoder -- type 2"},
        {"IAN ", "IAN ", 0, u"Intel RDX"},
        {"ab  ", "ab  ", 0, u"AB Compressor"},
    };
    for (const Case& c : cases) {
        WCHAR name[kNameChars];
        FormatVideoCodecName(fcc(c.handler), fcc(c.compression), c.dv, name);
        EXPECT_EQ(std::u16string(name), c.name) << c.handler;
    }
    WCHAR name[kNameChars];
    // A zero handler means uncompressed even though the compression code names a known codec, so
    // the fallback shown by abcd does not apply to zero.
    FormatVideoCodecName(0, fcc("MJPG"), 0, name);
    EXPECT_EQ(std::u16string(name), u"Uncompressed");
}

TEST_F(Sniff, MarkersInTheFirstKilobyte) {
    // Builds a buffer of 0x01 bytes and lays four-character marks over it. The default of 2048
    // bytes is twice the searched range, so a mark that crosses offset 1024 still fits the buffer
    // and only the search limit can hide it.
    auto at = [](std::initializer_list<std::pair<size_t, const char*>> marks, size_t size = 2048) {
        std::string s(size, '\x01');
        for (auto [off, text] : marks) std::memcpy(&s[off], text, 4);
        return s;
    };
    // A mark at 1020 fills bytes 1020 to 1023 and is found; at 1021 its last byte is number 1024
    // and it is missed. Letter case does not matter. The rdc column needs both marks: RDC- without
    // MJPG gives 0. The three-byte file is shorter than any mark.
    struct Case {
        std::string bytes;
        int rdc, mjpg, i420, lbyr, mjpgOrDmb1;
    } cases[] = {
        {at({{200, "mjpg"}, {900, "rdc-"}}), 1, 1, 0, 0, 1},
        {at({{200, "mjpg"}}), 0, 1, 0, 0, 1},
        {at({{900, "RDC-"}}), 0, 0, 0, 0, 0},
        {at({{1020, "MJPG"}}), 0, 1, 0, 0, 1},
        {at({{1021, "MJPG"}}), 0, 0, 0, 0, 0},
        {at({{10, "lByR"}}), 0, 0, 0, 1, 0},
        {at({{10, "LBYr"}}), 0, 0, 0, 1, 0},
        {at({{10, "i420"}}), 0, 0, 1, 0, 0},
        {at({{10, "dmB1"}}), 0, 0, 0, 0, 1},
        {at({{10, "RDC_"}}), 0, 0, 0, 0, 0},
        {std::string("MJP"), 0, 0, 0, 0, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        // The index is raised only after SCOPED_TRACE has taken it, so the trace and the file name
        // carry the same number.
        std::u16string path = writeFile("sniff" + std::to_string(i++) + ".avi", c.bytes);
        EXPECT_EQ(IsRdcMjpgAvi(path.c_str()), c.rdc);
        EXPECT_EQ(HasMjpgMarker(path.c_str()), c.mjpg);
        EXPECT_EQ(HasI420Marker(path.c_str()), c.i420);
        EXPECT_EQ(HasLbyrMarker(path.c_str()), c.lbyr);
        EXPECT_EQ(HasMjpgOrDmb1Marker(path.c_str()), c.mjpgOrDmb1);
    }
    EXPECT_EQ(HasMjpgMarker(u"M:\\missing.avi"), 0);
    EXPECT_EQ(HasLbyrMarker(nullptr), 0);
}

// Only the last path component counts: the dot in dir.x\file belongs to the folder, so the result
// is -1, as for no extension at all. Similar endings can differ in type: mp2 is 1 but mpa is 9.
TEST(SniffTypes, MediaTypeByExtension) {
    struct Case {
        const char16_t* path;
        int type;
    } cases[] = {
        {u"a.MpG", 9}, {u"a.mpg", 9},  {u"a.asf", 10},       {u"a.m4v", 14}, {u"noext", -1}, {u"a.WAV", 0},
        {u"a.mp2", 1}, {u"a.wma", 2},  {u"a.av", 8},         {u"a.3g2", 11}, {u"a.gif", 12}, {u"a.vob", 9},
        {u"a.mpa", 9}, {u"a.txt", -1}, {u"dir.x\\file", -1}, {u"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(DetectMediaType(c.path), c.type) << platform::base::toUtf8(c.path);
    EXPECT_EQ(DetectMediaType(nullptr), -1);
    EXPECT_EQ(IsVideoExtension(u"x.M2P"), 1);
    EXPECT_EQ(IsVideoExtension(u"x.mp3"), 0);
    EXPECT_EQ(IsWindowsMediaExtension(u"x.WmA"), 1);
    EXPECT_EQ(IsWindowsMediaExtension(u""), 0);
    EXPECT_EQ(IsMpegExtension(u"x.abs"), 1);
    EXPECT_EQ(IsMpegExtension(u"x.mp4"), 1);
    EXPECT_EQ(IsMpegExtension(u"x.avi"), 0);
}

TEST_F(MediaProbe, DirectXAndQuickTimeVersionsFromSystemFiles) {
    // Puts a dummy file into the sandbox's system folder with its version in a text file beside
    // it. Calls add up: a second call for the same name replaces the version, while files from
    // earlier steps stay, so the order of the steps below matters.
    auto install = [&](const std::string& file, const std::string& version) {
        const std::string path = sandbox_.c("Windows/system32/" + file);
        sandbox_.write(path, "x");
        sandbox_.write(path + ".version", "[Version]\nFileVersion=" + version + "\n");
    };
    int major = -1;
    // With none of the files installed the call still succeeds and reports 0, so callers must look
    // at the number and not only at the result.
    EXPECT_EQ(GetDirectXVersion(&major), 1);
    EXPECT_EQ(major, 0);
    install("ddraw.dll", "5.1.2600.0");  // version 5 rows: 5.1.2258.400 and up prove 8
    install("d3d8.dll", "5.1.2600.881");
    EXPECT_EQ(GetDirectXVersion(&major), 1);
    EXPECT_EQ(major, 8);
    install("ddraw.dll", "4.7.0.700");
    install("d3d8.dll", "4.8.1.880");  // one build short of its row
    EXPECT_EQ(GetDirectXVersion(&major), 1);
    EXPECT_EQ(major, 7);
    install("d3d9.dll", "1.0.0.0");  // any readable version
    EXPECT_EQ(GetDirectXVersion(&major), 1);
    EXPECT_EQ(major, 9);
    int minor = -1;
    EXPECT_EQ(GetQuickTimeVersion(&major, &minor), 0);
    install("QuickTime.qts", "6.3.0.1");
    EXPECT_EQ(GetQuickTimeVersion(&major, &minor), 1);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 3);
    uint64_t v = 0;
    EXPECT_EQ(GetFileVersion64(u"C:\\Windows\\system32\\d3d8.dll", &v), S_OK);
    EXPECT_EQ(v, MakeVersion64(4, 8, 1, 880));
    EXPECT_EQ(GetFileVersion64(u"C:\\Windows\\system32\\none.dll", &v), static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(GetFileVersion64(nullptr, &v), static_cast<HRESULT>(0x80070057));
}

// 640 x 480 is halved to fit 320 x 320. 100 x 50 already fits 200 x 200 and is not enlarged, only
// cut down to multiples of 8: 96 x 48. 1000 x 10 shrinks to a height of 1, which alignment to 16
// turns into 0 while the call still returns 1.
TEST(MediaProbeCaps, FitSizeAlignedAndRootPaths) {
    int w = 0, h = 0;
    EXPECT_EQ(FitSizeAligned(640, 480, 320, 320, 16, &w, &h), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(FitSizeAligned(100, 50, 200, 200, 8, &w, &h), 1);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(FitSizeAligned(1000, 10, 100, 100, 16, &w, &h), 1);
    EXPECT_EQ(h, 0);  // a side below the alignment
    EXPECT_EQ(FitSizeAligned(0, 10, 100, 100, 16, &w, &h), 0);
    // Each part has 16 bits with the major number on top, so comparing two packed values as plain
    // integers orders the versions.
    EXPECT_EQ(MakeVersion64(5, 1, 2600, 881),
              (uint64_t(5) << 48) | (uint64_t(1) << 32) | (2600u << 16) | 881u);
    WCHAR root[260];
    // For a network path the root includes the share as well as the server. The slash flag only
    // decides whether the closing backslash stays.
    struct Case {
        const char16_t* path;
        int slash;
        const char16_t* root;
    } cases[] = {{u"\\\\server\\share\\dir\\file.avi", 1, u"\\\\server\\share\\"},
                 {u"\\\\server\\share\\dir\\file.avi", 0, u"\\\\server\\share"},
                 {u"D:\\clips\\a.mpg", 1, u"D:\\"},
                 {u"D:\\clips\\a.mpg", 0, u"D:"}};
    for (const Case& c : cases) {
        ASSERT_EQ(GetRootPathName(c.path, root, 260, c.slash), 1);
        EXPECT_EQ(std::u16string(root), c.root);
    }
    EXPECT_EQ(GetRootPathName(u"", root, 260, 1), 0);
}

}  // namespace
}  // namespace medialib::test
