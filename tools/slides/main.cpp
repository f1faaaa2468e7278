// kvslides: the slide-show engine from a shell.
#include <cstdio>
#include <string>

#include "tools/slides/verbs.h"

namespace {

using namespace kvslides;

// Dispatches the tool's verbs from one table. Each row pairs a name with its help text and the
// function that does the work, and main hands the table to the shared runVerbMain together with
// the help printer and two exit statuses. The help printer walks the same table, so a new verb
// needs just a new row to appear in the help. The help texts carry their own line breaks and
// indentation for continuation lines, and they end without a newline because the printer adds one.
constexpr Verb kVerbs[] = {
    {"picture",
     "picture IN OUT [--crop L,T,R,B] [--adjust B,C,T] [--rotate DEG] [--resize WxH]\n"
     "                [--resize-surface WxH] [--depth 16|24|32] [--overlay RGBA.png@X,Y]\n"
     "      runs the picture tools on IN in the order given and writes OUT (.png: PNG, else a\n"
     "      24-bit BMP)",
     runPicture},
    {"effect",
     "effect NAME [--mode M | --intensity I | --pancrop L,T,R,B:L,T,R,B[:A0:A1[:IN:OUT[:X0,Y0:X1,Y1]]]]\n"
     "                --total T (--elapsed E | --steps N PREFIX) [--size WxH] [--depth 24|32]\n"
     "                [--fill 0xBBGGRR] [--blits FILE] FIRST [SECOND] [OUT.png]\n"
     "      one step of a catalogue effect (SECOND for transitions) into OUT.png, or N steps from 0 to T\n"
     "      into PREFIX0000.png ...; --blits lists every blit of each step",
     runEffect},
    {"effects", "effects\n      lists the catalogue: index, name, kind, built or pending, modes", runEffects},
    {"make",
     "make OUT.xml [--version HEX] [--duration MS] [--transition NAME[:MODE]@MS] [--filter NAME:I]\n"
     "                [--pancrop L,T,R,B:L,T,R,B[:A0:A1[:IN:OUT[:X0,Y0:X1,Y1]]]] [--audio FILE] [--root "
     "DIR]\n"
     "                [--repeat] [--wind] [--keep-end] [--background 0xBBGGRR] [--line TEXT]...\n"
     "                [--font FACE[:HEIGHT]] FILE...\n"
     "      a project of the pictures in order (each --duration long, overlapping by the transition) into "
     "OUT.xml",
     runMake},
    {"check", "check FILE\n      loads a project and prints its header, tracks, clips and effects", runCheck},
    {"save", "save IN OUT\n      loads the project IN and saves it as OUT", runSave},
    {"prepare",
     "prepare PROJECT CLIP --play WxH [--depth 24|32] [--full-decode] OUT.png [--begin B.png --end E.png]\n"
     "      prepares picture clip CLIP as the clip thread does for a WxH play area and writes its surface\n"
     "      (and its pan/crop's first and last frames)",
     runPrepare},
    {"still", "still PROJECT CLIP WxH OUT.png\n      the clip's picture at WxH as the host's still picture",
     runStill},
    {"play",
     "play PROJECT [--size WxH] [--screen WxH] [--display-depth D] [--max WxH] [--at MS,...|--fps N]\n"
     "                [--out PREFIX] [--y4m FILE] [--wav FILE] [--command "
     "MS:pause|resume|next|prev|seek=P|stop]...\n"
     "                [--progress-window] [--no-sound-device] [--realtime] [--stats]\n"
     "      plays the project in a WxH window on the virtual clock (real time with --realtime), writing the\n"
     "      window at each capture position as PREFIX-<ms>.png or into a Y4M file and the sound as a WAV "
     "file",
     runPlay},
    {"export",
     "export PROJECT OUT [--type N] [--mode M] [--quality Q] [--param W,H,FPS,RATE,WM]\n"
     "                [--writer kinetra|y4m] [--part-limit BYTES] [--stats]\n"
     "      exports the project as a movie of save type N (without --type: .mpg/.mpeg 0, .mp4 9, .wmv 12)\n"
     "      and mode M (1: 25 fps, else 29.97 fps); --writer y4m writes OUT as Y4M and OUT.wav",
     runExport},
};

// The stream is the caller's choice, so the same text can serve a request for help and a complaint
// about bad arguments.
void usage(FILE* to) {
    std::fputs("usage: kvslides VERB ARGUMENTS\nverbs:\n", to);
    // The help text goes in as an argument and not as the format, so a percent sign in a row would
    // print as it stands. The two leading blanks indent a verb's first line only.
    for (const Verb& v : kVerbs) std::fprintf(to, "  %s\n", v.usage);
    // These numbers are written out by hand and not built from the kExit constants, so a change to
    // either has to be made in both.
    std::fputs(
        "exit status: 0 done, 1 a picture or project could not be read, processed or written, 2 bad "
        "arguments\n",
        to);
}

}  // namespace

// The failure status is not passed here: it comes from the verb functions, which return it
// themselves. They get their arguments with the program and verb names already removed, as
// runPicture shows by reading IN from argv[0].
int main(int argc, char** argv) {
    return kv::tools::runVerbMain("kvslides", argc, argv, kVerbs, usage, kExitOk, kExitUsage);
}
