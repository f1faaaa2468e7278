// Text: metrics, extents, TextOut, ExtTextOut and DrawText with alignment, prefixes, wrapping and clipping.
#include <algorithm>
#include <cstring>

#include "platform/base/utf16.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Measures text and draws it on a device context's surface, for UTF-16 and 8-bit callers. Strings
// to be drawn are decoded to one char32_t per character, so advances and underline marks share one
// index. The TextOut family goes through textOut, which places a single run by the alignment
// flags; the DrawText family goes through drawText, which strips prefixes, breaks, shortens and
// measures lines. Both end in drawRun, which blends glyph coverage inside a clip region. Layout is
// done in logical coordinates, and dc.sx and dc.sy convert them before painting. The context's
// state supplies font, colours, background mode and current position.
std::shared_ptr<Font> dcFont(const DcObject& dc) {
    if (dc.state.font && dc.state.font->font) {
        return dc.state.font->font;
    }
    auto stock = findFont(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    return stock ? stock->font : nullptr;
}

// Control characters, tab and line feed included, take no width and are not looked up in the font.
// Tabs get theirs in advancesOf, when expansion is asked for.
int advanceOf(Font& f, char32_t c) {
    return c < 0x20 ? 0 : f.advance(c);
}

int runWidth(Font& f, std::u32string_view s) {
    int w = 0;
    for (char32_t c : s) {
        w += advanceOf(f, c);
    }
    return w;
}

// Weighted mean of two 0..255 channels; the added 127 makes the division round to nearest. With fg
// 200, bg 100 and a 128 it is (25600 + 12700 + 127) / 255 = 150.
inline uint8_t mix(uint32_t fg, uint32_t bg, unsigned a) {
    return static_cast<uint8_t>((fg * a + bg * (255 - a) + 127) / 255);
}

// Draws glyphs with their pen at surface x `x`, baseline `baseline`, blended by coverage.
// `advances` (optional) replaces the font's advance of each character. Returns the pen's end.
int drawRun(DcObject& dc, Font& f, std::u32string_view s, int x, int baseline, uint32_t color,
            const Region& clip, const int* advances, const std::vector<bool>* underlined = nullptr) {
    Surface& surf = *dc.surface;
    int pen = x;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // With advances given by the caller a control character still moves the pen, though no
        // glyph is drawn for it. This is how expanded tabs make their gap.
        int adv = advances ? advances[i] : advanceOf(f, c);
        if (c >= 0x20) {
            const Glyph& g = f.glyph(c);
            int gx = pen + g.left;
            int gy = baseline - g.top;
            if (g.width > 0 && g.height > 0) {
                // The glyph's box is cut by the clip before a pixel is touched, so the loops need
                // no bounds test. Coverage is still indexed from the uncut corner gx, gy, with one
                // byte per pixel and g.width bytes per row.
                Region area(gx, gy, gx + g.width, gy + g.height);
                area.intersect(clip);
                for (const auto& b : area.boxes()) {
                    for (int y = b.y1; y < b.y2; ++y) {
                        const uint8_t* cov = g.coverage.data() + static_cast<size_t>(y - gy) * g.width;
                        for (int px = b.x1; px < b.x2; ++px) {
                            unsigned a = cov[px - gx];
                            if (a == 0) {
                                continue;
                            }
                            // Full coverage skips the read and the blend, which would return the
                            // text colour's channels unchanged.
                            if (a == 255) {
                                surf.setPixel(px, y, color);
                                continue;
                            }
                            uint32_t d = surf.pixel(px, y);
                            uint32_t r =
                                (static_cast<uint32_t>(mix((color >> 16) & 255, (d >> 16) & 255, a)) << 16) |
                                (static_cast<uint32_t>(mix((color >> 8) & 255, (d >> 8) & 255, a)) << 8) |
                                mix(color & 255, d & 255, a);
                            surf.setPixel(px, y, r);
                        }
                    }
                }
            }
        }
        // The mark spans the character's advance rather than its glyph box, so neighbouring marks
        // join up. The size test allows a mark list shorter than the text.
        if (underlined && i < underlined->size() && (*underlined)[i]) {
            Region line(pen, baseline + f.underlineOffset, pen + adv,
                        baseline + f.underlineOffset + f.underlineThickness);
            line.intersect(clip);
            paintSolid(dc, line, color, R2_COPYPEN);
        }
        pen += adv;
    }
    // The font's own rules wait for the end of the loop because they reach from x to the final pen
    // position in one piece.
    if (f.underline || f.strikeOut) {
        auto rule = [&](int top) {
            Region line(x, top, pen, top + f.underlineThickness);
            line.intersect(clip);
            paintSolid(dc, line, color, R2_COPYPEN);
        };
        if (f.underline) {
            rule(baseline + f.underlineOffset);
        }
        if (f.strikeOut) {
            rule(baseline - f.strikeOffset);
        }
    }
    return pen;
}

