// kvelement: loads the capture element plug-in, places a `vcap` element in a small host window and runs
// numbered commands on it, printing each result, the outputs, and every notification the element sends.
// Exit status 0 when every step ran; 1 bad arguments; 2 the plug-in does not load; 3 no element.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "capture/pix_capture.h"
#include "platform/base/program_folder.h"
#include "platform/base/utf16.h"
#include "platform/gdi/surface.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/paths.h"
#include "tools/element/steps.h"

namespace {

using namespace platform;
using namespace kvelement;
using enum capture::VcapCommand;
using pixcore::PixObj;
using pixcore::PixValue;
using platform::base::toUtf8;

// Drives one capture element from the command line, step by step. parseOptions turns the arguments
// into one ordered list of steps; main then loads the plug-in, builds a window from a temporary
// skin, finds the element in it and runs the list. A command step puts its two arguments into Cell
// objects, sends their values or addresses to the element and prints what came back. The element
// reports through the status and event callbacks, which record codes in lists that the until steps
// poll through runUntil. The callbacks and parseOptions share file-level variables, so the element
// pointer is set before the callbacks are registered.
constexpr const char* kUsage =
    "usage: kvelement [--plugin FILE] [--size WxH] [--motion-pictures DIR] STEP...\n"
    "  --motion-pictures DIR takes the motion pictures the element offers (code 1247) as DIR/motionN.jpg.\n"
    "  Steps run in order: --cmd [G/]N[:P1[:P2]] (group 48 unless G is given), --wait MS, --png FILE\n"
    "  (a picture of the preview window, or of the host window before there is one), --until-picture MS\n"
    "  (until the preview shows something other than black; exit status 5 when it does not), --keys TEXT\n"
    "  (typed into the preview window, \"{ESC}\" and the like as keys), --until-status CODE:MS (until the\n"
    "  element sends that status code), --until-event CODE[:VALUE]:MS (until the element sends that\n"
    "  event, e.g. 1246:0 the end of a motion), --clock (prints the program's clock), --script FILE.\n"
    "  Arguments: a number; i or i=V an int cell; f=V,.. or fN float cells; d=V a double; w a text buffer;\n"
    "  h a window cell; r 20 device records; z 64 frame sizes; logo=ON,SCALE,PATH a logo request;\n"
    "  s=TEXT or any other word a text.\n"
    "  Example: kvelement --cmd 2:i --cmd 6:4:shot.jpg --cmd 4:i --png preview.png\n";

// Lets the program run for at most `ms` in steps of 10 ms, until `done` holds: frames come from the camera
// in real time, timers follow the program's clock. Whether `done` held.
template <class Done>
bool runUntil(uint32_t ms, Done done) {
    // Tested before any sleep, so a condition that already holds costs no time; with ms 0 this is
    // the only test.
    if (done()) return true;
    // A limit that is not a multiple of 10 is rounded up: 25 gives passes at t = 0, 10 and 20, so
    // the program's clock moves 30 ms. Real time runs at least as long, since pumping comes on top
    // of the sleeps.
    for (uint32_t t = 0; t < ms; t += 10) {
        usleep(10000);
        user::pumpUntilIdle();
        user::advanceTime(10);
        if (done()) return true;
    }
    // `done` was tested at the end of the last pass, so it needs no further test here.
    return false;
}

// Status codes seen so far (for until-status).
std::vector<int>& seenStatus() {
    // The list is never cleared, so an until-status step is met at once by a code that arrived
    // during an earlier step. A step cannot wait for a second occurrence of the same code.
    static std::vector<int> codes;
    return codes;
}
// Events seen so far with their value (-1 for those without one), for until-event.
std::vector<std::pair<int, int>>& seenEvents() {
    // Kept for the whole run like the status codes: an event sent while an earlier command ran
    // still satisfies a later until-event.
    static std::vector<std::pair<int, int>> events;
    return events;
}

// Registered with the element by main. The code is recorded before it is printed, and `data` is
// read as an integer only for the motion code, since the other codes are printed without a value.
int status(int code, void* data) {
    seenStatus().push_back(code);
    if (code == capture::kNotifyMotion && data)
        std::printf("status %d (%d)\n", code, *static_cast<int32_t*>(data));
    else
        std::printf("status %d\n", code);
    // Flushed on every notification, so the lines show up promptly even when the output goes to a
    // pipe or a file.
    std::fflush(stdout);
    return 0;
}

// The element and where motion pictures go (empty: the host declines them).
PixObj theElement = nullptr;
// Filled by parseOptions from --motion-pictures, and read only in the event callback.
std::string motionFolder;
// Raised before each attempt to save, so the first file is motion1.jpg and a failed save still
// uses up its number.
int motionPictures = 0;

// The answer matters to the element: 1 is returned only for a motion picture that this callback
// handled with a folder given, 0 for everything else.
int event(int code, void* data) {
    // The value is kept only for the motion code. Other events get -1, so an until-event step that
    // asks for a value of 0 or more does not match them.
    seenEvents().emplace_back(code,
                              code == capture::kNotifyMotion && data ? *static_cast<int32_t*>(data) : -1);
    // The data of a pan drag is read as two consecutive floats.
    if (code == capture::kNotifyPanDragged && data) {
        const float* f = static_cast<const float*>(data);
        std::printf("event %d (%.4f, %.4f)\n", code, f[0], f[1]);
    } else if (code == capture::kNotifyMotion && data) {
        std::printf("event %d (%d) at %u ms\n", code, *static_cast<int32_t*>(data),
                    static_cast<unsigned>(user::GetTickCount()));
    } else if (code == capture::kNotifyMotionPicture && data) {
        auto* r = static_cast<capture::MotionPictureRecord*>(data);
        std::printf("event %d (%dx%d, %d chunks)\n", code, r->width, r->height, r->chunkCount);
        // Without a folder the picture is only reported, and the function falls through to return
        // 0.
        if (!motionFolder.empty() && theElement) {
            // Taken: the picture is saved by command 41 from inside the call.
            std::string path = motionFolder + "/motion" + std::to_string(++motionPictures) + ".jpg";
            std::u16string win = win32::exposeLinuxPath(path);
            // The whole path field is cleared first because u16string::copy writes no terminator.
            // With the copy limited to kPathChars - 1 characters, a zero always remains at the
            // end.
            std::fill(std::begin(r->path), std::end(r->path), u'\0');
            win.copy(r->path, capture::kPathChars - 1);
            // The record the element handed in is itself the command's argument, now carrying the
            // path, and it is used while the callback is still running.
            PixValue saved =
                capture::SendCommand(theElement, VCAP_SAVE_MOTION_PICTURE, reinterpret_cast<PixValue>(r), 0);
            std::printf("motion picture %s %s\n", saved == 1 ? "saved to" : "not saved to", path.c_str());
            std::fflush(stdout);
            return 1;
        }
    } else {
        std::printf("event %d\n", code);
    }
    std::fflush(stdout);
    return 0;
}

// Storage of one argument for one run.
struct Cell {
    // A reference, so the step that holds the argument must outlive the cell. In main the cells
    // live for one pass of the loop over o.steps, which does not change during the run.
    const Argument& arg;
    int32_t i = 0;
    std::vector<float> floats;
    double real = 0;
    std::u16string text;
    std::vector<char16_t> wide;
    HWND window = nullptr;
    std::vector<capture::CaptureDeviceRecord> records;
    std::vector<capture::FrameSizeEntry> sizes;
    capture::LogoRequest logo{};

