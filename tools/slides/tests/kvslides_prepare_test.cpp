// kvslides prepare and still on photographs: the reduced JPEG decode against the whole decode (crop,
// rotation, pan/crop frames) and the still picture against ImageMagick's crop and Mitchell resize, as
// PSNR; a blank frame's colour; clear failures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/process.h"

namespace {

namespace fs = std::filesystem;

using kv::testing::ReadFile;
using kv::testing::ShellStatus;

// A photograph of scikit-image's enlarged to 6000 x 4000 by ImageMagick, shared by the suite.
class KvslidesPrepare : public ::testing::Test {
  protected:
    // Makes the pictures once for the whole suite. The steps are chained with &&, so ready becomes
    // true only if each one succeeds, and every test checks it before using the files. The "!" in
    // -resize 6000x4000! makes ImageMagick ignore the aspect ratio, so the crop numbers in the
    // tests can rely on exactly 6000 x 4000 pixels.
    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "kvslides-prepare-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        ready = ShellStatus("cd " + dir.string() +
                            " && /usr/bin/python3 -c \"import skimage.data, skimage.io; "
                            "skimage.io.imsave('a.png', skimage.data.astronaut()); "
                            "skimage.io.imsave('c.png', skimage.data.chelsea())\" 2>/dev/null"
                            " && convert a.png -resize 6000x4000! -quality 92 big.jpg"
                            " && convert c.png -resize 6000x4000! -quality 92 cat.jpg"
                            " && convert c.png -colorspace Gray grey.jpg && cp c.png c2.png"
                            " && convert c.png BMP3:c.bmp") == 0;
    }
    static void TearDownTestSuite() {
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the suite.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string path(const std::string& name) { return (dir / name).string(); }
    // Runs kvslides inside the suite's folder, so file names in the arguments can be relative.
    // Each run overwrites out.txt and err.txt, so a test has to read them before the next run.
    int run(const std::string& arguments) {
        return ShellStatus("cd " + dir.string() + " && " + KVSLIDES + " " + arguments + " >" +
                           path("out.txt") + " 2>" + path("err.txt"));
    }
    // A project of the pictures with the clip's angle, crop and pan/crop set in its file.
    void project(const std::string& name, const std::string& pictures, const std::string& makeOptions,
                 int angle, const std::string& crop) {
        ASSERT_EQ(run("make " + name + " " + makeOptions + " " + pictures), 0) << ReadFile(path("err.txt"));
        std::string xml = ReadFile(path(name));
        const auto replace = [&](const std::string& from, const std::string& to) {
            const size_t at = xml.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            // Replaces the first match only; the projects made here hold one picture each.
            xml.replace(at, from.size(), to);
        };
        replace("<Angle>0</Angle>", "<Angle>" + std::to_string(angle) + "</Angle>");
        if (!crop.empty())
            replace("<CropRect><Left>0</Left><Right>0</Right><Top>0</Top><Bottom>0</Bottom>", crop);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the next kvslides run reads it.
        std::ofstream(path(name), std::ios::binary) << xml;
    }
    // ImageMagick's compare prints the metric on stderr, hence the 2> redirection. Its exit status
    // is ignored because it is also non-zero when the pictures merely differ. If compare prints an
    // error message instead of a number, atof gives 0, which is below every threshold used here.
    double psnr(const std::string& a, const std::string& b) {
        const std::string out = path("psnr.txt");
        ShellStatus("compare -metric PSNR " + path(a) + " " + path(b) + " null: 2>" + out);
        return std::atof(ReadFile(out).c_str());
    }
    static inline fs::path dir;
    static inline bool ready = false;
};

TEST_F(KvslidesPrepare, ReducedDecodeMatchesTheWholeDecode) {
    if (!ready) GTEST_SKIP() << "scikit-image or ImageMagick missing";
    // The clip is turned as well as cropped, and the pan/crop moves between two 3000 x 2000
    // rectangles while its angle goes from 0 to 70, so the begin and end frames differ in both
    // place and rotation.
    project("pan.xml", "big.jpg", "--pancrop 600,400,3600,2400:2400,1600,5400,3600:0:70", 7,
            "<CropRect><Left>200</Left><Right>5800</Right><Top>100</Top><Bottom>3900</Bottom>");
    project("plain.xml", "cat.jpg", "", 7,
            "<CropRect><Left>300</Left><Right>5500</Right><Top>200</Top><Bottom>3800</Bottom>");
    // One wide and one 4:3 play size, so the pictures are reduced by different factors and fitted
    // to different shapes.
    for (const std::string play : {"1280x720", "640x480"}) {
        SCOPED_TRACE(play);
        ASSERT_EQ(run("prepare pan.xml 0 --play " + play + " s.png --begin sb.png --end se.png"), 0)
            << ReadFile(path("err.txt"));
        // The same command with --full-decode gives the reference frames; everything else has to
        // stay equal, or the comparison would measure more than the decode.
        ASSERT_EQ(
            run("prepare pan.xml 0 --play " + play + " --full-decode f.png --begin fb.png --end fe.png"), 0);
        // 38 dB allows a mean squared error of 255 * 255 / 10^3.8, about 10.3, which is an RMS
        // difference of some 3.2 levels out of 255.
        EXPECT_GE(psnr("sb.png", "fb.png"), 38.0);
        EXPECT_GE(psnr("se.png", "fe.png"), 38.0);
        // The clip without pan/crop is compared through its single picture, here at 32 bits. s.png
        // and f.png are overwritten for each play size.
        ASSERT_EQ(run("prepare plain.xml 0 --play " + play + " --depth 32 s.png"), 0);
        ASSERT_EQ(run("prepare plain.xml 0 --play " + play + " --depth 32 --full-decode f.png"), 0);
        EXPECT_GE(psnr("s.png", "f.png"), 38.0);
    }
}

