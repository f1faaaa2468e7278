// kvslides effect and effects as a user runs them: the cross-fade of two photographs against ffmpeg's
// fade at the same progress, a whole run, the blit list, the catalogue listing, seeded and clocked runs
// with a contact sheet, the mask wipe's mask file and the exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace {

using kv::testing::ShellStatus;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class KvslidesEffect : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_NEED(ShellStatus("test -x /usr/bin/convert && /usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0)
            << "imagemagick and python3-pil";
        // Two photographs: the built-in rose, and the same photograph mirrored and recoloured.
        ASSERT_EQ(ShellStatus("/usr/bin/convert rose: -resize 160x120! " + dir_ / "a.png"), 0);
        ASSERT_EQ(
            ShellStatus("/usr/bin/convert rose: -flop -modulate 90,60,20 -resize 160x120! " + dir_ / "b.png"),
            0);
    }
    int kvslides(const std::string& arguments) const {
        return ShellStatus(std::string(KVSLIDES) + " " + arguments + " >" + dir_ / "stdout.txt" + " 2>" +
                           dir_ / "stderr.txt");
    }
    // The largest difference of any colour byte between two pictures of one size (-1: unreadable).
    int maxDifference(const std::string& x, const std::string& y) const {
        const std::string out = dir_ / "diff.txt";
        ShellStatus(
            "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageChops; "
            "a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB'); "
            "open(sys.argv[3], 'w').write(str(max(v for band in ImageChops.difference(a, b).getextrema() "
            "for v in band) if a.size == b.size else -1))\" " +
            x + " " + y + " " + out);
        const std::string s = slurp(out);
        return s.empty() ? -1 : std::stoi(s);
    }
    kv::testing::TempFolder dir_{"kvslides-effect"};
};

TEST_F(KvslidesEffect, FadeAtHalfTimeMatchesFfmpegsFade) {
    KV_NEED(ShellStatus("command -v ffmpeg >/dev/null") == 0) << "ffmpeg";
    for (const char* depth : {"24", "32"}) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(kvslides("effect TSTFade --total 2000 --elapsed 1000 --depth " + std::string(depth) + " " +
                           dir_ / "a.png" + " " + dir_ / "b.png" + " " + dir_ / "half.png"),
                  0)
            << slurp(dir_ / "stderr.txt");
        // Ten frames a second, a one-second fade from 0.5 s: frame 10 is at half the fade.
        ASSERT_EQ(ShellStatus("ffmpeg -v error -y -loop 1 -framerate 10 -t 2 -i " + dir_ / "a.png" +
                              " -loop 1 -framerate 10 -t 2 -i " + dir_ / "b.png" +
                              " -filter_complex \"[0][1]xfade=transition=fade:duration=1:offset=0.5,"
                              "select=eq(n\\,10)\" -frames:v 1 " +
                              dir_ / "ffmpeg.png"),
                  0);
        const int d = maxDifference(dir_ / "half.png", dir_ / "ffmpeg.png");
        EXPECT_GE(d, 0);
        EXPECT_LE(d, 2);
    }
    // Both ends are the pictures themselves.
    ASSERT_EQ(kvslides("effect TSTFade --total 10 --steps 3 " + dir_ / "run" + " " + dir_ / "a.png" + " " +
                       dir_ / "b.png"),
              0);
    EXPECT_EQ(maxDifference(dir_ / "run0000.png", dir_ / "a.png"), 0);
    EXPECT_EQ(maxDifference(dir_ / "run0002.png", dir_ / "b.png"), 0);
}

TEST_F(KvslidesEffect, ListsTheCatalogueAndTheBlits) {
    ASSERT_EQ(kvslides("effects"), 0);
    const std::string list = slurp(dir_ / "stdout.txt");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 119);
    EXPECT_NE(list.find(" 18 \"TSTFade\""), std::string::npos);
    EXPECT_NE(list.find("\"TSTChain3D\"           transition built modes 1=emLeft"), std::string::npos);
    EXPECT_EQ(list.find(" pending "), std::string::npos) << "every catalogued effect is built";
    EXPECT_NE(list.find("118 \"PCPanCrop\""), std::string::npos);
    // A fresh output is made and filled (one colour fill of the whole frame); the fade itself blits nothing.
    ASSERT_EQ(kvslides("effect TSTFade --total 4 --elapsed 1 --size 40x30 --fill 0x102030 --blits " +
                       dir_ / "blits.txt " + dir_ / "a.png " + dir_ / "b.png " + dir_ / "o.png"),
              0);
    EXPECT_EQ(
        slurp(dir_ / "blits.txt"),
        "step 0 elapsed 1 total 4\noutput (0,0,40,30) <- - (0,0,0,0) flags 0x1000400 fill 0x302010 hr 0x0\n");
}

