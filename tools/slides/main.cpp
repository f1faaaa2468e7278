// kvslides: the slide-show engine from a shell.
#include <cstdio>
#include <string>

#include "tools/slides/verbs.h"

namespace {

using namespace kvslides;

constexpr Verb kVerbs[] = {
    {"picture",
     "picture IN OUT [--crop L,T,R,B] [--adjust B,C,T] [--rotate DEG] [--resize WxH]\n"
     "                [--resize-surface WxH] [--depth 16|24|32] [--overlay RGBA.png@X,Y]\n"
     "      runs the picture tools on IN in the order given and writes OUT (.png: PNG, else a\n"
     "      24-bit BMP)",
     runPicture},
};

void usage(FILE* to) {
    std::fputs("usage: kvslides VERB ARGUMENTS\nverbs:\n", to);
    for (const Verb& v : kVerbs) std::fprintf(to, "  %s\n", v.usage);
    std::fputs("exit status: 0 done, 1 a picture could not be read, processed or written, 2 bad arguments\n",
               to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return kExitUsage;
    }
    const std::string verb = argv[1];
    if (verb == "--help" || verb == "-h") {
        usage(stdout);
        return kExitOk;
    }
    for (const Verb& v : kVerbs) {
        if (verb != v.name) continue;
        const int status = v.run(argc - 2, argv + 2);
        if (status == kExitUsage) usage(stderr);
        return status;
    }
    std::fprintf(stderr, "kvslides: unknown verb %s\n", verb.c_str());
    usage(stderr);
    return kExitUsage;
}