void fillBackground(DcObject& dc, const Region& area) {
    paintSolid(dc, area, toPixel(dc.state.bkColor), R2_COPYPEN);
}

// A negative count means zero-terminated text, measured here; otherwise count is in UTF-16 units
// and no terminator is needed. Null gives an empty string.
std::u32string decode(LPCWSTR text, int count) {
    if (!text) {
        return {};
    }
    size_t n = count < 0 ? platform::base::u16len(text) : static_cast<size_t>(count);
    return decodeUtf16(text, n);
}

// Follows decode's count rule, but in bytes. The result can differ in length from the input, so
// callers pass on its own size and not their count.
std::u16string fromAnsi(LPCSTR text, int count) {
    if (!text) {
        return {};
    }
    size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    return platform::base::toUtf16(std::string_view(text, n));
}

// Draws one run at logical x, y. The painting order matters: opaque rectangle, then the text's own
// background, then glyphs. A non-null dx must hold one advance per character of s, not per UTF-16
// unit; ExtTextOutW folds them beforehand.
BOOL textOut(DcObject& dc, int x, int y, UINT options, const RECT* rect, std::u32string_view s,
             const int* dx) {
    auto font = dcFont(dc);
    if (!font || !dc.surface) {
        return FALSE;
    }
    const Region& visible = dc.visible();
    if (rect && (options & ETO_OPAQUE)) {
        Region box(dc.sx(rect->left), dc.sy(rect->top), dc.sx(rect->right), dc.sy(rect->bottom));
        box.intersect(visible);
        fillBackground(dc, box);
    }
    // Tested after the rectangle is filled, so an empty string with ETO_OPAQUE works as a plain
    // rectangle fill.
    if (s.empty()) {
        return TRUE;
    }
    UINT align = dc.state.textAlign;
    bool updateCp = (align & TA_UPDATECP) != 0;
    // In this mode the caller's x and y are dropped and the run starts at the stored position,
    // which is moved on at the end.
    if (updateCp) {
        x = dc.state.position.x;
        y = dc.state.position.y;
    }
    int width = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        width += dx ? dx[i] : advanceOf(*font, s[i]);
    }
    int left = x;
    // TA_CENTER contains the TA_RIGHT bit, so it needs a full-mask comparison and must be tested
    // first. At x 100 a run 50 wide starts at 75 when centred and at 50 when right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) {
        left = x - width / 2;
    } else if (align & TA_RIGHT) {
        left = x - width;
    }
    int baseline = y + font->ascent;
    // TA_BASELINE likewise contains the TA_BOTTOM bit. With neither set, y is the top of the cell
    // and the baseline lies one ascent below it.
    if ((align & TA_BASELINE) == TA_BASELINE) {
        baseline = y;
    } else if (align & TA_BOTTOM) {
        baseline = y - font->descent;
    }
    // A copy that can be narrowed: ETO_CLIPPED limits just this run.
    Region clip = visible;
    if (rect && (options & ETO_CLIPPED)) {
        clip.intersect(dc.sx(rect->left), dc.sy(rect->top), dc.sx(rect->right), dc.sy(rect->bottom));
    }
    int sx = dc.sx(left);
    int sy = dc.sy(baseline);
    // An opaque rectangle has already painted the background, so the cell is filled just when
    // there was none. It is as wide as the summed advances and reaches from ascent to descent.
    if (dc.state.bkMode == OPAQUE && !(rect && (options & ETO_OPAQUE))) {
        Region cell(sx, sy - font->ascent, sx + width, sy + font->descent);
        cell.intersect(clip);
        fillBackground(dc, cell);
    }
    drawRun(dc, *font, s, sx, sy, toPixel(dc.state.textColor), clip, dx);
    // The current position moves past the text; centred text leaves it where it was.
    if (updateCp && (align & TA_CENTER) != TA_CENTER) {
        // For right-aligned text the far side is the left one: from x 100, a run 30 wide leaves
        // the position at 70.
        dc.state.position.x = (align & TA_RIGHT) ? x - width : x + width;
    }
    return TRUE;
}

}  // namespace

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
    auto dc = findDc(hdc);
    if (!dc || !tm) {
        return FALSE;
    }
    auto font = dcFont(*dc);
    if (!font) {
        return FALSE;
    }
    *tm = TEXTMETRICW{};
    // Fields that are not assigned below keep the zeros of the reset above.
    tm->tmHeight = font->height;
    tm->tmAscent = font->ascent;
    tm->tmDescent = font->descent;
    tm->tmInternalLeading = font->internalLeading;
    tm->tmExternalLeading = 0;
    tm->tmAveCharWidth = font->aveCharWidth;
    tm->tmMaxCharWidth = font->maxCharWidth;
    tm->tmWeight = font->weight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = font->italic ? 255 : 0;
    tm->tmUnderlined = font->underline ? 255 : 0;
    tm->tmStruckOut = font->strikeOut ? 255 : 0;
    // The platform's pitch bit is set for variable-pitch fonts; 6 = vector and TrueType.
    BYTE family =
        dc->state.font ? static_cast<BYTE>(dc->state.font->logFont.lfPitchAndFamily & 0xF0) : FF_SWISS;
    // A variable-pitch font of the FF_SWISS family gives 1 | 6 | 0x20 = 0x27, and a fixed-pitch
    // one 0x26. The mask 0xF0 above keeps the pitch bits of the requested font out of the result.
    tm->tmPitchAndFamily = static_cast<BYTE>((font->fixedPitch ? 0 : 1) | 6 | family);
    tm->tmCharSet = ANSI_CHARSET;
    return TRUE;
}

