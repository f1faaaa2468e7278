// kvslides verbs: each takes the arguments after its name and returns the program's exit status.
#pragma once

#include "tools/verb_main.h"

namespace kvslides {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a picture or project could not be read, processed or written
constexpr int kExitUsage = 2;

using Verb = kv::tools::Verb;

int runPicture(int argc, char** argv);
int runEffect(int argc, char** argv);
int runEffects(int argc, char** argv);
int runMake(int argc, char** argv);
int runCheck(int argc, char** argv);
int runSave(int argc, char** argv);
int runPrepare(int argc, char** argv);
int runStill(int argc, char** argv);
int runPlay(int argc, char** argv);
int runExport(int argc, char** argv);

}  // namespace kvslides