TEST_F(KvslidesEffect, SeedClockEverySheetAndMask) {
    const std::string a = dir_ / "a.png", b = dir_ / "b.png";
    auto run = [&](const std::string& effect, const std::string& options, const std::string& prefix) {
        return kvslides("effect " + effect + " --total 2400 --every 400 " + dir_ / prefix + " " + options +
                        " " + a + (effect.rfind("FT", 0) == 0 ? "" : " " + b));
    };
    // The same seed gives the same frames, another seed others; a sheet holds the seven frames.
    ASSERT_EQ(run("FTNoise", "--intensity 50 --seed 7 --sheet " + dir_ / "sheet.png", "x"), 0);
    ASSERT_EQ(run("FTNoise", "--intensity 50 --seed 7", "y"), 0);
    ASSERT_EQ(run("FTNoise", "--intensity 50 --seed 8", "z"), 0);
    EXPECT_EQ(maxDifference(dir_ / "x0003.png", dir_ / "y0003.png"), 0);
    EXPECT_GT(maxDifference(dir_ / "x0003.png", dir_ / "z0003.png"), 0);
    EXPECT_EQ(ShellStatus("test -f " + dir_ / "x0006.png" + " && test ! -f " + dir_ / "x0007.png"), 0);
    ASSERT_EQ(
        ShellStatus("/usr/bin/identify -format %wx%h " + dir_ / "sheet.png" + " > " + dir_ / "size.txt"), 0);
    EXPECT_EQ(slurp(dir_ / "size.txt"), "1120x120");
    // The splash transition reseeds from the clock: a fixed clock repeats, another time does not.
    ASSERT_EQ(run("TSTSplash", "--clock 5000", "s"), 0);
    ASSERT_EQ(run("TSTSplash", "--clock 5000", "t"), 0);
    ASSERT_EQ(run("TSTSplash", "--clock 6000", "u"), 0);
    EXPECT_EQ(maxDifference(dir_ / "s0002.png", dir_ / "t0002.png"), 0);
    EXPECT_GT(maxDifference(dir_ / "s0002.png", dir_ / "u0002.png"), 0);
    // The mask wipe needs its mask; at the end it shows the second picture.
    ASSERT_EQ(ShellStatus("/usr/bin/convert -size 160x120 radial-gradient: " + dir_ / "mask.jpg"), 0);
    EXPECT_EQ(kvslides("effect TSTAlphaArtist --total 10 --elapsed 5 " + a + " " + b + " " + dir_ / "m.png"),
              1);
    ASSERT_EQ(kvslides("effect TSTAlphaArtist --mask " + dir_ / "mask.jpg" + " --total 10 --elapsed 10 " + a +
                       " " + b + " " + dir_ / "m.png"),
              0);
    EXPECT_EQ(maxDifference(dir_ / "m.png", b), 0);
}

TEST_F(KvslidesEffect, ExitStatuses) {
    const std::string a = dir_ / "a.png", b = dir_ / "b.png", o = dir_ / "o.png";
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"effect", 2},
        {"effect TSTNoSuch --total 1 --elapsed 0 " + a + " " + b + " " + o, 2},
        {"effect \"TSTPush \" --total 1 --elapsed 0 " + a + " " + b + " " + o, 2},
        {"effect TSTFade --elapsed 0 " + a + " " + b + " " + o, 2},  // no total
        {"effect TSTFade --total 9 --elapsed 0 " + a + " " + o, 2},  // one picture
        {"effect TSTFade --total 9 --elapsed 0 --intensity 3 " + a + " " + b + " " + o, 2},
        {"effect FTBlur --total 9 --elapsed 0 --mode 1 " + a + " " + o, 2},
        {"effect TSTFade --total 9 --elapsed 0 --depth 16 " + a + " " + b + " " + o, 2},
        {"effect PCPanCrop --total 9 --elapsed 0 " + a + " " + o, 2},  // no block
        {"effect TSTFade --total 9 --elapsed 0 " + a + " " + dir_ / "missing.png " + o, 1},
        {"effect TSTChain3D --mode emLeft --total 9 --elapsed 3 " + a + " " + b + " " + o, 0},
        {"effect FTBlur --total 9 --steps 2 p --every 3 q " + a, 2},
        {"effect FTBlur --total 9 --elapsed 0 --mask m.png " + a + " " + o, 2},
        {"effect FTBlur --total 9 --every 0 p " + a, 2},
        {"effect TSTFade --total 0 --elapsed 5 " + a + " " + b + " " + o, 0},
        {"effect TSTFade --total 9 --elapsed 99 " + a + " " + b + " " + o, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kvslides(c.arguments), c.status) << c.arguments;
}

}  // namespace
