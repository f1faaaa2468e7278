// The skin compiler: checks name the file and line, pictures are drawn without artwork and load under the
// skin extension, and texts become a resource bundle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "glimfold_fixture.h"
#include "platform/glimfold/pix_platform.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/resource.h"

namespace platform::glimfold::test {
namespace {

// Every test may call this for each of its files: create_directories accepts a folder that is
// already there. The same name gives the same path within a process, so a test can write a file
// and hand its path to the compiler later.
std::string temp(const std::string& name) {
    // Tests run side by side in separate processes: one folder each.
    std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("kv_skinc_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Runs the compiler; its exit code, with what it wrote to stderr in `errors`.
int skinc(const std::string& args, std::string* errors = nullptr) {
    // One error file serves all runs of the process. The shell's 2> empties it each time, so
    // `errors` holds the latest run only, and runs must follow one another.
    std::string err = temp("stderr.txt");
    // The command goes through the shell. `args` is inserted as it stands, so callers put single
    // quotes around paths, colours and layer texts; an unquoted # could start a shell comment. The
    // ASAN_OPTIONS prefix holds for this one command and turns off leak checking, whose report
    // could otherwise change the exit code under test.
    int rc = std::system(
        (std::string("ASAN_OPTIONS=detect_leaks=0 '") + KV_SKINC + "' " + args + " 2>'" + err + "'").c_str());
    if (errors) {
        std::ifstream f(err);
        errors->assign(std::istreambuf_iterator<char>(f), {});
    }
    // std::system returns a wait status, not the exit code itself. An abnormal end becomes -1,
    // which matches none of the codes 0, 1 and 2 expected by the tests.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The exit codes are told apart here: 0 for accepted skins, 1 for a fault inside an input file,
// and 2 for arguments that cannot be used, such as none at all or a width of 0.
TEST(SkinCompilerTest, ChecksSkinsAndNamesTheFaultyLine) {
    std::string folder = sampleFolder();
    // The plug-in class of main.lui is not registered in the compiler: a plain element stands in.
    EXPECT_EQ(
        skinc("check '" + folder + "/main.lui' '" + folder + "/WaringMsg.lui' '" + folder + "/albums.lui'"),
        0);
    std::string bad = temp("bad.lui");
    std::ofstream(bad) << "<skin>\n  <button name='a'/>\n  <button width='wide'/>\n</skin>\n";
    std::string errors;
    EXPECT_EQ(skinc("check '" + bad + "'", &errors), 1);
    // The whole output is compared: the file appears without its folder, and nothing else may be
    // written to stderr.
    EXPECT_EQ(errors, "bad.lui:3: width=\"wide\": not a size of 0 to 16384\n");
    EXPECT_EQ(skinc("picture"), 2);
    EXPECT_EQ(skinc("picture out.lui 0 10 '#FFFFFF' x"), 2);
}

TEST(SkinCompilerTest, DrawsBmpAndLayeredPictures) {
    std::string bmp = temp("icon.lui"), psd = temp("popup.lui");
    ASSERT_EQ(skinc("picture '" + bmp + "' 32 24 '#205080' Mail '#FFFFFF'"), 0);
    ASSERT_EQ(
        skinc("layers '" + psd + "' 40 20 'rado~normal=#E4E8F0:Go' 'rado~push=#A0A8C0:Go' 'margin=#000000:'"),
        0);
    std::ifstream f(psd, std::ios::binary);
    char magic[4]{};
    f.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "8BPS");
    for (const std::string& file : {bmp, psd}) {
        SCOPED_TRACE(file);
        std::string error;
        // On success the caller owns the returned object and releases it below; on failure the
        // result is null and the text in `error` is shown.
        PixObj picture = loadSkinFile(file, error);
        ASSERT_TRUE(picture) << error;
        EXPECT_EQ(Pix0ClassOf(picture), kClassImage);
        Pix0Release(picture);
    }
}

// A layer is written name@x,y,width,height=colour:text. Of the refused ones at the end, the first
// reaches x 25 + 20 = 45 on a canvas 30 wide, the second has three numbers instead of four, and
// the third has a letter for a number.
TEST(SkinCompilerTest, PositionedLayersKeepTheirPlaceAndSize) {
    const std::string psd = temp("placed.lui");
    ASSERT_EQ(
        skinc("layers '" + psd + "' 30 20 'rado~normal@0,0,30,20=#E4E8F0:=' 'margin@4,5,20,8=#FF00FF:' " +
              "'icon~normal@21,6,9,7=#303A50:v'"),
        0);
    HGLOBAL image = qwikit::QkLoadPsdFileAsImage(win32::exposeLinuxPath(psd).c_str());
    ASSERT_TRUE(image);
    auto* info = static_cast<qwikit::QkImageInfo*>(win32::GlobalLock(image));
    // This must stop the test on a mismatch, since the loop below reads three layers by index.
    ASSERT_EQ(info->nLayers, 3);
    struct Want {
        const char* name;
        LONG x, y, width, height;
        uint32_t colour;  // of the layer's top-left pixel, 0x00RRGGBB
    } want[] = {{"rado~normal", 0, 0, 30, 20, 0xE4E8F0},
                {"margin", 4, 5, 20, 8, 0xFF00FF},
                {"icon~normal", 21, 6, 9, 7, 0x303A50}};
    for (int i = 0; i < 3; ++i) {
        const qwikit::QkLayerInfo* l = qwikit::QkImageLayer(info, i);
        EXPECT_STREQ(l->szName, want[i].name);
        EXPECT_EQ(l->x, want[i].x) << want[i].name;
        EXPECT_EQ(l->y, want[i].y) << want[i].name;
        EXPECT_EQ(l->width, want[i].width) << want[i].name;
        EXPECT_EQ(l->height, want[i].height) << want[i].name;
        const auto* dib = static_cast<const uint8_t*>(win32::GlobalLock(l->hImage));
        ASSERT_TRUE(dib);
        // Rows of 24-bit pixels are padded to a multiple of four bytes: width 30 needs 90 bytes
        // and takes 92, width 9 needs 27 and takes 28.
        const size_t stride = (static_cast<size_t>(l->width) * 3 + 3) & ~size_t{3};
        // The pixels follow a 40-byte header with no colour table. The top row is stored last, so
        // for the 30x20 layer it begins 19 * 92 = 1748 bytes into the pixels.
        const uint8_t* top = dib + 40 + (l->height - 1) * stride;  // bottom-up rows
        // Pixels are stored blue, green, red; 0xE4E8F0 lies in memory as F0 E8 E4 and is put back
        // together here.
        EXPECT_EQ(static_cast<uint32_t>(top[2] << 16 | top[1] << 8 | top[0]), want[i].colour) << want[i].name;
        win32::GlobalUnlock(l->hImage);
    }
    win32::GlobalUnlock(image);
    qwikit::QkImageDelete(image);
    // A layer outside the canvas, or a broken place, is refused.
    for (const char* bad : {"'m@25,5,20,8=#000000:'", "'m@1,2,3=#000000:'", "'m@a,0,1,1=#000000:'"})
        EXPECT_EQ(skinc("layers '" + temp("bad.lui") + "' 30 20 " + bad), 2) << bad;
}

TEST(SkinCompilerTest, TextsBecomeAResourceBundle) {
    std::string out = temp("texts.res");
    ASSERT_EQ(skinc("strings '" + out + "' '" + sampleFolder() + "/texts.txt'"), 0);
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
    win32::ResourceBundle bundle;
    ASSERT_TRUE(win32::ResourceBundle::parse(bytes, bundle));
    const auto* e = bundle.find(win32::kRtString, MAKEINTRESOURCEW(1001), 0x0409);
    ASSERT_TRUE(e);
    auto data = bundle.data(*e);
    // The entry's data is the bare UTF-16 text: a length prefix or a closing zero would make this
    // comparison fail. The size is in bytes, hence the division by 2.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2),
              u"Camera Studio");
    std::string bad = temp("bad_texts.txt");
    std::ofstream(bad) << "1001 Fine\nno number here\n";
    std::string errors;
    EXPECT_EQ(skinc("strings '" + out + "' '" + bad + "'", &errors), 1);
    EXPECT_NE(errors.find("bad_texts.txt:2: expected \"ID TEXT\""), std::string::npos) << errors;
}

TEST(SkinCompilerTest, BmpFilesBecomeBitmapResources) {
    std::string bmp = temp("mask.bmp"), out = temp("with_bitmaps.res");
    ASSERT_EQ(skinc("picture '" + bmp + "' 4 3 '#FFFFFF' x"), 0);
    ASSERT_EQ(skinc("strings '" + out + "' '" + sampleFolder() + "/texts.txt' '7=" + bmp + "'"), 0);
    std::ifstream f(out, std::ios::binary), b(bmp, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {}),
        file(std::istreambuf_iterator<char>(b), {});
    win32::ResourceBundle bundle;
    ASSERT_TRUE(win32::ResourceBundle::parse(bytes, bundle));
    const auto* e = bundle.find(win32::kRtBitmap, MAKEINTRESOURCEW(7), 0x0409);
    ASSERT_TRUE(e);
    auto data = bundle.data(*e);
    // Guards the begin() + 14 below, which would run past the end of a shorter file.
    ASSERT_GT(file.size(), 14u);
    // A bitmap resource is the BMP file without its 14-byte file header, so everything after that
    // header must match byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()),
              std::vector<uint8_t>(file.begin() + 14, file.end()));
    EXPECT_TRUE(bundle.find(win32::kRtString, MAKEINTRESOURCEW(1001), 0x0409));
    std::string errors;
    EXPECT_EQ(
        skinc("strings '" + out + "' '" + sampleFolder() + "/texts.txt' '8=" + sampleFolder() + "/texts.txt'",
              &errors),
        1);
    EXPECT_NE(errors.find("not a BMP file"), std::string::npos) << errors;
    EXPECT_EQ(skinc("strings '" + out + "' '" + sampleFolder() + "/texts.txt' 'x=" + bmp + "'", &errors), 1);
}

}  // namespace
}  // namespace platform::glimfold::test

namespace platform::glimfold::test {
namespace {

TEST(PixPlatformTest, WorkDirectoryCutAtItsLastBackslashGivesTheProgramFolder) {
    char16_t path[260];
    int n = pixGetWorkDirectory(0, path);
    ASSERT_GT(n, 0);
    EXPECT_EQ(path[n - 1], u'\\');
    *pixStrRChar(path, u'\\') = 0;
    pixStrCat(path, u"\\UI\\capturetable.lui");
    std::u16string full(pixStrToCStr(path));
    EXPECT_EQ(full.substr(full.size() - 20), u"\\UI\\capturetable.lui");
    EXPECT_EQ(full.find(u"\\\\"), std::u16string::npos);
    char16_t none[] = u"abc";
    EXPECT_EQ(pixStrRChar(none, u'\\'), nullptr);
}

}  // namespace
}  // namespace platform::glimfold::test
