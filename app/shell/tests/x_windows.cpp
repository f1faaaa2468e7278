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
                    a.width == width && a.height == height;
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
