// kvmedia's verbs: each takes the arguments after its name and answers the exit status.
#pragma once

#include <string>

#include "medialib/kinetra.h"
#include "tools/verb_main.h"

namespace kvmedia {

// Exit statuses shared by the verbs.
enum Exit : int {
    kExitOk = 0,
    kExitUsage = 1,
    kExitLibrary = 2,   // the media library did not initialise
    kExitOpen = 3,      // no source opens the file
    kExitFrame = 4,     // the frame could not be had
    kExitWrite = 5,     // the output could not be written
    kExitStart = 6,     // the save refused to start
    kExitEnd = 7,       // the save did not end with a complete file
    kExitMiFalse = 8,   // an Mi conversion was accepted but wrote nothing (S_FALSE)
    kExitMiError = 9,   // an Mi conversion refused its arguments or source (E_*)
    kExitConvert = 10,  // a conversion's negative result r gives 10 - r (11 for -1 ... 25 for -15)
};

using Verb = kv::tools::Verb;

int runInfo(int argc, char** argv);
int runFrame(int argc, char** argv);
int runPcm(int argc, char** argv);
int runProbe(int argc, char** argv);
int runPlay(int argc, char** argv);
int runSave(int argc, char** argv);
int runConvert(int argc, char** argv);
int runJoin(int argc, char** argv);
int runMi(int argc, char** argv);

// The media library, initialised for as long as the object lives.
class Library {
  public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool ready() const { return ready_; }

  private:
    bool ready_ = false;
};

// The Windows path of a Linux file (its folder becomes visible to the platform); empty when none.
std::u16string windowsPathOf(const std::string& linuxPath);
// A stream of the file: still pictures (JPEG, PNG, BMP, TIFF) through the picture source, every
// other file through KtrCreateStream. 0 when nothing opens it.
StreamHandle openStream(const std::string& linuxPath);

}  // namespace kvmedia
