// What an X server shows, asked through Xlib (apart from the tests: Xlib's macros clash with GoogleTest).
#include <X11/Xlib.h>

#include <string>

bool xWindowShown(const std::string& display, const std::string& name, int width, int height) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool shown = false;
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, root, &root, &parent, &children, &n);
    for (unsigned i = 0; i < n && !shown; ++i) {
        char* title = nullptr;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &title) && title) {
            shown = name == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                    ((width <= 0 && height <= 0) || (a.width == width && a.height == height));
            XFree(title);
        }
    }
    if (children) XFree(children);
    XCloseDisplay(d);
    return shown;
}

// The bounding shape of the mapped top-level window of that name as rectangles {x, y, width, height};
// empty when there is no such window or it is not shaped.
#include <X11/extensions/shape.h>

#include <array>
#include <vector>

std::vector<std::array<int, 4>> xWindowShape(const std::string& display, const std::string& name) {
    std::vector<std::array<int, 4>> out;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return out;
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, root, &root, &parent, &children, &n);
    for (unsigned i = 0; i < n && out.empty(); ++i) {
        char* title = nullptr;
        if (!XFetchName(d, children[i], &title) || !title) continue;
        bool match = name == title;
        XFree(title);
        XWindowAttributes a;
        if (!match || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        int bounding = 0, clip = 0, xb, yb, xc, yc;
        unsigned wb, hb, wc, hc;
        XShapeQueryExtents(d, children[i], &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc);
        if (!bounding) continue;
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(d, children[i], ShapeBounding, &count, &ordering);
        for (int r = 0; r < count; ++r)
            out.push_back({rects[r].x, rects[r].y, rects[r].width, rects[r].height});
        if (rects) XFree(rects);
    }
    if (children) XFree(children);
    XCloseDisplay(d);
    return out;
}

// The mapped, untitled top-level windows of that width and height (0: any height) as {x, y, width, height} on
// the root.
std::vector<std::array<int, 4>> xUntitledWindows(const std::string& display, int width, int height) {
    std::vector<std::array<int, 4>> out;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return out;
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, root, &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
        char* title = nullptr;
        const bool titled = XFetchName(d, children[i], &title) && title && title[0];
        if (title) XFree(title);
        XWindowAttributes a;
        if (titled || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        if (a.width == width && (height == 0 || a.height == height))
            out.push_back({a.x, a.y, a.width, a.height});
    }
    if (children) XFree(children);
    XCloseDisplay(d);
    return out;
}

// A screenshot of the root window's rectangle as 0xRRGGBB pixels, row by row; empty when it fails.
std::vector<unsigned> xRootPixels(const std::string& display, int x, int y, int width, int height) {
    std::vector<unsigned> out;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return out;
    if (XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                out.push_back(static_cast<unsigned>(XGetPixel(image, col, row)) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
}
