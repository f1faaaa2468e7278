// The MPEG save back end: the writers' records, the library's engine settings, rotation and the DV line
// shift, and files of every writer read back with ffprobe and ffmpeg.
#include "medialib/save/mpeg_save.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "medialib/library_state.h"
#include "medialib/platform_caps.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/maker_filters.h"
#include "platform/dshow/pack_padding.h"
#include "push_save.h"

namespace medialib::test {
namespace {

namespace dshow = platform::dshow;

// Copies the four bytes instead of casting the pointer, so any offset may be read whatever its
// alignment. The value is taken in the host's byte order.
int32_t at(const uint8_t* b, size_t offset) {
    int32_t v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

// Builds a type 9 record with sound as long as the pictures and quality 50. The length is cut to
// whole milliseconds: the default 10 frames last 400 ms at 25 a second and 333 ms at 29.97. The
// rate must not be 0, since it divides.
tagSAVEASSTRUCT mpegRecord(const std::u16string& path, int sub, int w, int h, double rate, int frames = 10) {
    tagSAVEASSTRUCT r = saveRecord(path, 9, static_cast<DWORD>(frames * 1000 / rate), 0, rate,
                                   static_cast<WORD>(w), static_cast<WORD>(h));
    r.dwAudioLength = r.dwVideoLength;
    r.wSubType = static_cast<WORD>(sub);
    r.wQuality = 50;
    return r;
}

// The engine settings and the DV and rotation flags sit in one library state shared by all tests,
// so they are cleared before each test. MpegEngineBitRate and MpegEngineExtra are not among them;
// a test that relies on these sets them itself.
class MpegSave : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        dshow::resetCatalogue();
        dshow::resetMakerFilters();
        LibraryState& s = libraryState();
        s.MpegEngineUse = 0;
        s.MpegEngineParamExSet = 0;
        s.DvSourceFlag = 0;
        s.RotateOutputFlag = 0;
    }
    void TearDown() override {
        libraryState().RotateOutputFlag = 0;
        libraryState().DvSourceFlag = 0;
        dshow::resetMakerFilters();
        SaveTest::TearDown();
    }
};

// Reads the classic record by byte offset, then checks the small helpers that turn rates and sub
// types into codes. The settings function is called directly, so no file is written here.
TEST_F(MpegSave, ClassicRecordValues) {
    tagSAVEASSTRUCT r = mpegRecord(u"C:\\a.mpg", 0, 352, 240, 25.0);
    auto c = MpegClassicSettings(r);
    EXPECT_EQ(at(c.data(), 16), 940'000);
    EXPECT_EQ(at(c.data(), 20), 8);
    // The frame rate code, 3 for 25 pictures a second, as in the table of rates below.
    EXPECT_EQ(at(c.data(), 12), 3);
    EXPECT_EQ(at(c.data(), 8), 1);
    EXPECT_EQ(at(c.data(), 32), 12);  // 240 rows, a multiple of 120
    EXPECT_EQ(at(c.data(), 36), 1);
    EXPECT_EQ(at(c.data(), 72), 1'856'000);
    EXPECT_EQ(at(c.data(), 76), 940'000);
    EXPECT_EQ(at(c.data(), 88), 999'999'999);
    EXPECT_EQ(at(c.data(), 124), 352);
    EXPECT_EQ(at(c.data(), 128), 240);
    float thirty;
    std::memcpy(&thirty, c.data() + 156, 4);
    EXPECT_EQ(thirty, 30.0f);
    EXPECT_EQ(at(c.data(), 172), 5);
    // Quality moves the bit rate for sub type 0: 50 gave 940,000 and 1024 gives 540,000, with the
    // value at byte 20 going from 8 to 0.
    r.wQuality = 1024;
    EXPECT_EQ(at(MpegClassicSettings(r).data(), 16), 540'000);
    EXPECT_EQ(at(MpegClassicSettings(r).data(), 20), 0);
    // Sub type 2 has a fixed bit rate: quality 1, 50 and 999 must all leave 1,150,000.
    for (WORD q : {WORD{1}, WORD{50}, WORD{999}}) {
        r.wSubType = 2;
        r.wQuality = q;
        EXPECT_EQ(at(MpegClassicSettings(r).data(), 16), 1'150'000) << q;
    }
    // Sub type 3 with q = 999: the variable mode's values.
    r.wSubType = 3;
    r.wQuality = 999;
    c = MpegClassicSettings(r);
    EXPECT_EQ(at(c.data(), 64), 0);
    EXPECT_EQ(at(c.data(), 68), 3);  // scale 15
    EXPECT_EQ(at(c.data(), 80), 6'000'000);
    EXPECT_EQ(at(c.data(), 84), 2'500'000);

    // The codes are MPEG's own frame rate codes. The edges matter: 29.97 and 29.99 share code 4
    // while 30.0 gets 5, and 29.96 already drops to 3, the code of 25. A rate below the lowest
    // one, such as 15, falls back to 4.
    struct Rate {
        double fps;
        int code;
    } rates[] = {{30.0, 5}, {29.97, 4}, {29.99, 4}, {25.0, 3}, {29.96, 3}, {24.0, 2}, {23.976, 1}, {15.0, 4}};
    for (const Rate& c2 : rates) EXPECT_EQ(MpegFrameRateCode(c2.fps), c2.code) << c2.fps;
    // 128,000 gives 8, the MPEG-1 Layer II index of 128 kbit/s. The other two give 10, which
    // stands for 192 kbit/s in that table; 28,000 lies below its lowest rate and still gets 10.
    EXPECT_EQ(MpegAudioIndex(176'400), 10);
    EXPECT_EQ(MpegAudioIndex(128'000), 8);
    EXPECT_EQ(MpegAudioIndex(28'000), 10);
    // Classic and extended sub types share kinds, for example 0 with 11 and 3 with 16. Kind 0 is
    // also what numbers without a kind of their own get, such as 10 and 22, so it does not settle
    // the codec: sub type 22 is written as mpeg1video in FilesOfEveryWriter.
    struct Kind {
        int sub, kind;
    } kinds[] = {{0, 1}, {11, 1}, {1, 0}, {13, 0}, {2, 2},  {12, 2},
                 {3, 3}, {16, 3}, {4, 4}, {15, 4}, {10, 0}, {22, 0}};
    for (const Kind& k : kinds) EXPECT_EQ(MpegKind(k.sub), k.kind) << k.sub;
}

// Unsupported sub types must be refused with -1 before any file is left behind. The second half
// shows that the file type is weighed along with the sub type: 25 goes to the classic writer under
// type 4 but to the multiplexer under type 9.
TEST_F(MpegSave, RefusedSubTypesAndWriterClasses) {
    for (int sub : {6, 9, 17, 19, 30, 45}) {
        tagSAVEASSTRUCT r = mpegRecord(onC("n.mpg"), sub, 320, 240, 25.0);
        EXPECT_EQ(pushSave(r), -1) << sub;
    }
    EXPECT_TRUE(filesOnC().empty());
    tagSAVEASSTRUCT r{};
    r.wFileType = 4;
    r.wSubType = 25;
    EXPECT_EQ(MpegWriterFor(r), MpegWriterClass::Classic);
    r.wFileType = 9;
    EXPECT_EQ(MpegWriterFor(r), MpegWriterClass::Multiplexer);
    r.wSubType = 13;
    EXPECT_EQ(MpegWriterFor(r), MpegWriterClass::Extended);
}

// The records the writers took, byte for byte, and a waiting engine record used once by an extended
// writer only.
TEST_F(MpegSave, WritersTakeTheRecordsAndTheEngineRecordIsUsedOnce) {
    tagSAVEASSTRUCT r = mpegRecord(onC("c.mpg"), 0, 160, 120, 25.0, 3);
    ASSERT_EQ(pushSave(r), 1);
    std::vector<uint8_t> classic = dshow::makerFilterRecord(dshow::CLSID_MpegWriterClassic);
    // Three blocks lie one after the other: the 220 bytes of MpegClassicSettings, 71 integers in
    // 284 bytes, and three more integers from byte 504 on.
    ASSERT_EQ(classic.size(), 220u + 284u + 12u);
    const auto want = MpegClassicSettings(r);
    EXPECT_EQ(std::memcmp(classic.data(), want.data(), 220), 0);
    // Seven of the 71 integers are 1, at indexes 22 to 25 and 27 to 29; index 22, for example,
    // sits at byte 220 + 88 = 308. Index 26 breaks the run and must stay 0.
    for (int i = 0; i < 71; ++i)
        EXPECT_EQ(at(classic.data(), 220 + size_t(i) * 4), (i >= 22 && i <= 29 && i != 26) ? 1 : 0) << i;
    EXPECT_EQ(at(classic.data(), 504), 0);
    EXPECT_EQ(at(classic.data(), 508), 1000);
    EXPECT_EQ(at(classic.data(), 512), 0);

    MPEGENGINEPARAM p{};
    p.dwSize = sizeof p;
    // Twelve different values, 7000 to 7011, so that two swapped fields show up in the comparison
    // below.
    for (int i = 0; i < 12; ++i) {
        const int32_t v = 7000 + i;
        std::memcpy(p.data + i * 4, &v, 4);
    }
    KtrSetEngineParamEX(p);
    // A classic save in between leaves the record waiting.
    ASSERT_EQ(pushSave(mpegRecord(onC("d.mpg"), 0, 160, 120, 25.0, 3)), 1);
    EXPECT_EQ(libraryState().MpegEngineParamExSet, 1);
    // Where each engine value lands in the extended record: value 0 goes to byte 132, value 1 to
    // byte 48, value 7 to byte 40. The targets are not in rising order, so a plain block copy
    // would fail.
    constexpr size_t kOrder[12] = {132, 48, 136, 140, 92, 60, 96, 40, 160, 144, 148, 152};
    tagSAVEASSTRUCT e = mpegRecord(onC("e.mpg"), 11, 160, 120, 25.0, 3);
    ASSERT_EQ(pushSave(e), 1);
    std::vector<uint8_t> ext = dshow::makerFilterRecord(dshow::CLSID_MpegWriterExtended);
    ASSERT_EQ(ext.size(), dshow::kMpegExtendedSettingsSize);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(at(ext.data(), kOrder[i]), 7000 + i) << kOrder[i];
    // Taking the record clears the mark, which is what makes it good for one save only.
    EXPECT_EQ(libraryState().MpegEngineParamExSet, 0);
    // The next save: the library's own values.
    ASSERT_EQ(pushSave(e), 1);
    ext = dshow::makerFilterRecord(dshow::CLSID_MpegWriterExtended);
    const auto c = MpegClassicSettings(e);
    // Without a waiting record the same bytes are filled from the classic settings: 48 takes the
    // bit rate from byte 16 and 132 the value from byte 64.
    EXPECT_EQ(at(ext.data(), 48), at(c.data(), 16));
    EXPECT_EQ(at(ext.data(), 132), at(c.data(), 64));
    // The audio index 10 matches the 192 kbit/s that FilesOfEveryWriter finds in the files of the
    // extended writer.
    EXPECT_EQ(at(ext.data(), 148), 10);
    EXPECT_EQ(at(ext.data(), 152), 44100);
    EXPECT_EQ(at(ext.data(), 40), 1);
    EXPECT_EQ(at(ext.data(), 24), 0);
    EXPECT_EQ(at(ext.data(), 16), 12);  // 25 frames a second
    EXPECT_EQ(at(ext.data(), 96), 1);   // the writer's own
    EXPECT_EQ(at(ext.data(), 160), 1);
}

TEST_F(MpegSave, ExtendedRecordRules) {
    // Every byte starts as 0xAB, so a field the function leaves alone can be told from one it
    // writes as 0.
    std::vector<uint8_t> ext(dshow::kMpegExtendedSettingsSize, 0xAB);
    tagSAVEASSTRUCT r = mpegRecord(u"C:\\x.mpg", 14, 720, 576, 29.97);
    LibraryState& s = libraryState();
    // With the engine in use its own bit rate must win, although the DV flag is set at the same
    // time. The DV rate shows only in the second call, once the engine settings are cleared.
    s.MpegEngineUse = 1;
    s.MpegEngineBitRate = 3'300'000;
    s.MpegEngineExtra = 2;
    s.DvSourceFlag = 1;
    s.RotateOutputFlag = 1;
    ApplyMpegExtendedSettings(r, &ext);
    EXPECT_EQ(at(ext.data(), 0), int32_t(0xABABABAB));  // left as the writer gave it
    EXPECT_EQ(at(ext.data(), 16), 15);
    EXPECT_EQ(at(ext.data(), 24), 4);
    EXPECT_EQ(at(ext.data(), 48), 3'300'000);
    EXPECT_EQ(at(ext.data(), 96), 0);
    EXPECT_EQ(at(ext.data(), 132), 2);
    EXPECT_EQ(at(ext.data(), 140), 6'400'000);
    EXPECT_EQ(at(ext.data(), 44), 4);
    // The rotation flag puts the tag itself into the record, at byte 180; RotateTagInTheFirstPack
    // looks for it in the written file.
    EXPECT_EQ(std::memcmp(ext.data() + 180, "ROTATE", 6), 0);
    s.MpegEngineBitRate = 0;
    s.MpegEngineUse = 0;
    ApplyMpegExtendedSettings(r, &ext);
    EXPECT_EQ(at(ext.data(), 48), 5'000'000);  // a DV source without an engine bit rate
}

// One save and what ffprobe must report for it. Rows with an empty codec have no pictures, so
// their size and rate are not compared with anything.
struct MpegCase {
    int type, sub, w, h;
    double rate;
    const char* codec;  // "" : sound only
    int audioKbps;
};

// Every writer at the export's sizes and rates: format, codec, size, rate, pictures, sound, PSNR.
TEST_F(MpegSave, FilesOfEveryWriter) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    const MpegCase cases[] = {
        {9, 0, 320, 240, 25.0, "mpeg1video", 56},
        {9, 1, 320, 240, 29.97, "mpeg2video", 56},
        {9, 2, 352, 288, 25.0, "mpeg1video", 224},
        {9, 3, 720, 576, 25.0, "mpeg2video", 160},
        {9, 4, 480, 576, 25.0, "mpeg2video", 56},
        {9, 5, 720, 480, 29.97, "mpeg2video", 160},
        {9, 11, 320, 240, 25.0, "mpeg1video", 192},
        {9, 12, 352, 240, 29.97, "mpeg1video", 192},
        {9, 13, 320, 240, 25.0, "mpeg2video", 192},
        {9, 14, 720, 576, 25.0, "mpeg2video", 192},
        {9, 15, 480, 480, 29.97, "mpeg2video", 192},
        {9, 16, 720, 480, 29.97, "mpeg2video", 192},
        {9, 22, 352, 288, 25.0, "mpeg1video", 224},
        {9, 23, 480, 576, 25.0, "mpeg2video", 224},
        {9, 24, 720, 576, 25.0, "mpeg2video", 224},
        {9, 27, 352, 240, 29.97, "mpeg1video", 224},
        {9, 28, 640, 480, 29.97, "mpeg2video", 224},
        {9, 29, 720, 480, 29.97, "mpeg2video", 224},
        {4, 0, 320, 240, 25.0, "", 56},
        {13, 1, 0, 0, 0, "", 56},
    };
    for (const MpegCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " sub " + std::to_string(c.sub));
        const std::string name = "m" + std::to_string(&c - cases) + ".mpg";
        // Sound-only rows have rate 0, which would divide by zero in mpegRecord, so 25 stands in
        // for it.
        tagSAVEASSTRUCT r = mpegRecord(onC(name), c.sub, c.w, c.h, c.rate > 0 ? c.rate : 25.0);
        r.wFileType = static_cast<WORD>(c.type);
        // Cleared only after mpegRecord has copied the video length into the sound length, so 400
        // ms of sound remain to be written.
        if (!*c.codec) r.dwVideoLength = 0;
        Pushed pushed;
        ASSERT_EQ(pushSave(r, &pushed), 1);
        const std::string path = linuxC(name);
        // Compared whole: even the files with sound only must be MPEG program streams and not bare
        // audio.
        EXPECT_EQ(probeValue(ffprobeEntries(path, "format=format_name"), "format_name"), "mpeg");
        const std::string a = probeStream(path, "a", "stream=codec_name,sample_rate,channels,bit_rate");
        EXPECT_EQ(probeValue(a, "codec_name"), "mp2");
        EXPECT_EQ(probeValue(a, "sample_rate"), "44100");
        EXPECT_EQ(probeValue(a, "channels"), "2");
        EXPECT_EQ(probeValue(a, "bit_rate"), std::to_string(c.audioKbps * 1000));
        const std::string v =
            probeStream(path, "v", "stream=codec_name,width,height,r_frame_rate,nb_read_packets");
        // No video stream may exist, and the picture checks below would have nothing to read, so
        // the row ends here.
        if (!*c.codec) {
            EXPECT_EQ(v, "");
            continue;
        }
        EXPECT_EQ(probeValue(v, "codec_name"), c.codec);
        EXPECT_EQ(probeValue(v, "width"), std::to_string(c.w));
        EXPECT_EQ(probeValue(v, "height"), std::to_string(c.h));
        EXPECT_EQ(probeValue(v, "r_frame_rate"), c.rate == 25.0 ? "25/1" : "30000/1001");
        EXPECT_EQ(probeValue(v, "nb_read_packets"), std::to_string(pushed.videoCalls));
        const auto frames = referenceFrames(path, c.w, c.h);
        ASSERT_EQ(frames.size(), pushed.pictures.size());
        EXPECT_GE(psnr(frames.front().bgr, pushed.pictures.front()), 30.0);
        EXPECT_GE(psnr(frames.back().bgr, pushed.pictures.back()), 30.0);
        // Duration: the pictures' within one frame.
        const double seconds = double(frames.back().time - frames.front().time) / 1e7 + 1.0 / c.rate;
        EXPECT_NEAR(seconds, pushed.videoCalls / c.rate, 1.0 / c.rate);
    }
}

// 991 with 90: the file is turned and its pictures are the pushed ones turned; with 0 nothing turns.
TEST_F(MpegSave, RotationTurnsSizeAndPictures) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // Both sides are multiples of 16, MPEG's macroblock size, so the picture fills whole blocks
    // before and after the turn. They differ, so swapped sides are noticed.
    constexpr int kW = 160, kH = 96;
    tagSAVEASSTRUCT r = mpegRecord(onC("r0.mpg"), 11, kW, kH, 25.0, 4);
    r.dwParam1 = 991;
    ASSERT_EQ(pushSave(r), 1);
    std::string v = probeStream(linuxC("r0.mpg"), "v", "stream=width,height");
    EXPECT_EQ(probeValue(v, "width"), "160");
    r = mpegRecord(onC("r90.mpg"), 11, kW, kH, 25.0, 4);
    r.dwParam1 = 991;
    r.dwParam2 = 90;
    Pushed pushed;
    // The pictures are still pushed as 160 by 96; the turn happens inside the save, and only the
    // file is 96 by 160.
    ASSERT_EQ(pushSave(r, &pushed, kW, kH), 1);
    v = probeStream(linuxC("r90.mpg"), "v", "stream=width,height");
    EXPECT_EQ(probeValue(v, "width"), "96");
    EXPECT_EQ(probeValue(v, "height"), "160");
    const auto frames = referenceFrames(linuxC("r90.mpg"), kH, kW);
    ASSERT_FALSE(frames.empty());
    // numpy's rot90: out[i][j] = in[j][W - 1 - i].
    const std::vector<uint8_t>& in = pushed.pictures.front();
    std::vector<uint8_t> turned(in.size());
    // A quarter turn to the left, three bytes a pixel. The output has 160 rows of 96 pixels, and
    // its first pixel comes from column 159 of the first input row, so the top right corner moves
    // to the top left.
    for (int i = 0; i < kW; ++i)
        for (int j = 0; j < kH; ++j)
            std::memcpy(&turned[(size_t(i) * kH + j) * 3], &in[(size_t(j) * kW + (kW - 1 - i)) * 3], 3);
    EXPECT_GE(psnr(frames.front().bgr, turned), 30.0);
    // An angle that turns nothing leaves size and pictures.
    r = mpegRecord(onC("r45.mpg"), 11, kW, kH, 25.0, 4);
    r.dwParam1 = 991;
    r.dwParam2 = 45;
    ASSERT_EQ(pushSave(r), 1);
    v = probeStream(linuxC("r45.mpg"), "v", "stream=width,nb_read_packets");
    EXPECT_EQ(probeValue(v, "width"), "160");
    EXPECT_EQ(probeValue(v, "nb_read_packets"), "4");
}

// Each row moves up by one, and the last row is then filled with what was the last but one: rows 1
// 2 3 4 5 become 2 3 4 5 4. With two rows there is no such source left, and the last row keeps its
// own content.
TEST_F(MpegSave, DvPictureMovesUpOneRow) {
    struct Case {
        int rows;
        std::vector<uint8_t> want;  // first byte of each row after the shift
    } cases[] = {{2, {2, 2}}, {3, {2, 3, 2}}, {5, {2, 3, 4, 5, 4}}};
    for (const Case& c : cases) {
        auto* s = CreateSurface(4, c.rows, 24, 1);
        ASSERT_NE(s, nullptr);
        platform::ddraw::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr);
        // Row y is filled with y + 1 over its 12 bytes, four pixels of 24 bits. Rows are stepped
        // by lPitch, since a surface may pad them.
        for (int y = 0; y < c.rows; ++y)
            std::memset(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, y + 1, 12);
        s->Unlock(nullptr);
        ShiftDvPicture(s);
        // The address from the first lock ended with Unlock, so the surface is locked again to
        // read the result. The byte compared is the last of the 12, which shows that the row moved
        // over its full width.
        s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr);
        for (int y = 0; y < c.rows; ++y)
            EXPECT_EQ(static_cast<uint8_t*>(d.lpSurface)[y * d.lPitch + 11], c.want[size_t(y)])
                << c.rows << " " << y;
        s->Unlock(nullptr);
        s->Release();
    }
}

TEST_F(MpegSave, RotateTagInTheFirstPack) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // The flag is read from the shared state during the save, so it is set for the first file and
    // taken back before the second, which must carry no tag.
    libraryState().RotateOutputFlag = 1;
    ASSERT_EQ(pushSave(mpegRecord(onC("t.mpg"), 11, 160, 96, 25.0, 3)), 1);
    libraryState().RotateOutputFlag = 0;
    ASSERT_EQ(pushSave(mpegRecord(onC("u.mpg"), 11, 160, 96, 25.0, 3)), 1);
    EXPECT_EQ(HasRotateTag(onC("t.mpg").c_str()), 1);
    EXPECT_EQ(HasRotateTag(onC("u.mpg").c_str()), 0);
    EXPECT_EQ(HasRotateTag(onC("none.mpg").c_str()), 0);
    // Players skip the padding: the file reads as any other.
    const std::string v = probeStream(linuxC("t.mpg"), "v", "stream=codec_name,nb_read_packets");
    EXPECT_EQ(probeValue(v, "codec_name"), "mpeg1video");
    EXPECT_EQ(probeValue(v, "nb_read_packets"), "3");
    // Any file: the tag starting within the first 51,200 bytes counts, at any place there.
    struct Case {
        size_t at;
        int want;
    };
    // The limit applies to where the tag starts, not where it ends: at 51,199 it runs on past the
    // limit and still counts, while at 51,200 it does not. The 100 spare bytes keep the tag whole
    // in each file.
    for (const Case c : {Case{0, 1}, Case{1000, 1}, Case{51199, 1}, Case{51200, 0}, Case{60000, 0}}) {
        std::string bytes(c.at + 100, 'x');
        bytes.replace(c.at, 6, "ROTATE");
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before
        // HasRotateTag opens the file.
        std::ofstream(linuxC("r.bin"), std::ios::binary) << bytes;
        EXPECT_EQ(HasRotateTag(onC("r.bin").c_str()), c.want) << c.at;
    }
    std::ofstream(linuxC("r.bin"), std::ios::binary) << std::string(51199, 'x') << "ROTAT";  // cut at the end
    EXPECT_EQ(HasRotateTag(onC("r.bin").c_str()), 0);
    EXPECT_EQ(HasRotateTag((u"C:\\" + std::u16string(260, u'a')).c_str()), 0);  // a path beyond 256
    EXPECT_EQ(HasRotateTag(u""), 0);
    // Packets cut short or not a pack.
    const uint8_t pack[] = {0, 0, 1, 0xBA, 0x21, 0, 1,   0,   1,   0x80, 0,   1,
                            0, 0, 1, 0xBE, 0,    6, 'R', 'O', 'T', 'A',  'T', 'E'};
    EXPECT_TRUE(dshow::FirstPackPaddingHolds(pack, sizeof pack, "ROTATE"));
    // One byte less leaves only ROTAT of the tag, which must not count, nor may the read run past
    // the given size. The next check starts one byte late, so the data no longer begins as a pack.
    EXPECT_FALSE(dshow::FirstPackPaddingHolds(pack, sizeof pack - 1, "ROTATE"));
    EXPECT_FALSE(dshow::FirstPackPaddingHolds(pack + 1, sizeof pack - 1, "ROTATE"));
}

// A full disk: the save into a 64 KiB file system ends with 0 and leaves no file (in a user and mount
// namespace of its own, as the AVI save's test does).
TEST_F(MpegSave, AFullDiskFailsTheEnd) {
    // The child's half of the test. An empty variable counts as unset, so only the command below
    // leads here.
    if (const char* child = std::getenv("KV_FULL_DISK_CHILD"); child && *child) {
        const std::string dir = linuxC("full");
        std::filesystem::create_directories(dir);
        ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        // Twenty pictures of 720 by 576 must outgrow the 64 KiB. The result is 0 and not -1: the
        // record is accepted, and the save fails while writing.
        EXPECT_EQ(pushSave(mpegRecord(onC("full\\x.mpg"), 3, 720, 576, 25.0, 20)), 0);
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        // Unmounted before the fixture's TearDown runs, so that it meets a plain directory again.
        umount(dir.c_str());
        return;
    }
    // A trial run first: where the system forbids user namespaces, the test is skipped instead of
    // failing.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The child's output is thrown away, so a failure shows here only as a status other than 0. To
    // see the cause, run the same command by hand without the redirection.
    const int rc = std::system(("KV_FULL_DISK_CHILD=1 unshare -rm '" + self +
                                "' --gtest_filter=MpegSave.AFullDiskFailsTheEnd >/dev/null 2>&1")
                                   .c_str());
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace medialib::test
