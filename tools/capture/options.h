// The capture host's command line: its options, their usage text and parsing, and the modes the pin offers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ks/fourcc.h"
#include "tools/rig/camera_rig.h"

namespace tools::capture {

struct Setting {
    std::string name;
    double value;
};

struct Options {
    std::string output = "capture.y4m";
    tools::capture::SourceOptions camera;
    bool device = false;  // through the device host instead of a driver of our own
    int frames = 30;
    int width = 640;
    int height = 480;
    int fps = 15;
    DWORD fourcc = kFourCCI420;
    std::vector<Setting> settings;
    bool stats = false;
    int unplugAfter = -1;
    int packetErrors = 0;
    std::string traceFaces;
    std::string securityPicture;
    std::string logo;
    std::string testDataDirectory;
    std::string testBackground;
};

// The usage text, to `to`.
void Usage(FILE* to);
// Says `message` on stderr as the program's complaint; false.
bool Fail(const std::string& message);
// Reads the command line into `o`; false after saying what is wrong. --help prints the usage and exits.
bool Parse(int argc, char** argv, Options& o);
// False, after saying so, when the pin offers no format of the requested size.
bool CheckMode(const Options& o);

}  // namespace tools::capture
