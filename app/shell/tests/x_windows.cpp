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
