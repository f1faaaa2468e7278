// The capture host's command line: usage text, parsing and the size check.
#include "tools/capture/options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/core/camera_state.h"
#include "tools/capture/property_names.h"
#include "tools/rig/input_checks.h"

using namespace platform::ks;

namespace tools::capture {

namespace {

// Turns the command line into an Options value and refuses what the capture cannot use. Parse
// walks the arguments once: source options are offered to ParseSourceOption first, then come the
// switches without a value, then the options that take the next argument. ParseInt accepts a
// number only if it fills the whole text and lies within the limits, so "30x" and an empty text
// fail, and strtol's clamped result for a huge number falls outside the limits used here. Refusals
// go through Fail, which prints the message and returns false. CheckMode is a separate step on the
// finished options, because width and height must be judged together.
bool ParseInt(const char* text, long min, long max, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

// The two %s places are filled in order, first the source options and then the property list. The
// text is a printf format, so a literal percent sign added to it must be doubled.
void Usage(FILE* to) {
    std::fprintf(
        to,
        "usage: kvcapture [options]\n"
        "  Loads the camera driver on the simulated platform with the simulated camera, opens its\n"
        "  capture filter, negotiates a format and writes the captured frames as a Y4M clip.\n"
        "options:\n"
        "  --output FILE        Y4M file to write (default capture.y4m; written under FILE.part\n"
        "                       and renamed when the capture is complete)\n"
        "  --frames N           frames to capture, 1 to 1000000 (default 30)\n"
        "  --size WxH           640x480 (default), 352x288, 320x240, 176x144 or 160x120\n"
        "                       (352x288 and 176x144 are captured smaller and scaled by the driver)\n"
        "  --format F           i420 (default), iyuv or yuy2 (stored as planar 4:2:2)\n"
        "  --fps N              5, 10, 15 (default), 20, 25, 30, 60, 75 or 90\n"
        "%s"
        "  --set NAME=VALUE     sets a camera or effect property before the capture (repeatable):\n"
        "%s"
        "  --device             captures through the running device host (kvdevhost) instead of a\n"
        "                       driver of its own; the host's options choose what the camera films\n"
        "  --stats              after the capture, one line per driver counter of dropped or damaged\n"
        "                       data (transport, pipeline, decoder: name, value, meaning), then the\n"
        "                       bus's and the camera's own counts, how the temporal enhancer made its\n"
        "                       outputs (interpolated, repeated, copied), with face tracking (--set\n"
        "                       zoom=1) the faces found and the box followed per frame, and with room\n"
        "                       security on, for each second of stream time whether the alarm was raised\n"
        "  --packet-errors N    the bus damages N packets spread over the capture: half carry an\n"
        "                       error status, half arrive with their bytes inverted (0 to 100000)\n"
        "  --trace-faces FILE   writes per tracked frame the faces found, the box followed and the\n"
        "                       zoom window (zoom factor, centre in percent of the picture)\n"
        "  --security-picture FILE\n"
        "                       at the end, reads the still picture room security kept of its last\n"
        "                       alarm and writes it as a PNG (fails when none waits)\n"
        "  --unplug-after N     pulls the camera out after N frames, 0 to 1000000 (surprise removal;\n"
        "                       0 before the first frame)\n"
        "  --logo FILE          uploads a PNG (its transparency kept) or JPEG of 8x8 to 640x480 as the\n"
        "                       logo before the capture; draw it with --set logo=1 and place it with\n"
        "                       --set logo-x=N --set logo-y=N\n"
        "  --test-data-dir DIR  TEST ONLY: switches on a feature the shipped driver does not have, a\n"
        "                       data directory: the driver reads and writes its data files (the logo\n"
        "                       in currlogo.vbm) in DIR, created when missing\n"
        "  --test-background-replacement PICTURE\n"
        "                       TEST ONLY: switches on background replacement, which the shipped\n"
        "                       driver leaves off: PICTURE (PNG or JPEG up to 640x480) replaces the\n"
        "                       scene, learnt from frame 10 (the scene must be empty then)\n"
        "  --help               this text\n",
        tools::capture::SourceOptionsHelp(), tools::capture::PropertyHelp().c_str());
}

// The constant false lets callers print and leave in one statement: "return Fail(text)" in a bool
// function, "return Fail(text), 1" where an exit code is due.
bool Fail(const std::string& message) {
    std::fprintf(stderr, "kvcapture: %s\n", message.c_str());
    return false;
}

// Stops at the first bad argument, which can leave the options partly filled, so they are of use
// only after true. For a single-valued option given twice, the later value wins.
bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Ends the process at once with code 0, so arguments after it are not looked at, while a
        // bad argument before it is still reported.
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        std::string error;
        // The index is passed by pointer so that the call can move past a value it uses. 0 means
        // that the argument is not a source option, a negative result is an error with its text,
        // and anything else means it was handled.
        if (const int taken = tools::capture::ParseSourceOption(argc, argv, &i, &o.camera, &error);
            taken != 0) {
            if (taken < 0) return Fail(error);
            continue;
        }
        if (arg == "--device") {
            o.device = true;
            continue;
        }
        if (arg == "--stats") {
            o.stats = true;
            continue;
        }
        // The options below need a value, so a last argument that gets here is either unknown or
        // lacks one, and the message names both cases.
        if (i + 1 >= argc) {
            return Fail("unknown option or missing value: " + arg);
        }
        // Takes the next argument whatever the option turns out to be; an unknown name is noticed
        // only at the end of the chain.
        const char* value = argv[++i];
        long n = 0;
        if (arg == "--output") {
            o.output = value;
        } else if (arg == "--trace-faces") {
            o.traceFaces = value;
        } else if (arg == "--security-picture") {
            o.securityPicture = value;
        } else if (arg == "--logo") {
            o.logo = value;
        } else if (arg == "--test-data-dir") {
            o.testDataDirectory = value;
        } else if (arg == "--test-background-replacement") {
            o.testBackground = value;
        } else if (arg == "--frames") {
            // The lower limit is 1 because the frame count is later a divisor when packet errors
            // are spread over the capture.
            if (!ParseInt(value, 1, 1000000, &n)) return Fail("--frames takes a number from 1 to 1000000");
            o.frames = static_cast<int>(n);
        } else if (arg == "--unplug-after") {
            // 0 is allowed and means before the first frame, so zero cannot stand for "not asked
            // for"; the capture tests for a count of 0 or more.
            if (!ParseInt(value, 0, 1000000, &n)) return Fail("--unplug-after takes a frame count");
            o.unplugAfter = static_cast<int>(n);
        } else if (arg == "--packet-errors") {
            if (!ParseInt(value, 0, 100000, &n))
                return Fail("--packet-errors takes a count from 0 to 100000");
            o.packetErrors = static_cast<int>(n);
        } else if (arg == "--fps") {
            // Index 0 is accepted for the rate 5 alone; for another rate it is taken to mean that
            // the rate is not in the table.
            if (!ParseInt(value, 1, 90, &n) ||
                (driver::core::IndexFromRate(static_cast<int32_t>(n)) == 0 && n != 5)) {
                return Fail(std::string("--fps ") + value +
                            ": the camera serves 5, 10, 15, 20, 25, 30, 60, 75 or 90");
            }
            o.fps = static_cast<int>(n);
        } else if (arg == "--size") {
            if (!tools::capture::ParseSize(value, &o.width, &o.height)) {
                return Fail(std::string("--size takes WxH, not ") + value);
            }
        } else if (arg == "--format") {
            const std::string f = value;
            if (f == "i420") {
                o.fourcc = kFourCCI420;
            } else if (f == "iyuv") {
                o.fourcc = kFourCCIYUV;
            } else if (f == "yuy2") {
                o.fourcc = kFourCCYUY2;
            } else {
                return Fail("--format takes i420, iyuv or yuy2, not " + f);
            }
        } else if (arg == "--set") {
            const char* eq = std::strchr(value, '=');
            char* end = nullptr;
            // Without an equals sign nothing is parsed and end stays null. "zoom=1" gives the name
            // "zoom" and the value 1.0.
            const double v = eq != nullptr ? std::strtod(eq + 1, &end) : 0.0;
            // The order matters: the missing equals sign is tested before end is dereferenced. The
            // rest refuses an empty name, a missing number and text behind the number; isfinite
            // refuses "inf" and "nan", which strtod accepts.
            if (eq == nullptr || eq == value || end == eq + 1 || *end != '\0' || !std::isfinite(v)) {
                return Fail(std::string("--set takes NAME=VALUE with a number, not ") + value);
            }
            // Appended rather than merged, so repeated names are kept in order. Whether the name
            // exists is settled when the property is set.
            o.settings.push_back({std::string(value, eq), v});
        } else {
            return Fail("unknown option: " + arg);
        }
    }
    return true;
}

// Sizes the pin offers; the capture-mode choice serves those the camera does not send by pre-scaling.
bool CheckMode(const Options& o) {
    char text[200];
    // Width and height are compared as pairs, so 640x240 is refused although both numbers occur in
    // the list. Run calls this before the driver is loaded and turns a false into exit code 2.
    const bool pin = (o.width == 640 && o.height == 480) || (o.width == 352 && o.height == 288) ||
                     (o.width == 320 && o.height == 240) || (o.width == 176 && o.height == 144) ||
                     (o.width == 160 && o.height == 120);
    if (!pin) {
        std::snprintf(text, sizeof(text), "the pin offers no %dx%d format", o.width, o.height);
        return Fail(text);
    }
    return true;
}

}  // namespace tools::capture
