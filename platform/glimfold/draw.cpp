// Drawing of control trees: flat colours, borders, pictures and text through the drawing layer.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/glimfold/control.h"

namespace platform::glimfold::detail {

using namespace gdi;

namespace {

// Paints a control tree into a device context and works out the scroll bar geometry that painting
// and position lookup share. drawTree makes two passes: drawControl paints each visible control
// and then its children, clipped to the parent, and drawPopups then puts open combo lists on top.
// Colours are held as 0xRRGGBB and turned into COLORREF's reverse byte order only when a GDI
// object or text colour is set. kNoColour means "paint nothing" and must be tested before any
// conversion or arithmetic.
COLORREF rgb(uint32_t c) {
    return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

void fill(HDC hdc, const RECT& r, uint32_t colour) {
    if (colour == kNoColour) return;
    HBRUSH b = CreateSolidBrush(rgb(colour));
    FillRect(hdc, &r, b);
    DeleteObject(b);
}

void frame(HDC hdc, const RECT& r, uint32_t colour) {
    if (colour == kNoColour) return;
    HBRUSH b = CreateSolidBrush(rgb(colour));
    FrameRect(hdc, &r, b);
    DeleteObject(b);
}

void text(HDC hdc, const Control& c, RECT r, const std::u16string& s, UINT extra = 0) {
    if (s.empty()) return;
    // The negative height asks for a character height of fontSize rather than a cell height, which
    // would include internal leading.
    HFONT f = CreateFontW(-c.fontSize, 0, 0, 0, c.bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                          0, 0, u"Tahoma");
    HGDIOBJ old = SelectObject(hdc, f);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, c.enabled ? rgb(c.textColour) : RGB(0x80, 0x80, 0x80));
    UINT format = DT_SINGLELINE | DT_VCENTER |
                  (c.align == 1   ? DT_CENTER
                   : c.align == 2 ? DT_RIGHT
                                  : DT_LEFT) |
                  extra;
    DrawTextW(hdc, s.c_str(), static_cast<int>(s.size()), &r, format);
    // The font must be out of the device context before it is deleted, so the old one goes back
    // first.
    SelectObject(hdc, old);
    DeleteObject(f);
}

void picture(HDC hdc, const Picture& p, const RECT& r) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = p.width;
    // A negative height marks the rows as running from the top down; a positive one would show the
    // picture upside down.
    info.bmiHeader.biHeight = -p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, p.width, p.height,
                  p.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

// Moves each channel by delta and stops at 0 and 255, so that no channel spills into its
// neighbour. shade(0x20F080, 16) gives 0x30FF90: the middle channel would reach 256 and is held at
// 255.
uint32_t shade(uint32_t c, int delta) {
    if (c == kNoColour) return c;
    auto ch = [&](int s) {
        return static_cast<uint32_t>(std::clamp(static_cast<int>((c >> s) & 0xFF) + delta, 0, 255));
    };
    return ch(16) << 16 | ch(8) << 8 | ch(0);
}

void drawScrollBar(HDC hdc, const Control& c, const RECT& r) {
    fill(hdc, r, c.colour == kNoColour ? 0xE0E0E0 : c.colour);
    ScrollGeometry g = scrollGeometry(c);
    // All three parts start as the whole bar. Only the edges along its length are then moved, so
    // each part keeps the bar's full thickness.
    RECT a1 = r, a2 = r, t = r;
    if (g.vertical) {
        a1.bottom = r.top + g.arrow, a2.top = r.bottom - g.arrow;
        t.top = r.top + g.thumbAt, t.bottom = t.top + g.thumb;
    } else {
        a1.right = r.left + g.arrow, a2.left = r.right - g.arrow;
        t.left = r.left + g.thumbAt, t.right = t.left + g.thumb;
    }
    fill(hdc, a1, 0xB8BCC8);
    fill(hdc, a2, 0xB8BCC8);
    fill(hdc, t, 0x7080A0);
}

// The program's layer (5/8): unscaled, centred, or at its rectangle.
void drawContent(HDC hdc, const Control& c, const RECT& r) {
    if (!c.content) return;
    const RECT& lr = c.layerRect[1];
    // An empty rectangle means that no place was set, and the content is centred. Otherwise only
    // its left and top count, since content is not scaled.
    bool whole = lr.right <= lr.left || lr.bottom <= lr.top;
    // Content 120 wide in a control 200 wide starts 40 in. At 260 wide it starts at -30, and the
    // clip set by drawControl cuts both sides.
    int x = whole ? r.left + (c.width - c.content->width) / 2 : r.left + lr.left;
    int y = whole ? r.top + (c.height - c.content->height) / 2 : r.top + lr.top;
    picture(hdc, *c.content, {x, y, x + c.content->width, y + c.content->height});
}

// A picture object shown by an image control: fitted inside its margins, aspect kept.
void drawShown(HDC hdc, const Control& c, const RECT& r) {
    auto p = pictureOfObject(c.shownPicture);
    // Besides skipping an empty picture, this keeps the divisions below from dividing by zero.
    if (!p || p->width <= 0 || p->height <= 0) return;
    int w = std::max(0, c.width - c.margin[0] - c.margin[2]),
        h = std::max(0, c.height - c.margin[1] - c.margin[3]);
    if (w == 0 || h == 0) return;
    // Fits the width first and falls back to the height if the result is too tall. A 400x300
    // picture in a 200x100 space gives 200x150, which is too tall, so it becomes 133x100. Smaller
    // pictures are enlarged in the same way.
    int fw = w, fh = static_cast<int>(static_cast<long long>(p->height) * w / p->width);
    if (fh > h) fh = h, fw = static_cast<int>(static_cast<long long>(p->width) * h / p->height);
    int x = r.left + c.margin[0] + (w - fw) / 2, y = r.top + c.margin[1] + (h - fh) / 2;
    picture(hdc, *p, {x, y, x + fw, y + fh});
}

void drawControl(HDC hdc, PixObj o, int ox, int oy) {
    // The object must be a control, as the result is used unchecked; drawTree makes this test for
    // the root.
    Control& c = *controlOf(o);
    // Returning here skips the children too, so hiding a control hides its whole subtree.
    if (!c.visible) return;
    // A control without a parent is painted at the given origin and its own x and y are ignored. A
    // child's place counts from its parent's corner.
    int x = c.parent ? ox + c.x : ox, y = c.parent ? oy + c.y : oy;
    RECT r{x, y, x + c.width, y + c.height};
    // Children draw inside their parent only.
    int saved = SaveDC(hdc);
    IntersectClipRect(hdc, r.left, r.top, r.right, r.bottom);
    uint32_t bg = c.colour;
    switch (c.kind) {
        case Kind::Button:
        case Kind::MenuItem:
            // Pressed or marked wins over hot, so a marked item keeps its look under the mouse.
            if (c.pressed || c.marked)
                bg = bg == kNoColour ? 0xC8D4EC
                                     : shade(bg, -40);  // marked items without a colour still show it
            else if (bg != kNoColour && c.hot)
                bg = shade(bg, 16);
            fill(hdc, r, bg);
            if (c.picture) picture(hdc, *c.picture, r);
            frame(hdc, r, c.borderColour);
            text(hdc, c, {r.left + 2, r.top, r.right - 2, r.bottom}, c.text);
            break;
        case Kind::Check:
        case Kind::Radio: {
            fill(hdc, r, bg);
            int box = std::min(12, c.height);
            // Centres the box vertically: at a control height of 20 the box is 12 high and starts
            // 4 below the top.
            RECT b{x, y + (c.height - box) / 2, x + box, y + (c.height - box) / 2 + box};
            HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
            HBRUSH dark = CreateSolidBrush(rgb(c.enabled ? c.textColour : 0x808080));
            if (c.kind == Kind::Check) {
                FillRect(hdc, &b, white);
                FrameRect(hdc, &b, dark);
                RECT in{b.left + 3, b.top + 3, b.right - 3, b.bottom - 3};
                if (c.state) FillRect(hdc, &in, dark);
            } else {
                HGDIOBJ ob = SelectObject(hdc, white);
                HPEN pen = CreatePen(PS_SOLID, 1, rgb(c.enabled ? c.textColour : 0x808080));
                HGDIOBJ op = SelectObject(hdc, pen);
                Ellipse(hdc, b.left, b.top, b.right, b.bottom);
                if (c.state) {
                    // Ellipse fills with the selected brush, so the dot needs the dark one. The
                    // return value is not needed, because ob still holds the brush to put back.
                    SelectObject(hdc, dark);
                    Ellipse(hdc, b.left + 3, b.top + 3, b.right - 3, b.bottom - 3);
                }
                // Pen and brush must be deselected before the deletes below.
                SelectObject(hdc, op);
                SelectObject(hdc, ob);
                DeleteObject(pen);
            }
            DeleteObject(white);
            DeleteObject(dark);
            text(hdc, c, {b.right + 4, r.top, r.right, r.bottom}, c.text);
            break;
        }
        case Kind::ScrollBar:
            drawScrollBar(hdc, c, r);
            frame(hdc, r, c.borderColour);
            break;
        case Kind::List: {
            fill(hdc, r, bg == kNoColour ? 0xFFFFFF : bg);
            // findDrawn uses the same row height and 1-pixel top offset for its item points, so
            // change them together. Font size 12 gives rows of 18, and row 2 starts 37 below the
            // top.
            int row = c.fontSize + 6;
            for (size_t i = 0; i < c.items.size(); ++i) {
                RECT ir{r.left + 1, r.top + 1 + static_cast<int>(i) * row, r.right - 1,
                        r.top + 1 + static_cast<int>(i + 1) * row};
                if (ir.top >= r.bottom) break;
                // Keeps a partly visible last row off the bottom border.
                ir.bottom = std::min(ir.bottom, r.bottom - 1);
                if (static_cast<int>(i) == c.current) fill(hdc, ir, 0x3A5A9A);
                // text() takes its colour from the control, so the current row is drawn through a
                // copy with a white text colour and the real control stays unchanged.
                Control look = c;
                if (static_cast<int>(i) == c.current) look.textColour = 0xFFFFFF;
                text(hdc, look, {ir.left + 3, ir.top, ir.right, ir.bottom}, c.items[i].text);
            }
            frame(hdc, r, c.borderColour == kNoColour ? 0x7A7A7A : c.borderColour);
            break;
        }
        case Kind::Combo: {
            fill(hdc, r, bg == kNoColour ? 0xFFFFFF : bg);
            frame(hdc, r, c.borderColour == kNoColour ? 0x7A7A7A : c.borderColour);
            RECT arrow{r.right - c.height, r.top + 1, r.right - 1, r.bottom - 1};
            fill(hdc, arrow, 0xD0D4DC);
            POINT tri[3] = {{arrow.left + 4, arrow.top + c.height / 2 - 2},
                            {arrow.right - 4, arrow.top + c.height / 2 - 2},
                            {(arrow.left + arrow.right) / 2, arrow.top + c.height / 2 + 2}};
            HBRUSH b = CreateSolidBrush(rgb(c.textColour));
            HGDIOBJ ob = SelectObject(hdc, b);
            // The null pen leaves the triangle without an outline. It is a stock object, so it is
            // only deselected and never deleted.
            HGDIOBJ op = SelectObject(hdc, GetStockObject(NULL_PEN));
            Polygon(hdc, tri, 3);
            SelectObject(hdc, op);
            SelectObject(hdc, ob);
            DeleteObject(b);
            if (c.current >= 0 && static_cast<size_t>(c.current) < c.items.size())
                text(hdc, c, {r.left + 4, r.top, arrow.left, r.bottom}, c.items[c.current].text);
            break;
        }
        case Kind::Edit:
            fill(hdc, r, bg);  // the edit window draws itself over this
            break;
        default:
            fill(hdc, r, bg);
            if (c.picture) {
                const RECT& lr = c.layerRect[0];
                // An empty rectangle stretches the picture over the whole control; otherwise it is
                // stretched to the rectangle.
                bool whole = lr.right <= lr.left || lr.bottom <= lr.top;
                picture(
                    hdc, *c.picture,
                    whole ? r : RECT{r.left + lr.left, r.top + lr.top, r.left + lr.right, r.top + lr.bottom});
            }
            drawContent(hdc, c, r);
            if (c.kind == Kind::Image) drawShown(hdc, c, r);
            frame(hdc, r, c.borderColour);
            text(hdc, c, {r.left + 2, r.top, r.right - 2, r.bottom}, c.text);
            break;
    }
    // Children come after their parent's own painting and in order, so a later child covers an
    // earlier one where they overlap.
    for (size_t i = 0; i < c.children.size(); ++i) {
        drawControl(hdc, c.children[i], x, y);
        // Entry i of grid describes child i. The size test covers children that have no entry.
        if (c.kind == Kind::Grid && i < c.grid.size() && c.grid[i].selected) {
            const Control& item = *controlOf(c.children[i]);
            RECT ir{x + item.x, y + item.y, x + item.x + item.width, y + item.y + item.height};
            frame(hdc, ir, 0x3A5A9A);
            // A second frame one pixel further in makes the selection border two pixels thick.
            ir = {ir.left + 1, ir.top + 1, ir.right - 1, ir.bottom - 1};
            frame(hdc, ir, 0x3A5A9A);
        }
    }
    RestoreDC(hdc, saved);
}

// An open combo's list, under the combo, over everything else.
void drawPopups(HDC hdc, PixObj o) {
    Control& c = *controlOf(o);
    if (!c.visible) return;
    if (c.kind == Kind::Combo && c.menuOpen) {
        // The popup lies outside the combo's rectangle, where the first pass would have clipped
        // it, so its place is worked out afresh in window coordinates.
        POINT p = clientPosition(o);
        // Popup rows are as high as the combo itself, which findDrawn relies on too. For a combo
        // at y 40 and 20 high, item 0 covers 60 to 80 and item 2 covers 100 to 120.
        int row = c.height;
        for (size_t i = 0; i < c.items.size(); ++i) {
            RECT ir{p.x, p.y + c.height + static_cast<int>(i) * row, p.x + c.width,
                    p.y + c.height + static_cast<int>(i + 1) * row};
            fill(hdc, ir, static_cast<int>(i) == c.current ? 0x3A5A9A : 0xFFFFFF);
            Control look = c;
            look.textColour = static_cast<int>(i) == c.current ? 0xFFFFFF : c.textColour;
            text(hdc, look, {ir.left + 4, ir.top, ir.right, ir.bottom}, c.items[i].text);
            frame(hdc, ir, 0x7A7A7A);
        }
    }
    for (PixObj child : c.children) drawPopups(hdc, child);
}

}  // namespace

// Lays out arrows, track and thumb along the bar's longer side. A bar 16 wide and 200 high with
// range 0 to 99, page 10 and position 45 has arrows of 16, a track of 168 and a thumb of 16. That
// leaves 152 of room over 90 steps, so the thumb starts at 16 + 76 = 92.
ScrollGeometry scrollGeometry(const Control& c) {
    ScrollGeometry g{};
    g.vertical = c.height >= c.width;
    g.length = g.vertical ? c.height : c.width;
    // The limit of a third of the length leaves a very short bar some track between its arrows.
    g.arrow = std::min(g.vertical ? c.width : c.height, g.length / 3);
    int track = std::max(0, g.length - 2 * g.arrow);
    int range = std::max(1, c.scrollMax - c.scrollMin + 1);
    // The thumb is at least 8 long, but a track shorter than that wins, so the thumb never runs
    // over the arrows.
    g.thumb = std::min(track, std::max(8, track * std::max(1, c.scrollPage) / range));
    int room = std::max(0, track - g.thumb);
    // A page as long as the range leaves no steps; the outer max then prevents a division by zero.
    int span = std::max(1, range - std::max(1, c.scrollPage));
    g.thumbAt = g.arrow + static_cast<int>(static_cast<long long>(room) * (c.scrollPos - c.scrollMin) / span);
    return g;
}

// The inverse of scrollGeometry, with the thumb's middle at the given point. On the bar described
// there, 100 gives 100 - 16 - 8 = 76, and 76 * 90 / 152 is position 45 again. Range and span must
// be computed as they are there, or a dragged thumb would drift from the pointer.
int scrollPositionAt(const Control& c, int along) {
    ScrollGeometry g = scrollGeometry(c);
    int room = std::max(1, g.length - 2 * g.arrow - g.thumb);
    int range = std::max(1, c.scrollMax - c.scrollMin + 1);
    int span = std::max(1, range - std::max(1, c.scrollPage));
    int at = std::clamp(along - g.arrow - g.thumb / 2, 0, room);
    return c.scrollMin + static_cast<int>(static_cast<long long>(at) * span / room);
}

void drawTree(HDC hdc, PixObj root) {
    if (!controlOf(root)) return;
    drawControl(hdc, root, 0, 0);
    // Must follow drawControl, or controls painted later would cover the open lists.
    drawPopups(hdc, root);
}

}  // namespace platform::glimfold::detail
