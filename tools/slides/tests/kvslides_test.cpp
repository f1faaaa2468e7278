// kvslides picture as a user runs it: every step in one command, the outputs read back by Pillow, and
// the exit statuses of bad arguments and unreadable files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/process.h"

namespace {

namespace fs = std::filesystem;

using kv::testing::ShellStatus;

// Runs kvslides picture on a small generated gradient and judges it by its exit status and by the
// files it writes. Each test gets a fresh folder with in.png and a half-transparent over.png.
// kvslides() runs the command, and pillow() reads one pixel back through Python, independently of
// the program under test. The tests cover the order of the steps, a foreign library lying beside
// the module, and the exit statuses.
class KvslidesPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "kvslides-XXXXXX").string();
        dir_ = ::mkdtemp(templ.data());
        // Skipping in SetUp keeps the test body from running; TearDown still removes the folder.
        if (ShellStatus("test -x /usr/bin/convert && /usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
            GTEST_SKIP() << "missing: imagemagick or python3-pil";
        ASSERT_EQ(ShellStatus("/usr/bin/convert -size 64x48 gradient:red-blue " + path("in.png")), 0);
        // An overlay: opaque white left half, transparent right half.
        ASSERT_EQ(
            ShellStatus(
                "/usr/bin/convert -size 8x4 xc:white \\( -size 4x4 xc:white -size 4x4 xc:none +append \\) "
                "-delete 0 " +
                path("over.png")),
            0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // There is no cd here, so callers pass full paths made with path(). Only stderr is redirected.
    int kvslides(const std::string& arguments) const {
        return ShellStatus(std::string(KVSLIDES) + " picture " + arguments + " 2>" + path("stderr.txt"));
    }
    // "WxH mode r,g,b" of pixel (x, y) as Pillow reads the file.
    std::string pillow(const std::string& file, int x, int y) const {
        // Python writes its answer to a file, since ShellStatus hands back only the exit status.
        const std::string out = path("pillow.txt");
        ShellStatus(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "p = im.convert('RGB').getpixel((int(sys.argv[2]), int(sys.argv[3]))); "
            "open(sys.argv[4], 'w').write('%dx%d %s %d,%d,%d' % (im.size + (im.mode,) + p))\" " +
            file + " " + std::to_string(x) + " " + std::to_string(y) + " " + out);
        std::ifstream in(out);
        std::string s;
        std::getline(in, s);
        return s;
    }
    fs::path dir_;
};

TEST_F(KvslidesPicture, RunsEveryStepInOrderAndWritesPngOrBmp) {
    // The steps run in the order given, so the size of the result comes from --resize-surface
    // 60x80, the last step that changes it, and the overlay is laid on that surface unscaled at
    // its corner.
    ASSERT_EQ(kvslides(path("in.png") + " " + path("out.png") +
                       " --crop 2,2,62,46 --adjust 10,5,-999 --rotate 90 --resize 30x40 --depth 32"
                       " --resize-surface 60x80 --overlay " +
                       path("over.png") + "@0,0"),
              0);
    // The 15 characters cover the size, the mode, a red of 255 and the first digit of green, which
    // leaves room for small rounding differences in the other channels.
    EXPECT_EQ(pillow(path("out.png"), 0, 0).substr(0, 15), "60x80 RGB 255,2");  // white, under the overlay
    // The depth changes first here, and the rotation then fails even at 0 degrees. The next
    // command has the same two kinds of step the other way round and succeeds.
    ASSERT_EQ(kvslides(path("in.png") + " " + path("out.bmp") + " --depth 16 --rotate 0"),
              1);  // 16 bits do not rotate
    ASSERT_EQ(kvslides(path("in.png") + " " + path("out.bmp") + " --rotate 180 --depth 16"), 0);
    // Half a turn keeps the picture at 64x48, and Pillow reads the 16-bit BMP as RGB.
    EXPECT_EQ(pillow(path("out.bmp"), 0, 0).substr(0, 9), "64x48 RGB");
    ASSERT_EQ(kvslides(path("in.png") + " " + path("tone.bmp") + " --adjust 0,0,0"), 0);
    // (63, 47) is the last pixel of the 64x48 picture.
    EXPECT_EQ(pillow(path("tone.bmp"), 63, 47).substr(0, 9), "64x48 RGB");
}

TEST_F(KvslidesPicture, TheMediaLibrarysSpectrelBesideSlidoraIsNotBound) {
    // A copy of Slidora.so with the media library's Spectrel.so beside it, found first through the
    // library path: bound, that Spectrel would take the DIB handle for its own frame record.
    const fs::path folder = dir_ / "with-spectrel";
    fs::create_directories(folder);
    fs::copy_file(KV_SLIDORA_MODULE, folder / "Slidora.so");
    fs::copy_file(KV_SPECTREL_MODULE, folder / "Spectrel.so");
    // Both runs use the same steps, so the Spectrel.so beside the module is the one thing that
    // could make the outputs differ.
    const std::string steps = " --rotate 30 --depth 32 --resize 50x40";
    ASSERT_EQ(kvslides(path("in.png") + " " + path("plain.bmp") + steps), 0);
    // The variable is set for this one command only; the plain run above did not have it.
    ASSERT_EQ(ShellStatus("LD_LIBRARY_PATH=" + folder.string() + " " + std::string(KVSLIDES) + " picture " +
                          path("in.png") + " " + path("beside.bmp") + steps),
              0);
    std::ifstream a(path("plain.bmp"), std::ios::binary), b(path("beside.bmp"), std::ios::binary);
    const std::string plain((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string beside((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    // Two files that could not be read would both give empty strings and compare equal, so the
    // plain one has to hold something.
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(plain, beside);
}

TEST_F(KvslidesPicture, ExitStatuses) {
    // Status 2 means the command line itself is wrong, such as a missing value, an unknown option
    // or an overlay without a position. Status 1 means a file or a step failed: the crop at
    // 100,100 lies wholly outside the 64x48 picture. A resize to 0x0 is accepted and ends with 0.
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"", 2},
        {path("in.png"), 2},
        {path("in.png") + " " + path("o.png") + " --bogus 1", 2},
        {path("in.png") + " " + path("o.png") + " --resize 10", 2},
        {path("in.png") + " " + path("o.png") + " --depth 8", 2},
        {path("in.png") + " " + path("o.png") + " --overlay nofile", 2},
        {path("in.png") + " " + path("o.png") + " --rotate", 2},
        {path("missing.png") + " " + path("o.png"), 1},
        {path("in.png") + " " + path("o.png") + " --overlay " + path("missing.png") + "@1,1", 1},
        {path("in.png") + " " + path("nofolder/o.png"), 1},
        {path("in.png") + " " + path("o.png") + " --crop 100,100,200,200", 1},
        {path("in.png") + " " + path("o.png") + " --resize 0x0", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kvslides(c.arguments), c.status) << c.arguments;
}

}  // namespace
