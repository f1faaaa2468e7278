// kvpix: the layered image engine from a shell.
#include <cstdio>
#include <string>

#include "imaging/engine/pixengin.h"
#include "tools/pix/verbs.h"

namespace {

using namespace kvpix;

// Starts the program: it loads the file plug-ins, then hands the command line to a shared
// dispatcher together with the verb table. An entry of kVerbs joins the word typed, its help text
// and the function that runs it, so help and dispatch come from the same place. The functions
// share one signature and return an exit status. They receive the arguments after the verb, so
// argv[0] is the first argument and not the program's name.
int runVersion(int, char**) {
    std::puts("kvpix 1.0");
    return kExitOk;
}

// A new verb needs an entry here, with its function declared where this file can see it. The help
// texts carry the indentation of their continuation lines after each \n, because usage() indents
// just the first line of an entry.
constexpr Verb kVerbs[] = {
    {"run", "run SCRIPT\n      runs a line script over engine handles (docs/programs/kvpix.md)", runScript},
    {"info", "info FILE\n      prints the file's description, layers and property items", runInfo},
    {"import",
     "import FILE OUT.png [--mode N] [--thumb WxH | --fit WxH] [--keep-aspect] [--bits 8|16|24|48]\n"
     "             [--keep-palette] [--jpeg-shift N] [--layer N]\n"
     "      imports the file into a picture and writes one layer as PNG",
     runImport},
    {"transform",
     "transform IN OUT.png (--matrix a,b,c,d,e,f | --rotate DEG | --scale SX,SY | --mirror h|v)\n"
     "             [--clip l,t,r,b] [--shape]\n"
     "      carries the file's layer through the matrix and writes it with its mask as alpha",
     runTransform},
    {"resize", "resize IN OUT.png --ratio N/D [--mode 1|2]\n      scales the file's layer into a block",
     runResize},
    {"op",
     "op NAME [FIELD=VALUE ...] [--layer N] [--bits 8|16|24|48] [--keep-palette] [--selection SEL.png]\n"
     "             [--progress] [--cancel-after N] [--seed N] IN OUT.png\n"
     "      runs an image operation of pixTools.so on the layer; prints out=CODE rect=L,T,R,B crc=...",
     runOp},
    {"ops", "ops\n      prints the operation catalogue", runOps},
    {"flatten",
     "flatten OUT.png --canvas WxH [--background RRGGBB] [--zoom N/D] [--area l,t,r,b] LAYER...\n"
     "             LAYER: FILE[@x,y][:opacity=N][:mask=M.png][:hidden], bottom first\n"
     "      merges the files' layers into one picture, its coverage as alpha",
     runFlatten},
    {"compose",
     "compose OUT.lvf --canvas WxH [--quality Q] [--dpi N] LAYER...\n"
     "             LAYER as for flatten, bottom first\n"
     "      exports the files' layers as one layered LVF file with its flattened image",
     runCompose},
    {"layers", "layers FILE.lvf\n      prints an LVF file's header and layer records", runLayers},
    {"convert",
     "convert IN OUT [--format N] [--quality Q] [--bits 8|16|24|48] [--palette N] [--kind K] [--dither M]\n"
     "             [--template FILE] [--lossless] [--layer N] [--composite]\n"
     "      imports the file (every layer, or its composite; a .pix script: the picture it made last) and\n"
     "      exports it, the format by OUT's extension",
     runConvert},
    {"fpxinfo", "fpxinfo FILE.fpx\n      prints a FlashPix file's storages, resolutions and tile table",
     runFpxInfo},
    {"view",
     "view IN OUT.png --size WxH [--zoom N/D] [--origin X,Y] [--quality 0|1] [--no-cache] [--transparent]\n"
     "             [--background RRGGBB] [--gamma R,G,B] [--hide N...] [--selection MASK.png\n"
     "             --outline-mode M --phase P] [--frames K [--step DX,DY]]\n"
     "      shows a picture file or a run script's first picture through a view into a memory context",
     runView},
    {"version", "version\n      prints the program's version", runVersion},
};

// Writes to the stream it is given, so the same text can serve as requested help or as an error
// message. The exit status line has to stay in step with the kExit values that the verbs return.
void usage(FILE* to) {
    std::fputs("usage: kvpix VERB ARGUMENTS\nverbs:\n", to);
    for (const Verb& v : kVerbs) std::fprintf(to, "  %s\n", v.usage);
    std::fputs("exit status: 0 done, 1 a script line or a file failed, 2 bad arguments\n", to);
}

}  // namespace

int main(int argc, char** argv) {
    // LVF and FlashPix files come through the plug-ins beside pixFileIO.
    pixLoadFilePlugIns(0);
    // Comes after the plug-in loading because a verb such as import or convert opens files as soon
    // as it runs. The value returned here is the exit status of the process.
    return kv::tools::runVerbMain("kvpix", argc, argv, kVerbs, usage, kExitOk, kExitUsage);
}