// A null face asks for the buffer size, terminator included; with a buffer the result is the
// number of units copied, terminator excluded. For "Tahoma" the first gives 7, and a count of 5
// stores "Taho" and gives 4.
int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
    auto dc = findDc(hdc);
    if (!dc) {
        return 0;
    }
    auto font = dcFont(*dc);
    std::u16string name = font ? font->face : u"";
    if (!face) {
        return static_cast<int>(name.size() + 1);
    }
    if (count <= 0) {
        return 0;
    }
    size_t n = std::min(name.size(), static_cast<size_t>(count - 1));
    std::copy_n(name.begin(), n, face);
    face[n] = 0;
    return static_cast<int>(n);
}

// Walks the text once with a running width w, which dx records for each unit. A negative maxExtent
// means no limit, and size covers the whole string even where fit stops earlier. fit and dx may be
// null, size may not.
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
    auto dc = findDc(hdc);
    if (!dc || !size || count < 0 || (count > 0 && !text)) {
        return FALSE;
    }
    auto font = dcFont(*dc);
    if (!font) {
        return FALSE;
    }
    // Extents count UTF-16 units, as the platform's do; a surrogate pair's advance sits on its second unit.
    int w = 0;
    int fitted = 0;
    for (int i = 0; i < count; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            char32_t lo = text[i + 1];
            if (dx) {
                dx[i] = w;
            }
            if (maxExtent < 0 || w <= maxExtent) {
                fitted = i + 1;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
        w += advanceOf(*font, c);
        if (dx) {
            dx[i] = w;
        }
        if (maxExtent >= 0 && w <= maxExtent) {
            fitted = i + 1;
        }
    }
    if (fit) {
        *fit = maxExtent < 0 ? count : fitted;
    }
    size->cx = w;
    size->cy = font->height;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
    return GetTextExtentExPointW(hdc, text, count, -1, nullptr, nullptr, size);
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
    std::u16string w = fromAnsi(text, count);
    return GetTextExtentPoint32W(hdc, w.data(), static_cast<int>(w.size()), size);
}

// The range includes both ends, so widths must hold last - first + 1 entries.
BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, int* widths) {
    auto dc = findDc(hdc);
    if (!dc || !widths || last < first) {
        return FALSE;
    }
    auto font = dcFont(*dc);
    if (!font) {
        return FALSE;
    }
    for (UINT c = first; c <= last; ++c) {
        widths[c - first] = advanceOf(*font, c);
    }
    return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
    auto dc = findDrawDc(hdc);
    if (!dc || count < 0) {
        return FALSE;
    }
    return textOut(*dc, x, y, 0, nullptr, decode(text, count), nullptr);
}

