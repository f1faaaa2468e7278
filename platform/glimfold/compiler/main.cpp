// glimfold_skinc: checks skin files, draws flat ".lui" pictures with text (BMP, or a layered PSD with one
// layer per state), and builds resource bundles of texts.
//
//   check FILE...                                    every file loads, or FILE:LINE: reason
//   picture OUT.lui WIDTH HEIGHT #RRGGBB TEXT [#RRGGBB]   BMP: flat colour, centred text
//   layers OUT.lui WIDTH HEIGHT NAME[@X,Y,W,H]=#RRGGBB:TEXT...
//                                                    PSD: one such picture per layer, canvas-sized or
//                                                    W x H at X, Y
//   strings OUT.res TEXTS.txt [ID=FILE.bmp...]       lines "ID TEXT" as English strings; BMP files as
//                                                    bitmap resources (packed DIBs)
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "platform/win32/resource.h"

using namespace platform;

namespace {

// Runs one of four commands chosen by the first argument: checking skins, drawing a flat picture,
// writing a layered one, or bundling texts and bitmaps. Pictures leave draw as 0x00RRGGBB pixels,
// top row first, and go to writeBmp, or through a Layer to writePsd, which encodes the channels
// itself. main checks sizes and places first, and the index arithmetic of the writers relies on
// that. Output is built in memory before it is stored. The exit code is 0 for success, 1 for a
// failed file and 2 for wrong usage.
bool number(const std::string& s, int lo, int hi, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole string must be used up, so "12x" fails although it starts with a number; an empty
    // string or a leading plus fails too.
    return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

// Accepts just # and six hexadecimal digits: "#1A2B3C" gives 0x1A2B3C. from_chars alone would stop
// at a bad digit and still report success, hence the check of where it ended.
bool colour(const std::string& s, uint32_t& out) {
    if (s.size() != 7 || s[0] != '#') return false;
    auto [p, ec] = std::from_chars(s.data() + 1, s.data() + 7, out, 16);
    return ec == std::errc() && p == s.data() + 7;
}

// Big-endian, as PSD files are.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}
// High half first: 0x01020304 is stored as the bytes 1, 2, 3, 4.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// Writes beside the target and then renames, so a failed write leaves an existing target as it
// was. The inner block closes the stream, and so flushes it, before the rename.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// A flat picture with centred text: top-down rows of 0x00RRGGBB.
std::vector<uint32_t> draw(int w, int h, uint32_t bg, const std::string& text, uint32_t fg) {
    gdi::BITMAPINFO info{};
    // The negative height makes the rows run top-down, so pixel x, y is at y * w + x. At 32 bits
    // per pixel the rows need no padding.
    info.bmiHeader = {sizeof(gdi::BITMAPINFOHEADER), w, -h, 1, 32, gdi::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = gdi::CreateCompatibleDC(nullptr);
    HBITMAP bmp = gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = gdi::SelectObject(dc, bmp);
    RECT r{0, 0, w, h};
    // The channels are passed one by one because a COLORREF keeps red in its low byte, the reverse
    // of the order used here.
    HBRUSH b = gdi::CreateSolidBrush(RGB((bg >> 16) & 0xFF, (bg >> 8) & 0xFF, bg & 0xFF));
    gdi::FillRect(dc, &r, b);
    gdi::DeleteObject(b);
    // The letters take two thirds of the picture's height, held between 8 and 24: h 30 gives 20, h
    // 9 gives 8 and h 60 gives 24. The minus sign asks for character height, not cell height.
    HFONT f = gdi::CreateFontW(-std::max(8, std::min(h * 2 / 3, 24)), 0, 0, 0, gdi::FW_BOLD, 0, 0, 0,
                               gdi::DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    HGDIOBJ oldFont = gdi::SelectObject(dc, f);
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::SetTextColor(dc, RGB((fg >> 16) & 0xFF, (fg >> 8) & 0xFF, fg & 0xFF));
    std::u16string t = base::toUtf16(text);
    gdi::DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r,
                   gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    // The old font goes back first, because a GDI object must not be deleted while it is selected.
    // The bitmap below is handled the same way.
    gdi::SelectObject(dc, oldFont);
    gdi::DeleteObject(f);
    const auto* px = static_cast<const uint32_t*>(bits);
    // Copied out because the memory belongs to the bitmap and goes away with it. The mask then
    // clears the unused top byte.
    std::vector<uint32_t> out(px, px + static_cast<size_t>(w) * h);
    for (uint32_t& p : out) p &= 0xFFFFFF;
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(bmp);
    gdi::DeleteDC(dc);
    return out;
}

// A BMP through the picture library.
int writeBmp(const std::string& out, int w, int h, const std::vector<uint32_t>& px) {
    HGLOBAL dib = qwikit::QkDibNew(w, h, 24, 0, 0);
    if (!dib) return 1;
    auto* bytes = static_cast<uint8_t*>(win32::GlobalLock(dib));
    // Rows are padded to a multiple of four bytes: w 5 needs 15 bytes and gets 16.
    size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    uint8_t* rows = bytes + sizeof(gdi::BITMAPINFOHEADER);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = px[static_cast<size_t>(y) * w + x];
            // Rows are stored bottom-up with blue first, so picture row 0 lands in stored row h -
            // 1.
            uint8_t* d = rows + (h - 1 - y) * stride + x * 3;
            d[0] = c & 0xFF, d[1] = (c >> 8) & 0xFF, d[2] = (c >> 16) & 0xFF;
        }
    win32::GlobalUnlock(dib);
    std::u16string path = win32::exposeLinuxPath(out);
    BOOL ok = qwikit::QkSaveFile(dib, path.c_str(), qwikit::QK_FILE_BMP, 0);
    win32::GlobalFree(dib);
    if (!ok) {
        std::cerr << out << ": cannot be written\n";
        return 1;
    }
    return 0;
}

// One picture of the PSD. pixels holds width * height values, top row first, and the place lies
// inside the canvas, which main makes sure of.
struct Layer {
    std::string name;
    int x, y, width, height;  // place on the canvas
    std::vector<uint32_t> pixels;
};

// One channel of a layer, run-length coded as picture tools write them (compression 1, the rows' byte
// counts, then each row as PackBits: runs of equal bytes and literal stretches of at most 128).
std::vector<uint8_t> packChannel(const Layer& l, int shift) {
    std::vector<uint8_t> counts, rows;
    for (int y = 0; y < l.height; ++y) {
        std::vector<uint8_t> line;
        for (int x = 0; x < l.width; ++x)
            line.push_back((l.pixels[static_cast<size_t>(y) * l.width + x] >> shift) & 0xFF);
        const size_t before = rows.size();
        for (size_t i = 0; i < line.size();) {
            size_t run = 1;
            while (i + run < line.size() && run < 128 && line[i + run] == line[i]) ++run;
            if (run >= 2) {
                rows.push_back(static_cast<uint8_t>(257 - run));
                rows.push_back(line[i]);
                i += run;
                continue;
            }
            // A literal stretch ends before the next two equal bytes, so that they can start a
            // run. Its length is stored less one.
            size_t lit = 1;
            while (i + lit < line.size() && lit < 128 &&
                   !(i + lit + 1 < line.size() && line[i + lit] == line[i + lit + 1]))
                ++lit;
            rows.push_back(static_cast<uint8_t>(lit - 1));
            rows.insert(rows.end(), line.begin() + static_cast<ptrdiff_t>(i),
                        line.begin() + static_cast<ptrdiff_t>(i + lit));
            i += lit;
        }
        // Channels of an even length: a reader may step over a pad byte after an odd one (128 is PackBits'
        // no-op, so the last row takes it).
        if (y == l.height - 1 && (2 + counts.size() + 2 + rows.size()) % 2) rows.push_back(128);
        // Taken after the pad byte, so that the stored row length includes it. Even 4096 literal
        // bytes pack to 4096 + 32, well within 16 bits.
        put16(counts, static_cast<uint32_t>(rows.size() - before));
    }
    std::vector<uint8_t> out;
    put16(out, 1);
    out.insert(out.end(), counts.begin(), counts.end());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// A layered PSD (8-bit RGB, run-length coded channels): one layer per picture at its place; the merged
// image is the first layer on a white canvas.
int writePsd(const std::string& out, int w, int h, const std::vector<Layer>& layers) {
    // layers must not be empty, since the merged image is made from the first; main asks for at
    // least one.
    std::vector<uint8_t> f{'8', 'B', 'P', 'S'};
    put16(f, 1);
    f.resize(f.size() + 6, 0);
    put16(f, 3);
    put32(f, static_cast<uint32_t>(h));
    put32(f, static_cast<uint32_t>(w));
    put16(f, 8);
    put16(f, 3);
    put32(f, 0);  // colour mode data
    put32(f, 0);  // image resources
    uint32_t plane = static_cast<uint32_t>(w) * h;
    // The layer section is built apart from f because the file states its length ahead of its
    // content.
    std::vector<uint8_t> info;
    put16(info, static_cast<uint32_t>(layers.size()));
    for (const Layer& l : layers) {
        // Edges go in the order top, left, bottom, right, the far ones exclusive: a 30 x 40 layer
        // at 10, 20 gives 20, 10, 60, 40.
        put32(info, static_cast<uint32_t>(l.y));
        put32(info, static_cast<uint32_t>(l.x));
        put32(info, static_cast<uint32_t>(l.y + l.height));
        put32(info, static_cast<uint32_t>(l.x + l.width));
        put16(info, 3);
        for (uint32_t c = 0; c < 3; ++c) {
            put16(info, c);
            // Packed here just for its length, as the records of all layers come before the
            // channel data. The loop that appends the data must keep the same order and shifts, or
            // lengths and data would disagree.
            put32(info, static_cast<uint32_t>(packChannel(l, 16 - 8 * static_cast<int>(c)).size()));
        }
        info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
        std::string name = l.name.substr(0, 255);
        // The length byte and the name are padded together to a multiple of four: 5 letters take 6
        // bytes, padded to 8. The cut to 255 lets the length fit its byte.
        size_t padded = (1 + name.size() + 3) / 4 * 4;
        // The 8 stands for the two four-byte zeros that follow.
        put32(info, static_cast<uint32_t>(8 + padded));
        put32(info, 0);  // no mask
        put32(info, 0);  // no blending ranges
        info.push_back(static_cast<uint8_t>(name.size()));
        info.insert(info.end(), name.begin(), name.end());
        info.resize(info.size() + padded - 1 - name.size(), 0);
    }
    for (const Layer& l : layers)
        for (int c = 0; c < 3; ++c) {
            std::vector<uint8_t> channel = packChannel(l, 16 - 8 * c);
            info.insert(info.end(), channel.begin(), channel.end());
        }
    if (info.size() % 2) info.push_back(0);
    // The outer length also covers two four-byte fields, info's own length and the layer mask
    // length after it, hence the 8.
    put32(f, static_cast<uint32_t>(info.size() + 8));
    put32(f, static_cast<uint32_t>(info.size()));
    f.insert(f.end(), info.begin(), info.end());
    put32(f, 0);  // global layer mask
    // Zero marks the merged image as uncompressed, so it follows as whole planes: red, green,
    // blue.
    put16(f, 0);
    std::vector<uint32_t> merged(plane, 0xFFFFFF);
    const Layer& first = layers.front();
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x)
            if (first.x + x < w && first.y + y < h)
                merged[static_cast<size_t>(first.y + y) * w + first.x + x] =
                    first.pixels[static_cast<size_t>(y) * first.width + x];
    for (int c = 0; c < 3; ++c)
        for (uint32_t px : merged) f.push_back((px >> (16 - 8 * c)) & 0xFF);
    if (!writeFile(out, f)) {
        std::cerr << out << ": cannot be written\n";
        return 1;
    }
    return 0;
}

// The packed DIB of a BMP file (the file header dropped); empty when the file is not a BMP.
std::vector<uint8_t> packedDibOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The two headers take 14 and 40 bytes. A file that cannot be opened reads as empty and ends
    // here too.
    if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') return {};
    if (!gdi::DecodeBmpFile(file)) return {};
    // The little-endian offset of the pixels must lie past both headers and inside the file. It is
    // dropped with the file header, so a reader has to work out the pixels' place from the DIB.
    uint32_t offset = file[10] | file[11] << 8 | file[12] << 16 | static_cast<uint32_t>(file[13]) << 24;
    if (offset < 14 + 40 || offset > file.size()) return {};
    return std::vector<uint8_t>(file.begin() + 14, file.end());
}

// The bundle is written last, so a bad line or bitmap stops the command without touching out. n
// counts blank and # lines too, so that messages point at the right line.
int strings(const std::string& out, const std::string& in, const std::vector<std::string>& bitmaps = {}) {
    std::ifstream f(in);
    if (!f) {
        std::cerr << in << ": cannot be read\n";
        return 1;
    }
    win32::ResourceBundleWriter w;
    std::string line;
    int n = 0;
    while (std::getline(f, line)) {
        ++n;
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find(' ');
        int id = 0;
        // Just the first space separates: "12 Hello there" gives ID 12 and the text "Hello there".
        if (space == std::string::npos || !number(line.substr(0, space), 0, 65535, id)) {
            std::cerr << in << ":" << n << ": expected \"ID TEXT\"\n";
            return 1;
        }
        w.addString(static_cast<uint32_t>(id), 0x0409, base::toUtf16(line.substr(space + 1)));
    }
    for (const std::string& b : bitmaps) {
        size_t eq = b.find('=');
        int id = 0;
        // Bitmap IDs start at 1, while a text may have ID 0.
        if (eq == std::string::npos || !number(b.substr(0, eq), 1, 65535, id)) {
            std::cerr << b << ": expected ID=FILE.bmp\n";
            return 1;
        }
        std::vector<uint8_t> dib = packedDibOf(b.substr(eq + 1));
        if (dib.empty()) {
            std::cerr << b.substr(eq + 1) << ": not a BMP file\n";
            return 1;
        }
        w.add(win32::kRtBitmap, static_cast<uint32_t>(id), 0x0409, std::move(dib));
    }
    if (!writeFile(out, w.bytes())) {
        std::cerr << out << ": cannot be written\n";
        return 1;
    }
    return 0;
}

int usage() {
    std::cerr << "usage: glimfold_skinc check FILE...\n"
                 "       glimfold_skinc picture OUT.lui WIDTH HEIGHT #RRGGBB TEXT [#RRGGBB]\n"
                 "       glimfold_skinc layers OUT.lui WIDTH HEIGHT NAME[@X,Y,W,H]=#RRGGBB:TEXT...\n"
                 "       glimfold_skinc strings OUT.res TEXTS.txt [ID=FILE.bmp...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return usage();
    if (a[0] == "check" && a.size() >= 2) {
        // Goes on after a failure, so one call reports each bad file.
        int bad = 0;
        for (size_t i = 1; i < a.size(); ++i) {
            std::string error;
            pixcore::PixObj root = glimfold::loadSkinFile(a[i], error);
            if (!root) {
                std::cerr << error << "\n";
                ++bad;
            }
            pixcore::Pix0Release(root);
        }
        return bad ? 1 : 0;
    }
    int w = 0, h = 0;
    // Both picture commands share these arguments, so they are checked once. The limit keeps pixel
    // counts within an int: 4096 * 4096 is 16777216.
    if ((a[0] == "picture" || a[0] == "layers") &&
        (a.size() < 4 || !number(a[2], 1, 4096, w) || !number(a[3], 1, 4096, h)))
        return usage();
    if (a[0] == "picture" && (a.size() == 6 || a.size() == 7)) {
        // The text stays black unless the optional last argument gives a colour.
        uint32_t bg = 0, fg = 0;
        if (!colour(a[4], bg) || (a.size() == 7 && !colour(a[6], fg))) return usage();
        return writeBmp(a[1], w, h, draw(w, h, bg, a[5], fg));
    }
    if (a[0] == "layers" && a.size() >= 5) {
        std::vector<Layer> layers;
        for (size_t i = 4; i < a.size(); ++i) {
            // The colon is searched from the equals sign on, so a layer name may contain one. In
            // "up=#102030:OK" the equals sign is at 2 and the colon must be at 2 + 8 = 10; later
            // colons belong to the text.
            size_t eq = a[i].find('='), colon = a[i].find(':', eq == std::string::npos ? 0 : eq);
            uint32_t bg = 0;
            if (eq == std::string::npos || colon != eq + 8 || !colour(a[i].substr(eq + 1, 7), bg))
                return usage();
            Layer l{a[i].substr(0, eq), 0, 0, w, h, {}};
            // NAME@X,Y,W,H: a layer of its own size at its place, inside the canvas.
            if (size_t at = l.name.find('@'); at != std::string::npos) {
                std::string place = l.name.substr(at + 1);
                l.name.resize(at);
                int v[4];
                size_t from = 0;
                // The fourth value takes all that is left, so a fifth number fails in number() at
                // its comma.
                for (int k = 0; k < 4; ++k) {
                    size_t comma = k < 3 ? place.find(',', from) : place.size();
                    if (comma == std::string::npos ||
                        !number(place.substr(from, comma - from), 0, 4096, v[k]))
                        return usage();
                    from = comma + 1;
                }
                l.x = v[0], l.y = v[1], l.width = v[2], l.height = v[3];
                // A layer may touch the canvas edge but not cross it: on a canvas 100 wide, x 70
                // with width 30 passes and width 31 does not.
                if (l.width < 1 || l.height < 1 || l.x + l.width > w || l.y + l.height > h) return usage();
            }
            // Layer text is drawn in black, as the argument has room for the background colour
            // alone.
            l.pixels = draw(l.width, l.height, bg, a[i].substr(colon + 1), 0);
            layers.push_back(std::move(l));
        }
        return writePsd(a[1], w, h, layers);
    }
    if (a[0] == "strings" && a.size() >= 3)
        return strings(a[1], a[2], std::vector<std::string>(a.begin() + 3, a.end()));
    return usage();
}
