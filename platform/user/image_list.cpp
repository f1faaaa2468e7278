// Image lists: equally sized images kept as 0xAARRGGBB pixels (alpha 0 = transparent), drawn over any
// context.
#include <map>
#include <mutex>

#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"

namespace platform::user {

namespace g = platform::gdi;

namespace {
// Stores lists of equally sized images in memory and draws them pixel by pixel. A handle is a key
// into one global map, and the ImageList_ functions that use the map hold its lock while they look
// up and touch a list. Bitmaps and icons are converted to ARGB pixels when they are added, so a
// list does not depend on its sources afterwards. Drawing copies one image under the lock and then
// paints from the copy.
struct ImageList {
    int cx;
    int cy;
    COLORREF background = CLR_NONE;
    std::vector<std::vector<uint32_t>> images;
};
struct Lists {
    std::mutex lock;
    std::map<HIMAGELIST, std::unique_ptr<ImageList>> all;
    // Handles count up by 4 from here (0x50000, 0x50004 and so on) and are not reused, so the
    // handle of a destroyed list does not come to mean a newer one.
    uintptr_t next = 0x50000;
};
Lists& lists() {
    // Allocated and never deleted, so the map still exists while static objects are being
    // destroyed at exit.
    static Lists* l = new Lists;
    return *l;
}
// The caller must hold the lock, and the pointer is good only while it does, since
// ImageList_Destroy frees the list.
ImageList* get(HIMAGELIST h) {
    auto it = lists().all.find(h);
    return it == lists().all.end() ? nullptr : it->second.get();
}

// Pixels of a bitmap cut into images of the list's size, left to right.
int addPixels(ImageList& l, const g::Surface& s, bool keyed, COLORREF key, const g::Surface* mask) {
    int first = static_cast<int>(l.images.size());
    // Only full-width images are cut: a bitmap 40 wide with cx 16 gives images at 0 and 16, and
    // the last 8 columns are dropped.
    for (int x0 = 0; x0 + l.cx <= s.width(); x0 += l.cx) {
        // Starts fully transparent, so the rows below a bitmap that is shorter than cy stay so.
        std::vector<uint32_t> px(static_cast<size_t>(l.cx) * l.cy, 0);
        for (int y = 0; y < l.cy && y < s.height(); ++y)
            for (int x = 0; x < l.cx; ++x) {
                uint32_t rgb = s.pixel(x0 + x, y);
                // Surface pixels have red in the high byte and COLORREF has it in the low one, so
                // 0xFF8000 becomes 0x0080FF before it is compared with the key.
                COLORREF c = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
                // A pixel is hidden when it equals the key colour or when the mask is anything but
                // black at that place.
                bool hidden = (keyed && c == key) || (mask && (mask->pixel(x0 + x, y) & 0xFFFFFF) != 0);
                px[static_cast<size_t>(y) * l.cx + x] = hidden ? 0 : (0xFF000000u | rgb);
            }
        l.images.push_back(std::move(px));
    }
    // Returns the index of the first image added; the others follow it. A bitmap narrower than one
    // image adds nothing and gives -1.
    return static_cast<int>(l.images.size()) > first ? first : -1;
}
}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    // Both sides must be 1 to 1024; this also bounds the pixel buffers allocated for each image.
    if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024) return nullptr;
    std::lock_guard g(lists().lock);
    auto h = reinterpret_cast<HIMAGELIST>(lists().next);
    lists().next += 4;
    auto list = std::make_unique<ImageList>();
    list->cx = cx;
    list->cy = cy;
    lists().all[h] = std::move(list);
    return h;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    std::lock_guard g(lists().lock);
    return lists().all.erase(list) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    std::lock_guard g(lists().lock);
    ImageList* l = get(list);
    g::Surface* s = g::GetBitmapSurface(image);
    if (!l || !s) return -1;
    // Without a mask, or with one that has no surface, all the bitmap's pixels become opaque.
    return addPixels(*l, *s, false, 0, mask ? g::GetBitmapSurface(mask) : nullptr);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
    std::lock_guard g(lists().lock);
    ImageList* l = get(list);
    g::Surface* s = g::GetBitmapSurface(image);
    if (!l || !s) return -1;
    return addPixels(*l, *s, true, mask, nullptr);
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    const g::Surface* is = iconSurface(icon);
    std::vector<uint32_t> argb = iconPixels(icon);
    std::lock_guard g(lists().lock);
    ImageList* l = get(list);
    if (!l || !is) return -1;
    // The icon is scaled by picking the nearest source pixel: from 32 by 32 to 16 by 16, the
    // target x 5, y 3 reads source x 10, y 6.
    std::vector<uint32_t> px(static_cast<size_t>(l->cx) * l->cy, 0);
    for (int y = 0; y < l->cy; ++y)
        for (int x = 0; x < l->cx; ++x)
            px[static_cast<size_t>(y) * l->cx + x] =
                argb[static_cast<size_t>(y * is->height() / l->cy) * is->width() + x * is->width() / l->cx];
    // A negative index appends and returns the new position; an index past the end changes
    // nothing.
    if (index < 0) {
        l->images.push_back(std::move(px));
        return static_cast<int>(l->images.size()) - 1;
    }
    if (index >= static_cast<int>(l->images.size())) return -1;
    l->images[static_cast<size_t>(index)] = std::move(px);
    return index;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    std::lock_guard g(lists().lock);
    ImageList* l = get(list);
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    std::lock_guard g(lists().lock);
    ImageList* l = get(list);
    if (!l) return FALSE;
    if (cx) *cx = l->cx;
    if (cy) *cy = l->cy;
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
    std::lock_guard g(lists().lock);
    ImageList* l = get(list);
    if (!l) return CLR_NONE;
    // The previous colour is returned so that the caller can restore it. CLR_NONE means no
    // background, and is also the answer for an unknown list.
    COLORREF old = l->background;
    l->background = color;
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
    std::lock_guard g(lists().lock);
    ImageList* l = get(list);
    return l ? l->background : CLR_NONE;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
    std::lock_guard g(lists().lock);
    ImageList* l = get(list);
    if (!l) return FALSE;
    // A negative index empties the list but keeps the list itself and its size settings.
    if (index < 0) {
        l->images.clear();
        return TRUE;
    }
    if (index >= static_cast<int>(l->images.size())) return FALSE;
    // The images after this one move down by one, so indexes kept elsewhere shift too.
    l->images.erase(l->images.begin() + index);
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT) {
    std::vector<uint32_t> px;
    int cx, cy;
    COLORREF bk;
    {
        std::lock_guard g(lists().lock);
        ImageList* l = get(list);
        if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
        // Copied so that the lock is not held during the drawing calls, and another thread may
        // change the list meanwhile.
        px = l->images[static_cast<size_t>(index)];
        cx = l->cx;
        cy = l->cy;
        bk = l->background;
    }
    // The background fills the whole image rectangle first and so shows through the transparent
    // pixels.
    if (bk != CLR_NONE) {
        HBRUSH b = g::CreateSolidBrush(bk);
        RECT r{x, y, x + cx, y + cy};
        g::FillRect(hdc, &r, b);
        g::DeleteObject(b);
    }
    for (int yy = 0; yy < cy; ++yy)
        for (int xx = 0; xx < cx; ++xx) {
            uint32_t p = px[static_cast<size_t>(yy) * cx + xx];
            // Alpha only decides whether a pixel is drawn: zero leaves the context as it is, and
            // any other value is drawn at full strength without blending.
            if (p >> 24) g::SetPixel(hdc, x + xx, y + yy, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    return TRUE;
}

namespace detail {
void drawImage(HIMAGELIST list, int index, HDC hdc, int x, int y) {
    if (list) ImageList_Draw(list, index, hdc, x, y, ILD_TRANSPARENT);
}
}  // namespace detail

}  // namespace platform::user
