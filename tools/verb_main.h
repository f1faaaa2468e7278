// Verb programs: one table of verbs and the dispatch of argv[1] that kvmedia, kvslides and kvpix share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kv::tools {

struct Verb {
    const char* name;
    const char* usage;  // one or more lines for --help, each starting with the verb
    int (*run)(int argc, char** argv);
};

// Runs the verb argv[1] names with the arguments after it. --help and -h print the usage to standard
// output; no verb, an unknown one or a verb answering exitUsage print it to standard error.
template <std::size_t N>
int runVerbMain(const char* program, int argc, char** argv, const Verb (&verbs)[N], void (*usage)(FILE*),
                int exitOk, int exitUsage) {
    if (argc < 2) {
        usage(stderr);
        return exitUsage;
    }
    const char* verb = argv[1];
    if (std::strcmp(verb, "--help") == 0 || std::strcmp(verb, "-h") == 0) {
        usage(stdout);
        return exitOk;
    }
    for (const Verb& v : verbs) {
        if (std::strcmp(verb, v.name) != 0) continue;
        const int status = v.run(argc - 2, argv + 2);
        if (status == exitUsage) usage(stderr);
        return status;
    }
    std::fprintf(stderr, "%s: unknown verb %s\n", program, verb);
    usage(stderr);
    return exitUsage;
}

}  // namespace kv::tools