TEST_F(KvslidesPrepare, GreyJpegPngAndBmpPrepare) {
    if (!ready) GTEST_SKIP() << "scikit-image or ImageMagick missing";
    for (const std::string picture : {"grey.jpg", "c2.png", "c.bmp"}) {
        SCOPED_TRACE(picture);
        // Each pass writes one.xml anew, so the angle and crop replacements always start from a
        // fresh file.
        project("one.xml", picture, "", 0, "");
        ASSERT_EQ(run("prepare one.xml 0 --play 320x240 one.png"), 0) << ReadFile(path("err.txt"));
        EXPECT_NE(ReadFile(path("out.txt")).find("clip 0: 320x240"), std::string::npos)
            << ReadFile(path("out.txt"));
    }
}

TEST_F(KvslidesPrepare, StillAgainstImageMagick) {
    if (!ready) GTEST_SKIP() << "scikit-image or ImageMagick missing";
    // The crop is 4800 x 3600, which is 4:3 like the 640 x 480 still. Both sides shrink by 7.5, so
    // no black bars enter the comparison.
    project("still.xml", "big.jpg", "", 0,
            "<CropRect><Left>600</Left><Right>5400</Right><Top>300</Top><Bottom>3900</Bottom>");
    ASSERT_EQ(run("still still.xml 0 640x480 still.png"), 0) << ReadFile(path("err.txt"));
    ASSERT_EQ(
        ShellStatus("cd " + dir.string() +
                    " && convert big.jpg -crop 4800x3600+600+300 +repage -filter Mitchell -resize 640x480 "
                    "-background black -gravity center -extent 640x480 ref.png"),
        0);
    // The limit is lower than for the decode test because two separate resize implementations are
    // compared: 35 dB is a mean squared error of about 20.6.
    EXPECT_GE(psnr("still.png", "ref.png"), 35.0);
}

TEST_F(KvslidesPrepare, BlankFramesMissingClipsAndBadArguments) {
    if (!ready) GTEST_SKIP() << "scikit-image or ImageMagick missing";
    project("blank.xml", "big.jpg", "", 0, "");
    std::string xml = ReadFile(path("blank.xml"));
    // 19 and 20 are the lengths of the searched texts. If a text were absent, find would give npos
    // and replace would throw, failing the test instead of leaving the file unchanged.
    xml.replace(xml.find("<IsBlankFrame>false"), 19, "<IsBlankFrame>true");
    xml.replace(xml.find("<BlankFrameClolor>0<"), 20, "<BlankFrameClolor>3368601<");  // 0x336699
    std::ofstream(path("blank.xml"), std::ios::binary) << xml;
    ASSERT_EQ(run("still blank.xml 0 64x48 blank.png"), 0) << ReadFile(path("err.txt"));
    ASSERT_EQ(
        ShellStatus("cd " + dir.string() + " && convert blank.png -format '%[pixel:p{10,10}]' info: >px.txt"),
        0);
    // The colour is stored with red in the low byte: 0x336699 has 0x99 = 153 as red, 0x66 = 102 as
    // green and 0x33 = 51 as blue.
    EXPECT_NE(ReadFile(path("px.txt")).find("(153,102,51)"), std::string::npos) << ReadFile(path("px.txt"));
    // The picture does not exist, yet the project is made; the failure has to come from prepare
    // and still, with status 1.
    project("gone.xml", "nothing-here.jpg", "", 0, "");
    EXPECT_EQ(run("prepare gone.xml 0 --play 64x48 x.png"), 1);
    EXPECT_NE(ReadFile(path("err.txt")).find("garbage box"), std::string::npos);
    EXPECT_EQ(run("still gone.xml 0 64x48 x.png"), 1);
    // Status 2 is for bad arguments: no --play, a size without its height, a negative clip number.
    EXPECT_EQ(run("prepare gone.xml 0 x.png"), 2);
    EXPECT_EQ(run("still gone.xml 0 64 x.png"), 2);
    EXPECT_EQ(run("still gone.xml -1 64x48 x.png"), 2);
}

}  // namespace