// A negative count is resolved in fromAnsi and means zero-terminated text here, whereas TextOutW
// refuses it.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
    std::u16string w = fromAnsi(text, count);
    return TextOutW(hdc, x, y, w.data(), static_cast<int>(w.size()));
}

// Null text decodes to an empty run, which still lets textOut fill the rectangle.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* dx) {
    auto dc = findDrawDc(hdc);
    if (!dc) {
        return FALSE;
    }
    std::u32string s = decode(text, static_cast<int>(count));
    std::vector<int> advances;
    if (dx) {
        // dx is per UTF-16 unit; fold a surrogate pair's two entries into one.
        size_t unit = 0;
        for (char32_t c : s) {
            // For a plain character followed by a surrogate pair, dx {7, 5, 6} becomes {7, 11}.
            // The test against count keeps the second read inside dx.
            int a = dx[unit++];
            if (c >= 0x10000 && unit < count) {
                a += dx[unit++];
            }
            advances.push_back(a);
        }
    }
    return textOut(*dc, x, y, options, rect, s, dx ? advances.data() : nullptr);
}

namespace {

// One laid-out line. Both members have the same length, and a change to one must be matched in the
// other, because drawRun finds a character's mark by its index.
struct Line {
    std::u32string text;
    std::vector<bool> underlined;
};

// Removes prefix marks: "&x" underlines x, "&&" is one ampersand.
Line stripPrefixes(std::u32string_view s, UINT format) {
    Line out;
    bool prefixes = !(format & DT_NOPREFIX);
    for (size_t i = 0; i < s.size(); ++i) {
        // Takes the mark and the character after it in one step, so the second ampersand of a pair
        // is not read as a new mark. "Save &As" becomes "Save As" with index 5 underlined.
        if (prefixes && s[i] == U'&' && i + 1 < s.size()) {
            ++i;
            out.text.push_back(s[i]);
            // DT_HIDEPREFIX drops the underline, but the ampersand is removed all the same.
            out.underlined.push_back(s[i] != U'&' && !(format & DT_HIDEPREFIX));
            continue;
        }
        if (prefixes && s[i] == U'&') {
            continue;  // a trailing mark
        }
        out.text.push_back(s[i]);
        out.underlined.push_back(false);
    }
    return out;
}

// Gives one advance per character, with tab stops counted from the start of s. With stops every
// 40, a tab at pen 45 is 35 wide and reaches 80, while one at pen 40 is a full 40 wide.
std::vector<int> advancesOf(Font& f, std::u32string_view s, bool expandTabs, int tabWidth) {
    std::vector<int> adv(s.size());
    int pen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        int a = advanceOf(f, s[i]);
        // The test of tabWidth also keeps the remainder from dividing by zero.
        if (s[i] == U'\t' && expandTabs && tabWidth > 0) {
            a = tabWidth - pen % tabWidth;
        }
        adv[i] = a;
        pen += a;
    }
    return adv;
}

// Adds the elements from `from` up to but not including `to`, which is cut to the vector's length;
// the defaults add them all.
int sum(const std::vector<int>& v, size_t from = 0, size_t to = SIZE_MAX) {
    int s = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) {
        s += v[i];
    }
    return s;
}

// Shortens a line that does not fit, putting "..." at its end (or before the last path part).
void addEllipsis(Font& f, Line& line, int maxWidth, UINT format, bool expandTabs, int tabWidth) {
    auto adv = advancesOf(f, line.text, expandTabs, tabWidth);
    if (sum(adv) <= maxWidth) {
        return;
    }
    const std::u32string dots = U"...";
    int dotsWidth = runWidth(f, dots);
    size_t tailStart = line.text.size();
    // The kept tail starts at the last separator itself. Without DT_PATH_ELLIPSIS or a separator
    // it is empty and the dots end the line.
    if (format & DT_PATH_ELLIPSIS) {
        size_t slash = line.text.find_last_of(U"\\/");
        if (slash != std::u32string::npos) {
            tailStart = slash;
        }
    }
    int tailWidth = sum(adv, tailStart);
    size_t keep = tailStart;
    // Drops characters before the tail until head, dots and tail fit. At 10 per character and a
    // limit of 100, C:\dir\a.txt has a tail of 60 and dots of 30, so one character stays:
    // C...\a.txt. If dots and tail alone are too wide, keep ends at 0 and the line remains too
    // long.
    while (keep > 0 && sum(adv, 0, keep) + dotsWidth + tailWidth > maxWidth) {
        --keep;
    }
    Line out;
    out.text = line.text.substr(0, keep) + dots + line.text.substr(tailStart);
    // The marks are rebuilt in the same three pieces as the text: head, unmarked dots, tail.
    out.underlined.assign(line.underlined.begin(), line.underlined.begin() + static_cast<ptrdiff_t>(keep));
    out.underlined.resize(keep + dots.size(), false);
    out.underlined.insert(out.underlined.end(), line.underlined.begin() + static_cast<ptrdiff_t>(tailStart),
                          line.underlined.end());
    line = std::move(out);
}

