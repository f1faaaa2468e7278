// kvslides verbs: each takes the arguments after its name and returns the program's exit status.
#pragma once

namespace kvslides {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a picture could not be read, processed or written
constexpr int kExitUsage = 2;

struct Verb {
    const char* name;
    const char* usage;
    int (*run)(int argc, char** argv);
};

int runPicture(int argc, char** argv);

}  // namespace kvslides
