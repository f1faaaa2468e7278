// glimfold_skinc: checks skin files, draws flat ".lui" pictures with text, and builds resource bundles of
// texts.
//
//   glimfold_skinc check FILE...                                  every file loads, or FILE:LINE: reason
//   glimfold_skinc picture OUT.lui WIDTH HEIGHT #RRGGBB TEXT [#RRGGBB]   a BMP picture: flat colour, centred
//   text glimfold_skinc strings OUT.res TEXTS.txt                      lines "ID TEXT" (UTF-8) as English
//   strings
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"
#include "platform/win32/resource.h"

using namespace platform;

namespace {

bool number(const std::string& s, int lo, int hi, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

bool colour(const std::string& s, uint32_t& out) {
    if (s.size() != 7 || s[0] != '#') return false;
    auto [p, ec] = std::from_chars(s.data() + 1, s.data() + 7, out, 16);
    return ec == std::errc() && p == s.data() + 7;
}

std::u16string wide(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int picture(const std::string& out, int w, int h, uint32_t bg, const std::string& text, uint32_t fg) {
    gdi::BITMAPINFO info{};
    info.bmiHeader = {sizeof(gdi::BITMAPINFOHEADER), w, -h, 1, 32, gdi::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = gdi::CreateCompatibleDC(nullptr);
    HBITMAP bmp = gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = gdi::SelectObject(dc, bmp);
    RECT r{0, 0, w, h};
    HBRUSH b = gdi::CreateSolidBrush(RGB((bg >> 16) & 0xFF, (bg >> 8) & 0xFF, bg & 0xFF));
    gdi::FillRect(dc, &r, b);
    gdi::DeleteObject(b);
    HFONT f = gdi::CreateFontW(-std::max(8, std::min(h * 2 / 3, 24)), 0, 0, 0, gdi::FW_BOLD, 0, 0, 0,
                               gdi::DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    HGDIOBJ oldFont = gdi::SelectObject(dc, f);
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::SetTextColor(dc, RGB((fg >> 16) & 0xFF, (fg >> 8) & 0xFF, fg & 0xFF));
    std::u16string t = wide(text);
    gdi::DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r,
                   gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    gdi::SelectObject(dc, oldFont);
    gdi::DeleteObject(f);
    // 24-bit bottom-up BMP.
    uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    std::vector<uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    put32(file, 54 + stride * h);
    put32(file, 0);
    put32(file, 54);
    put32(file, 40);
    put32(file, w);
    put32(file, h);
    put16(file, 1);
    put16(file, 24);
    for (int i = 0; i < 6; ++i) put32(file, 0);
    auto* px = static_cast<const uint8_t*>(bits);
    for (int y = h - 1; y >= 0; --y) {
        const uint8_t* row = px + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) file.insert(file.end(), {row[x * 4], row[x * 4 + 1], row[x * 4 + 2]});
        file.resize(file.size() + (stride - w * 3), 0);
    }
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(bmp);
    gdi::DeleteDC(dc);
    if (!writeFile(out, file)) {
        std::cerr << out << ": cannot be written\n";
        return 1;
    }
    return 0;
}

int strings(const std::string& out, const std::string& in) {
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
        if (space == std::string::npos || !number(line.substr(0, space), 0, 65535, id)) {
            std::cerr << in << ":" << n << ": expected \"ID TEXT\"\n";
            return 1;
        }
        w.addString(static_cast<uint32_t>(id), 0x0409, wide(line.substr(space + 1)));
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
                 "       glimfold_skinc strings OUT.res TEXTS.txt\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return usage();
    if (a[0] == "check" && a.size() >= 2) {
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
    if (a[0] == "picture" && (a.size() == 6 || a.size() == 7)) {
        int w = 0, h = 0;
        uint32_t bg = 0, fg = 0;
        if (!number(a[2], 1, 4096, w) || !number(a[3], 1, 4096, h) || !colour(a[4], bg) ||
            (a.size() == 7 && !colour(a[6], fg)))
            return usage();
        return picture(a[1], w, h, bg, a[5], fg);
    }
    if (a[0] == "strings" && a.size() == 3) return strings(a[1], a[2]);
    return usage();
}
