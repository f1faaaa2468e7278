// kvmedia: the media library from a shell. Each verb opens a file through Kinetra as the desktop
// application does and prints or writes what the library answers.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/media/verbs.h"

namespace {

using namespace kvmedia;

// One line per verb; later verbs are added here.
constexpr Verb kVerbs[] = {
    {"info", "info FILE              the stream record (sizes, rate, lengths, formats)", runInfo},
    {"frame",
     "frame FILE N OUT.png   frame N (from 0) as a PNG\n"
     "  frame FILE --ms T OUT.png   the frame at T milliseconds\n"
     "  frame FILE --all|--from N [--to M] [--every K] OUT%04d.png   a range of frames from one\n"
     "    opening, each named by its number (%d or %0Nd; %% for a percent sign)",
     runFrame},
    {"pcm", "pcm FILE OUT.wav       the sound as PCM in the file's own format, as a WAV file", runPcm},
    {"probe", "probe FILE             what the probes and codec sniffers answer", runProbe},
    {"play",
     "play FILE [--window PREFIX[:N]] [--wav OUT.wav] [--stats]\n"
     "                         plays the clip in a window (X11 when DISPLAY is set) until it stops;\n"
     "                         writes the window every N ms (500) as PREFIX-<ms>.png, the sound as\n"
     "                         OUT.wav, and with --stats the processor time it cost",
     runPlay},
    {"save",
     "save SRC|--pattern WxH OUT [--type N] [--count N] [--dib] [--mp3-tag FILE] [record options]\n"
     "                         saves the source (or a test pattern with a tone) through the save API;\n"
     "                         the type follows OUT's extension unless --type is given. Record options:\n"
     "                         --subtype --width --height --quality --rate --video-ms --audio-ms\n"
     "                         --channels --sample-rate --bits --param1 --param2 --video-compressor\n"
     "                         --audio-compressor",
     runSave},
};

void usage(FILE* to) {
    std::fputs(
        "usage: kvmedia VERB ARGUMENTS\n"
        "  Opens media files through the media library: clips through its sources, still pictures\n"
        "  (JPEG, PNG, BMP, TIFF) through its picture source (4 s, one frame).\n"
        "verbs:\n",
        to);
    for (const Verb& v : kVerbs) std::fprintf(to, "  %s\n", v.usage);
    std::fputs(
        "exit status: 0 done, 1 bad arguments, 2 the library did not start, 3 the file does not open,\n"
        "  4 no such frame, 5 the output could not be written, 6 the save refused to start,\n"
        "  7 the save did not end with a complete file\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    return kv::tools::runVerbMain("kvmedia", argc, argv, kVerbs, usage, kExitOk, kExitUsage);
}