// Cuts the stripped text at CR, LF or CR LF and, with DT_WORDBREAK, at spaces too. Empty text
// still gives one empty line, so it has a height of one line. DT_SINGLELINE returns the text
// uncut.
std::vector<Line> breakLines(Font& f, const Line& all, UINT format, int maxWidth, bool expandTabs,
                             int tabWidth) {
    std::vector<Line> lines;
    auto cut = [&](size_t from, size_t to) {
        Line l;
        l.text = all.text.substr(from, to - from);
        l.underlined.assign(all.underlined.begin() + static_cast<ptrdiff_t>(from),
                            all.underlined.begin() + static_cast<ptrdiff_t>(to));
        return l;
    };
    if (format & DT_SINGLELINE) {
        lines.push_back(all);
        return lines;
    }
    size_t start = 0;
    const std::u32string& t = all.text;
    while (start <= t.size()) {
        size_t end = t.find_first_of(U"\r\n", start);
        if (end == std::u32string::npos) {
            end = t.size();
        }
        if (!(format & DT_WORDBREAK)) {
            lines.push_back(cut(start, end));
        } else {
            // Break between words where the line would grow past the rectangle; a word longer than
            // the line stays whole and is clipped.
            size_t lineStart = start;
            size_t lastBreak = std::u32string::npos;
            int width = 0;
            auto adv = advancesOf(f, std::u32string_view(t).substr(start, end - start), expandTabs, tabWidth);
            for (size_t i = start; i < end; ++i) {
                int a = adv[i - start];
                // A space just records a possible break, so spaces may run past the limit and are
                // trimmed later. At 10 per character and a limit of 70, "aaa bbb ccc" breaks when
                // the first c would reach 90, giving "aaa bbb" and "ccc".
                if (t[i] == U' ') {
                    lastBreak = i;
                } else if (width + a > maxWidth && lastBreak != std::u32string::npos &&
                           lastBreak >= lineStart) {
                    size_t lineEnd = lastBreak;
                    while (lineEnd > lineStart && t[lineEnd - 1] == U' ') {
                        --lineEnd;
                    }
                    lines.push_back(cut(lineStart, lineEnd));
                    lineStart = lastBreak + 1;
                    while (lineStart < i && t[lineStart] == U' ') {
                        ++lineStart;
                    }
                    lastBreak = std::u32string::npos;
                    // Characters between the new line's start and i were counted for the old line,
                    // so their width is summed again; the current character is added below.
                    width = sum(adv, lineStart - start, i - start);
                }
                width += a;
            }
            size_t lineEnd = end;
            while (lineEnd > lineStart && t[lineEnd - 1] == U' ') {
                --lineEnd;
            }
            lines.push_back(cut(lineStart, lineEnd));
        }
        if (end >= t.size()) {
            break;
        }
        // CR LF is one break of two characters, so it does not leave an empty line between them.
        // Two line feeds in a row do give an empty line.
        start = end + ((t[end] == U'\r' && end + 1 < t.size() && t[end + 1] == U'\n') ? 2 : 1);
        if (start == t.size()) {
            break;  // a final line break opens no new line
        }
    }
    return lines;
}

