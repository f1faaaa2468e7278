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
     "    opening, each named by its number (%d or %0Nd; %% for a percent sign); OUT - decodes\n"
     "    the range and writes nothing",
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
    {"convert",
     "convert SRC OUT [--type N] [--sub N] [--size WxH] [--rate R] [--quality Q] [--video-compressor NAME]\n"
     "    [--audio-compressor NAME] [--param1 N] [--param2 N] [--from MS] [--to MS] [--head PICTURE:MS]\n"
     "    [--tail PICTURE:MS] [--audio]\n"
     "                         converts a clip (with lead-in and tail pictures) into a new file\n"
     "                         (KtrConvertMedia; --audio: its sound, KtrConvertAudio)",
     runConvert},
    {"join",
     "join OUT FILE[@FROM-TO[,FROM-TO...]] ... [record options]\n"
     "                         joins ranges (ms; TO 0 is the end) of several files into one",
     runJoin},
    {"mi",
     "mi rip-audio|rip-video|convert|convert2 SRC OUT | mi synth AUDIO VIDEO OUT\n"
     "    [--from MS] [--to MS] [--profile N] [record options]\n"
     "                         the Mi conversions, which keep the source's own format",
     runMi},
};

// The stream is a parameter, so the same text can go to standard output or standard error. The
// verb list comes from kVerbs, which means a new table entry shows up here without a change to
// this function.
void usage(FILE* to) {
    std::fputs(
        "usage: kvmedia VERB ARGUMENTS\n"
        "  Opens media files through the media library: clips through its sources, still pictures\n"
        "  (JPEG, PNG, BMP, TIFF) through its picture source (4 s, one frame).\n"
        "verbs:\n",
        to);
    // The verb's text is an argument and not the format, so the %04d and %% in the frame entry
    // print as they stand. The two spaces indent just the first line; further lines of an entry
    // must bring their own indentation, as those in the table do.
    for (const Verb& v : kVerbs) std::fprintf(to, "  %s\n", v.usage);
    // Scripts read these numbers, so keep them in step with the exit constants and with
    // convertExit and miExit. A result of -1 from convert or join ends as 11 and -15 as 25. The
    // statuses 8 and 9 also come from convert --audio, whose result goes through miExit, while a
    // join into a sound file stays on the 10 - R scale.
    std::fputs(
        "exit status: 0 done, 1 bad arguments, 2 the library did not start, 3 the file does not open,\n"
        "  4 no such frame, 5 the output could not be written, 6 the save refused to start,\n"
        "  7 the save did not end with a complete file, 8 an mi conversion wrote nothing (S_FALSE),\n"
        "  9 an mi conversion refused its arguments or source, 10 - R for a conversion's result R\n"
        "  (11 cancelled or failed, 12 no source, 13 empty source, 14 unreadable source, 15 save refused,\n"
        "  16 disk full, 17 library not initialised, 18 bad arguments, 20 AC-3 sound, 21 no video\n"
        "  encoder, 22 no audio encoder, 23 DivX or XviD source, 24 no QuickTime 4, 25 no black picture)\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    // The verb handlers count from the argument after the verb: for "kvmedia info a.avi", runInfo
    // expects argc 1 and the file in argv[0]. A new handler has to follow the same convention and
    // return one of the listed exit statuses.
    return kv::tools::runVerbMain("kvmedia", argc, argv, kVerbs, usage, kExitOk, kExitUsage);
}