    // Fills only the member that belongs to the argument's kind; the others stay empty. An output
    // cell starts with the given or a zero value, so what print shows afterwards is either that
    // start value or what the element wrote.
    explicit Cell(const Argument& a) : arg(a) {
        using K = Argument::Kind;
        switch (a.kind) {
            case K::Int:
                i = static_cast<int32_t>(a.number);
                break;
            case K::Floats:
                floats = a.floats;
                break;
            case K::Double:
                real = a.real;
                break;
            case K::Text:
                // A Linux path reaches the element as the Windows path that names it.
                text = a.text.starts_with(u"/") ? win32::exposeLinuxPath(toUtf8(a.text)) : a.text;
                break;
            case K::Wide:
                // All zeros, so the buffer reads as an empty string if the element writes nothing.
                wide.assign(capture::kPathChars, 0);
                break;
            case K::Records:
                records.assign(capture::kMaxDevices, capture::CaptureDeviceRecord{});
                break;
            case K::Sizes:
                // 64 is the starting size; main enlarges it before the call when the element
                // reports more.
                sizes.assign(64, capture::FrameSizeEntry{});
                break;
            // A logo request packs three fields of the argument: number is the on switch, real the
            // scale and text the path.
            case K::Logo: {
                logo.on = static_cast<int32_t>(a.number);
                logo.scale = static_cast<float>(a.real);
                std::u16string p = a.text.starts_with(u"/") ? win32::exposeLinuxPath(toUtf8(a.text)) : a.text;
                // copy adds no terminator; the zeros from the initialised logo after the copied
                // characters end the path.
                p.copy(logo.path, capture::kPathChars - 1);
                break;
            }
            default:
                break;
        }
    }
    // A plain number travels by value, every other handled kind as the address of storage inside
    // this cell. The address holds only while the cell lives and its vectors are not resized, so
    // main settles the size of `sizes` before calling this.
    PixValue value() {
        using K = Argument::Kind;
        switch (arg.kind) {
            case K::Number:
                return static_cast<PixValue>(arg.number);
            case K::Text:
                return reinterpret_cast<PixValue>(text.c_str());
            case K::Int:
                return reinterpret_cast<PixValue>(&i);
            case K::Floats:
                return reinterpret_cast<PixValue>(floats.data());
            case K::Double:
                return reinterpret_cast<PixValue>(&real);
            case K::Wide:
                return reinterpret_cast<PixValue>(wide.data());
            case K::Window:
                return reinterpret_cast<PixValue>(&window);
            case K::Records:
                return reinterpret_cast<PixValue>(records.data());
            case K::Sizes:
                return reinterpret_cast<PixValue>(sizes.data());
            case K::Logo:
                return reinterpret_cast<PixValue>(&logo);
        }
        // Reached for a kind that has no case above, which passes 0 to the element.
        return 0;
    }
    // `count` is the other argument's int cell when it has one (how many records or sizes to show).
    void print(const char* name, int count) const {
        using K = Argument::Kind;
        // Called after the command, so it shows the cell as the element left it. Numbers, texts
        // and logo requests are inputs and print nothing.
        switch (arg.kind) {
            case K::Int:
                std::printf("  %s = %d\n", name, i);
                break;
            case K::Floats:
                std::printf("  %s =", name);
                for (float f : floats) std::printf(" %.4f", f);
                std::printf("\n");
                break;
            case K::Double:
                std::printf("  %s = %.4f\n", name, real);
                break;
            case K::Wide:
                // Building the string from the pointer stops at the first zero, so the unused rest
                // of the buffer is not printed.
                std::printf("  %s = \"%s\"\n", name, toUtf8(std::u16string(wide.data())).c_str());
                break;
            case K::Window:
                std::printf("  %s = %s\n", name, window ? "window" : "null");
                break;
            case K::Records:
                // The count may come from the element, so it is capped at the number of records
                // allocated; zero or a negative count prints nothing.
                for (int n = 0; n < std::min<int>(count, capture::kMaxDevices); ++n) {
                    const capture::CaptureDeviceRecord& r = records[n];
                    // Blank records are skipped but keep their place, so the printed index is
                    // still the index in the array.
                    if (!r.friendlyName[0] && !r.devicePath[0]) continue;
                    std::printf("  %s[%d] = \"%s\" \"%s\"\n", name, n,
                                toUtf8(std::u16string(r.friendlyName)).c_str(),
                                toUtf8(std::u16string(r.devicePath)).c_str());
                }
                break;
            case K::Sizes:
                for (int n = 0; n < std::min<int>(count, static_cast<int>(sizes.size())); ++n)
                    std::printf("  %s[%d] = %dx%d\n", name, n, sizes[n].width, sizes[n].height);
                break;
            default:
                break;
        }
    }
};

std::string programFolder() {
    return platform::base::programFolder();
}

// Returns false, leaving `out` untouched, only when the file cannot be opened. An empty file
// counts as read and gives an empty text.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Whether the preview's part of the host window shows anything but black.
bool showsPicture(PixObj element, HWND host) {
    // Asked for again on each call, because an earlier command or the waiting itself may have
    // changed whether there is a preview window.
    HWND preview = nullptr;
    capture::SendCommand(element, VCAP_GET_PREVIEW_WINDOW, 0, reinterpret_cast<PixValue>(&preview));
    if (!preview || !user::IsWindowVisible(preview)) return false;
    const gdi::Surface* surface = user::windowSurface(host);
    RECT r{};
    user::GetWindowRect(preview, &r);
    // The preview's rectangle is in screen coordinates while the surface is the host's, so the
    // host's client origin is subtracted: a preview at screen x 110 in a host whose client area
    // starts at 100 is scanned from surface column 10.
    POINT origin{0, 0};
    user::ClientToScreen(host, &origin);
    if (!surface) return false;
    // Both loops are clipped to the surface, so a preview that lies partly outside the host is
    // scanned only where pixels exist. The first pixel that is not 0 ends the search.
    for (int y = std::max<int>(0, r.top - origin.y);
         y < std::min<int>(surface->height(), r.bottom - origin.y); ++y)
        for (int x = std::max<int>(0, r.left - origin.x);
             x < std::min<int>(surface->width(), r.right - origin.x); ++x)
            if (surface->pixel(x, y) != 0) return true;
    return false;
}

struct Options {
    std::string plugin;
    int width = 320, height = 240;
    std::vector<Step> steps;
};

// Reads the arguments from left to right and appends steps as they come, so commands, waits and
// whole scripts can be mixed and keep their order. It also returns false for --help, so main
// prints the usage and exits with 1 in that case too.
bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves `i` past it, so the loop does not read the value as an
        // option.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v, error;
        if (a == "--help" || a == "-h") return false;
        // Handled before a value is fetched, because this option takes none.
        if (a == "--clock") {
            Step clock;
            clock.verb = Step::Verb::Clock;
            o.steps.push_back(clock);
            continue;
        }
        if (!value(v)) {
            std::fprintf(stderr, "kvelement: %s needs a value\n", a.c_str());
            return false;
        }
        if (a == "--plugin") {
            o.plugin = v;
        } else if (a == "--motion-pictures") {
            motionFolder = v;
        } else if (a == "--size") {
            // Both numbers must parse and lie between 8 and 4096.
            if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width < 8 || o.height < 8 ||
                o.width > 4096 || o.height > 4096) {
                std::fprintf(stderr, "kvelement: bad size %s\n", v.c_str());
                return false;
            }
        } else if (a == "--cmd") {
            Step s;
            if (!parseCommand(v, s, error)) {
                std::fprintf(stderr, "kvelement: %s\n", error.c_str());
                return false;
            }
            o.steps.push_back(std::move(s));
        } else if (a == "--wait" || a == "--png" || a == "--until-picture" || a == "--keys" ||
                   a == "--until-status" || a == "--until-event") {
            // Rewrites the option as one script line so that parseScript serves both forms: --wait
            // 200 becomes "wait 200", and --until-event 1246:0:500 becomes "until-event 1246 0
            // 500". Colons are replaced only for the two until options that use them as
            // separators, since a file name or typed text may contain its own.
            std::string line = a.substr(2) + " " + v;
            if (a == "--until-status" || a == "--until-event")
                std::replace(line.begin(), line.end(), ':', ' ');

            if (!parseScript(line, o.steps, error)) {
                std::fprintf(stderr, "kvelement: %s\n", error.c_str());
                return false;
            }
        } else if (a == "--script") {
            std::string text;
            if (!readFile(v, text)) {
                std::fprintf(stderr, "kvelement: cannot read %s\n", v.c_str());
                return false;
            }
            if (!parseScript(text, o.steps, error)) {
                std::fprintf(stderr, "kvelement: %s: %s\n", v.c_str(), error.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "kvelement: unknown option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

// A skin folder of one window holding the element, removed when the program ends.
struct SkinFolder {
    // Stays empty when no folder could be made; the destructor then removes nothing.
    std::string path;
    SkinFolder(int w, int h) {
        // mkdtemp replaces the X characters in place, so it needs a writable array rather than a
        // string literal.
        char tmpl[] = "/tmp/kvelement.XXXXXX";
        if (!mkdtemp(tmpl)) return;
        path = tmpl;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before main has the skin loaded. The element's name "camera" must match the
        // name main looks up.
        std::ofstream(path + "/main.lui")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skin name=\"main\" width=\"" << w
            << "\" height=\"" << h
            << "\" colour=\"#000000\">\n  <container name=\"host\" x=\"0\" y=\"0\" width=\"" << w
            << "\" height=\"" << h
            << "\" layout=\"vertical\">\n    <element class=\"vcap\" name=\"camera\" width=\"" << w
            << "\" height=\"" << h << "\"/>\n  </container>\n</skin>\n";
    }
    ~SkinFolder() {
        // The error-code form of remove_all reports failure without throwing, which matters inside
        // a destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (o.plugin.empty()) o.plugin = programFolder() + "/PixCapture.so";
    // RTLD_NOW resolves all symbols here, so a plug-in with an unresolved one fails at this point
    // with a message from dlerror instead of in the middle of a step.
    void* module = dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "kvelement: cannot load %s: %s\n", o.plugin.c_str(), dlerror());
        return 2;
    }
    auto init = reinterpret_cast<PixValue (*)(PixValue)>(dlsym(module, "Pix0Init"));
    auto uninit = reinterpret_cast<PixValue (*)()>(dlsym(module, "Pix0Uninit"));
    if (!init || !uninit) {
        std::fprintf(stderr, "kvelement: %s has no Pix0Init/Pix0Uninit\n", o.plugin.c_str());
        return 2;
    }
    // The framework's classes and then the plug-in are set up before the window is created,
    // because the skin names the element class `vcap`.
    glimfold::registerFrameworkClasses();
    init(0);

    SkinFolder skin(o.width, o.height);
    // The record starts zeroed, and the string copies below rely on that since copy writes no
    // terminators.
    glimfold::PixAppCreateRecord rec{};
    rec.size = sizeof rec;
    rec.showCommand = user::SW_SHOW;
    win32::exposeLinuxPath(skin.path).copy(rec.skinFolder, 259);
    std::u16string(u"main.lui").copy(rec.mainSkin, 259);
    std::u16string(u"kvelement").copy(rec.title, 259);
    std::u16string(u"GlimfoldDll").copy(rec.frameworkName, 259);
    glimfold::PixApp app = glimfold::CreatePixAppW(&rec);
    // Each link of this chain, from application to window, root and named element, is tried only
    // if the one before succeeded. Any failure ends as a null element, so a single test below
    // covers them all.
    PixValue window = app ? glimfold::PixAppInterface(app, 4, 0, 0) : 0;
    PixObj root = window ? reinterpret_cast<PixObj>(glimfold::PixWinInterface(window, 3)) : nullptr;
    PixObj element = root ? reinterpret_cast<PixObj>(
                                pixcore::Pix0Inter(root, 4, 12, 1, reinterpret_cast<PixValue>("camera")))
                          : nullptr;
    // The class is checked as well as the pointer, so that capture commands go only to a capture
    // element.
    if (!element || !pixcore::Pix0IsA(element, capture::kClassCapture)) {
        std::fprintf(stderr, "kvelement: no capture element could be made\n");
        if (app) glimfold::PixAppInterface(app, 1, 0, 0);
        return 3;
    }
    HWND host = reinterpret_cast<HWND>(glimfold::PixWinInterface(window, 2));
    // Set before the event callback is registered, because that callback sends a command to this
    // element.
    theElement = element;
    capture::SendCommand(element, VCAP_SET_STATUS_CALLBACK, 0, reinterpret_cast<PixValue>(&status));
    capture::SendCommand(element, VCAP_SET_EVENT_CALLBACK, 0, reinterpret_cast<PixValue>(&event));
    user::pumpUntilIdle();

    // Holds the code of the latest failed step: 4 for a picture that was not written, 5 for an
    // until step that ran out of time. Later steps still run, and the result of a --cmd is printed
    // without affecting the exit status.
    int rc = 0;
    for (const Step& s : o.steps) {
        if (s.verb == Step::Verb::Keys) {
            HWND preview = nullptr;
            capture::SendCommand(element, VCAP_GET_PREVIEW_WINDOW, 0, reinterpret_cast<PixValue>(&preview));
            // Before there is a preview window the keys go to the host window.
            user::type(preview ? preview : host, platform::base::toUtf16(s.path));
            user::pumpUntilIdle();
            std::printf("typed %s\n", s.path.c_str());
            continue;
        }
        if (s.verb == Step::Verb::UntilPicture) {
            const bool shown = runUntil(s.milliseconds, [&] { return showsPicture(element, host); });
            // The extra argument is harmless for the first text: printf ignores arguments that its
            // format does not use.
            std::printf(shown ? "a picture is showing\n" : "no picture within %u ms\n", s.milliseconds);
            if (!shown) rc = 5;
            continue;
        }
        if (s.verb == Step::Verb::Clock) {
            std::printf("clock %u ms\n", static_cast<unsigned>(user::GetTickCount()));
            continue;
        }
        if (s.verb == Step::Verb::UntilStatus) {
            // Searches all codes since the callback was registered, so a status sent by the
            // command just before this step is not missed.
            auto seen = [&] {
                return std::find(seenStatus().begin(), seenStatus().end(), s.code) != seenStatus().end();
            };
            const bool came = runUntil(s.milliseconds, seen);
            if (came)
                std::printf("status %d came\n", s.code);
            else
                std::printf("no status %d within %u ms\n", s.code, s.milliseconds);
            if (!came) rc = 5;
            continue;
        }
        if (s.verb == Step::Verb::UntilEvent) {
            auto seen = [&] {
                return std::any_of(seenEvents().begin(), seenEvents().end(),
                                   [&](const std::pair<int, int>& e) {
                                       // A negative s.value accepts any value. With 1246:0 only
                                       // the pair (1246, 0) matches, so a 1246 event that carried
                                       // 5 does not end the wait.
                                       return e.first == s.code && (s.value < 0 || e.second == s.value);
                                   });
            };
            const bool came = runUntil(s.milliseconds, seen);
            // Messages still queued are handled before the next step, also when the event had come
            // already and runUntil returned without pumping.
            user::pumpUntilIdle();
            if (came)
                std::printf("event %d came\n", s.code);
            else
                std::printf("no event %d within %u ms\n", s.code, s.milliseconds);
            if (!came) rc = 5;
            continue;
        }
        if (s.verb == Step::Verb::Wait) {
            // The condition never holds, so the full time passes: 250 ms is 25 passes of sleeping,
            // pumping and advancing the clock.
            runUntil(s.milliseconds, [] { return false; });
            user::pumpUntilIdle();
            std::printf("waited %u ms\n", s.milliseconds);
            continue;
        }
        if (s.verb == Step::Verb::Picture) {
            HWND preview = nullptr;
            capture::SendCommand(element, VCAP_GET_PREVIEW_WINDOW, 0, reinterpret_cast<PixValue>(&preview));
            // Pending messages are handled first, so that the picture reflects the window's
            // current state.
            user::pumpUntilIdle();
            bool ok = user::SaveWindowPng(preview ? preview : host, s.path);
            std::printf("picture of the %s window %s %s\n", preview ? "preview" : "host",
                        ok ? "written to" : "could not be written to", s.path.c_str());
            if (!ok) rc = 4;
            continue;
        }
        // Both cells stay alive until the end of this pass: the element writes into them during
        // the call, and the prints below read them after it.
        Cell c1(s.p1), c2(s.p2);
        // Command 27 fills as many sizes as the device offers: make room for all of them.
        for (Cell* c : {&c1, &c2})
            if (c->arg.kind == Argument::Kind::Sizes) {
                // The count is asked for with no array, then the cell grows if it exceeds 64. With
                // 100 sizes the array gets 100 entries; with 10 it keeps its 64. This must come
                // before value() hands out the array's address.
                int32_t n = 0;
                capture::SendCommand(element, VCAP_GET_SIZES, reinterpret_cast<PixValue>(&n), 0);
                if (n > 64) c->sizes.assign(static_cast<size_t>(n), capture::FrameSizeEntry{});
            }
        PixValue r = pixcore::Pix0Inter(element, s.group, s.command, c1.value(), c2.value());
        std::printf("%u/%u -> %ld\n", s.group, s.command, static_cast<long>(r));
        // After the call, an int cell beside an array tells how many entries to show. If p1 is an
        // int cell that now holds 5, a size array in p2 prints its first 5 entries; without an int
        // cell in p1 the limit is kMaxDevices.
        int n1 = s.p1.kind == Argument::Kind::Int ? c1.i : capture::kMaxDevices;
        int n2 = s.p2.kind == Argument::Kind::Int ? c2.i : 64;
        // An array in p1 lists entries only when p2 is an int cell; otherwise the count passed is
        // 0.
        c1.print("p1", n2 == 64 && s.p2.kind != Argument::Kind::Int ? 0 : n2);
        c2.print("p2", n1);
        std::fflush(stdout);
        // Lets the messages caused by this command run, along with any notifications they bring,
        // before the next step starts.
        user::pumpUntilIdle();
    }

    // The window's control tree owns the element.
    glimfold::PixAppInterface(app, 1, 0, 0);
    // Comes after the window is closed, so the plug-in shuts down once its element is gone. The
    // skin folder is removed later, when main returns.
    uninit();
    return rc;
}