// Works in stages that feed each other: strip, break, shorten, measure, place, paint. Returns the
// text height, or 0 without a context, rectangle or font. tabChars is the distance of tab stops in
// average character widths.
int drawText(HDC hdc, std::u32string_view text, RECT* rect, UINT format, int tabChars) {
    auto dc = findDrawDc(hdc);
    if (!dc || !rect) {
        return 0;
    }
    auto font = dcFont(*dc);
    if (!font) {
        return 0;
    }
    bool expandTabs = (format & DT_EXPANDTABS) != 0;
    int tabWidth = font->aveCharWidth * tabChars;
    int maxWidth = rect->right - rect->left;
    Line all = stripPrefixes(text, format);
    std::vector<Line> lines = breakLines(*font, all, format, maxWidth, expandTabs, tabWidth);
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        for (auto& l : lines) {
            addEllipsis(*font, l, maxWidth, format, expandTabs, tabWidth);
        }
    }
    int lineHeight = font->height;
    int total = lineHeight * static_cast<int>(lines.size());
    int widest = 0;
    std::vector<std::vector<int>> advances;
    for (const auto& l : lines) {
        // Measured after shortening, so both the reported size and the drawn positions follow the
        // final text. Tab stops start afresh on each line.
        advances.push_back(advancesOf(*font, l.text, expandTabs, tabWidth));
        widest = std::max(widest, sum(advances.back()));
    }
    // Leaves before painting: left and top stay, while right and bottom are set from the widest
    // line and the number of lines.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            y = (rect->top + rect->bottom - lineHeight) / 2;
        } else if (format & DT_BOTTOM) {
            y = rect->bottom - lineHeight;
        }
    }
    if (!dc->surface) {
        return total;
    }
    Region clip = dc->visible();
    if (!(format & DT_NOCLIP)) {
        clip.intersect(dc->sx(rect->left), dc->sy(rect->top), dc->sx(rect->right), dc->sy(rect->bottom));
    }
    uint32_t color = toPixel(dc->state.textColor);
    for (size_t i = 0; i < lines.size(); ++i) {
        int width = sum(advances[i]);
        int x = rect->left;
        if (format & DT_CENTER) {
            x = (rect->left + rect->right - width) / 2;
        } else if (format & DT_RIGHT) {
            x = rect->right - width;
        }
        int sx = dc->sx(x);
        int top = dc->sy(y + static_cast<int>(i) * lineHeight);
        if (dc->state.bkMode == OPAQUE) {
            Region cell(sx, top, sx + width, top + lineHeight);
            cell.intersect(clip);
            fillBackground(*dc, cell);
        }
        if (!(format & DT_PREFIXONLY)) {
            // The measured advances must be passed on, as drawRun by itself would give expanded
            // tabs no width.
            drawRun(*dc, *font, lines[i].text, sx, top + font->ascent, color, clip, advances[i].data(),
                    &lines[i].underlined);
        }
    }
    // A placed line reports the distance from the rectangle's top to the text's bottom: 20 high
    // and starting 40 down, it returns 60.
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) {
        return y - rect->top + total;
    }
    return total;
}

}  // namespace

// Null text is accepted with a zero count and laid out as empty text. Tab stops default to 8
// average characters.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
    if (!text && count != 0) {
        return 0;
    }
    return drawText(hdc, decode(text, count), rect, format, 8);
}

int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
    if (!text && count != 0) {
        return 0;
    }
    std::u16string w = fromAnsi(text, count);
    return drawText(hdc, decodeUtf16(w.data(), w.size()), rect, format, 8);
}

// Runs drawText on a copy of the rectangle narrowed by the margins, so the caller's rectangle
// changes just for DT_CALCRECT. The right margin is then added back: left 0, margins of 5 and text
// 40 wide give right 50.
int DrawTextExW(HDC hdc, LPWSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
    if (!text && count != 0) {
        return 0;
    }
    int tabChars = 8;
    RECT inner = rect ? *rect : RECT{};
    if (params) {
        if (params->iTabLength > 0) {
            tabChars = params->iTabLength;
        }
        inner.left += params->iLeftMargin;
        inner.right -= params->iRightMargin;
    }
    std::u32string s = decode(text, count);
    // A missing rectangle is passed on as null so that drawText returns 0 instead of using the
    // zeroed copy.
    int h = drawText(hdc, s, rect ? &inner : nullptr, format, tabChars);
    if (rect && (format & DT_CALCRECT)) {
        rect->right = inner.right + (params ? params->iRightMargin : 0);
        rect->bottom = inner.bottom;
    }
    if (params) {
        params->uiLengthDrawn = static_cast<UINT>(count < 0 ? platform::base::u16len(text) : count);
    }
    return h;
}

}  // namespace platform::gdi
