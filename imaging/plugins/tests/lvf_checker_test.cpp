// Files the plug-in writes, parsed by a checker of its own in Python (struct and Pillow): header,
// table, chunk alignment and words, name blocks, and every nested image carved out and decoded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lvf_test_util.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

using namespace lvf_test;

namespace {

// Prints one line per image: what it is, its storage kind, its size and a checksum of its pixels as
// Pillow decodes them (grey values, or red, green, blue per pixel), or "bad ..." on the first fault.
const char* kChecker = R"(
import io, struct, sys, zlib
from PIL import Image
b = open(sys.argv[1], "rb").read()
def bad(why):
    print("bad", why); sys.exit(0)
if b[:4] != b"VLFX": bad("magic")
ver, w, h, bpp, dx, dy, count, r32, comp, r40, r44 = struct.unpack_from("<11i", b, 4)
print("header", ver, w, h, bpp, dx, dy, count, r32, r40, r44)
ends = sorted(set([comp] + [o for i in range(count) for o in struct.unpack_from("<12i", b, 48 + 48 * i)[7:9]]) - {0}) + [len(b)]
def image(off, what):
    if off % 4: bad(what + " alignment")
    size, kind, z1, z2 = struct.unpack_from("<4i", b, off)
    if size != 16 or kind not in (1, 2) or z1 or z2: bad(what + " chunk")
    end = min(e for e in ends if e > off)
    im = Image.open(io.BytesIO(b[off + 16:end]))
    if (kind == 1) != (im.format == "BMP"): bad(what + " storage kind")
    im = im.convert("L") if im.mode in ("L", "P") else im.convert("RGB")
    print(what, kind, im.size[0], im.size[1], im.mode, zlib.crc32(im.tobytes()))
for i in range(count):
    size, z, name, flags, x, y, op, pix, mask, kind, z40, z44 = struct.unpack_from("<12i", b, 48 + 48 * i)
    if size != 48 or z or kind or z40 or z44 or flags & ~2: bad("record %d" % i)
    label = ""
    if name:
        n, z = struct.unpack_from("<2i", b, name)
        if z or n < 1 or n > 256 or b[name + 8 + n - 1] != 0: bad("name block %d" % i)
        label = b[name + 8:name + 8 + n - 1].decode("utf-8")
    print("record", i, flags, x, y, op, len(label), label[:8])
    image(pix, "pixels%d" % i)
    if mask: image(mask, "mask%d" % i)
if comp: image(comp, "flat")
)";

// Works bit by bit without a table and returns decimal text, the form in which the Python script
// prints its checksums.
std::string Crc(const std::vector<uint8_t>& bytes) {
    // zlib's CRC-32, so the checker's and ours agree on what the pixels are.
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t v : bytes) {
        c ^= v;
        // 0u - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return std::to_string(c ^ 0xFFFFFFFFu);
}

// Puts the planes into the byte order of Pillow's RGB data: red, green, blue for each pixel. The
// planes must be equally long, as the first one sets the count.
std::vector<uint8_t> Interleave(const std::vector<std::vector<uint8_t>>& planes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < planes[0].size(); ++i)
        for (const auto& p : planes) out.push_back(p[i]);
    return out;
}

TEST(LvfCheckerTest, AnIndependentReaderAgreesWithEveryByte) {
    KV_NEED(kv::testing::HavePythonModule("PIL")) << "Pillow decodes the nested images";
    ASSERT_GE(pfio::pixIOLoadPlugsEx(0), 1);
    kv::testing::TempFolder dir("lvf-check");
    FILE* f = std::fopen((dir / "check.py").c_str(), "wb");
    std::fputs(kChecker, f);
    std::fclose(f);

    Picture pic;
    pic.width = 13;
    pic.height = 7;
    // Quality 100 selects the lossless storage, so the decoded pixels can be compared by exact
    // checksum; JPEG would change them.
    pic.quality = 100;
    pic.dpi = 72;
    for (int i = 0; i < 2; ++i) {
        Layer l{};
        l.left = 2 * i;
        l.top = i;
        l.width = 5 + i;
        l.height = 3;
        l.opacity = i ? 128 : 255;
        l.name = i ? u"\u00e9t\u00e9" : u"base";
        for (int p = 0; p < 3; ++p) {
            std::vector<uint8_t> v(static_cast<size_t>(l.width * 3));
            // The 50 * p term makes the planes differ, so swapped channels change the checksum.
            // Values wrap at 256: in the second layer k = 17, p = 2 gives 288, stored as 32.
            for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint8_t>(k * 11 + p * 50 + i);
            l.planes.push_back(v);
        }
        // The first layer gets no mask, so both the made-up mask and one supplied by the host are
        // covered.
        if (i) l.mask = std::vector<uint8_t>(static_cast<size_t>(l.width * 3), 99);
        pic.layers.push_back(l);
    }
    // 91 is 13 * 7, the whole picture; the three planes are flat at 0, 70 and 140.
    for (int p = 0; p < 3; ++p) pic.flat.push_back(std::vector<uint8_t>(91, static_cast<uint8_t>(p * 70)));
    VecStream s;
    ASSERT_EQ(Write(pic, s.get()), 0);
    f = std::fopen((dir / "a.lvf").c_str(), "wb");
    std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
    std::fclose(f);

    int status = 1;
    // Error output is merged in, so a Python traceback shows up in the message. A "bad" line ends
    // with status 0 and is caught by the text comparison instead.
    const std::string out = kv::testing::RunShell(
        "/usr/bin/python3 " + dir / "check.py" + " " + dir / "a.lvf" + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    // Version 3, 13 by 7 at 24 bits, 72 dpi as 2835 dots per metre, two layers, and three words
    // expected to be zero.
    std::string want = "header 3 13 7 24 2835 2835 2 0 0 0\n";
    for (size_t i = 0; i < 2; ++i) {
        const Layer& l = pic.layers[i];
        // The file's y runs from the bottom edge: 7 - 0 - 3 = 4 for the first layer and 7 - 1 - 3
        // = 3 for the second.
        const int y = 7 - l.top - l.height;
        // Flag 2 marks the layer visible, opacity 128 of 255 is stored as 50 percent, and the name
        // length is in decoded characters, not bytes.
        want += "record " + std::to_string(i) + " 2 " + std::to_string(l.left) + " " + std::to_string(y) +
                " " + (i ? "50" : "100") + (i ? " 3 \u00e9t\u00e9\n" : " 4 base\n");
        want += "pixels" + std::to_string(i) + " 1 " + std::to_string(l.width) + " 3 RGB " +
                Crc(Interleave(l.planes)) + "\n";
        // A layer written without a mask is still expected to have one in the file, filled with
        // 255.
        const std::vector<uint8_t> mask =
            l.mask.empty() ? std::vector<uint8_t>(l.planes[0].size(), 255) : l.mask;
        want += "mask" + std::to_string(i) + " 1 " + std::to_string(l.width) + " 3 L " + Crc(mask) + "\n";
    }
    want += "flat 1 13 7 RGB " + Crc(Interleave(pic.flat)) + "\n";
    EXPECT_EQ(out, want);
}

}  // namespace
