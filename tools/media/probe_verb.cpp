// kvmedia probe FILE: what the media library's probes and sniffers answer for a file, one
// "name: value" line each.
#include <cstdio>
#include <string>

#include "medialib/codec_sniff.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "platform/base/utf16.h"
#include "tools/media/verbs.h"

namespace kvmedia {

namespace {

// Asks several independent detectors about the same Windows path and prints what each returns.
// runProbe starts the library, converts the path once and passes the same pointer to every
// detector, so the path string has to stay alive to the end. A detector that recognises nothing
// does not fail the verb: once the path resolves, the exit code is kExitOk.
std::string text(const WCHAR* s) {
    return platform::base::toUtf8(std::u16string_view(s));
}

// The table is indexed by the probe's number, so its order matters: 2 gives "quicktime", while -1
// or 8 falls outside and gives "?".
const char* kindName(int kind) {
    static const char* const names[] = {
        "avi",        "mpeg system", "quicktime",           "windows media video",
        "audio file", "unknown",     "windows media audio", "mpeg video"};
    return kind >= 0 && kind < 8 ? names[kind] : "?";
}

}  // namespace

int runProbe(int argc, char** argv) {
    if (argc != 1) return kExitUsage;
    Library library;
    if (!library.ready()) {
        std::fprintf(stderr, "kvmedia: the media library did not initialise\n");
        return kExitLibrary;
    }
    const std::u16string path = windowsPathOf(argv[0]);
    if (path.empty()) {
        std::fprintf(stderr, "kvmedia: %s: no such file\n", argv[0]);
        return kExitOpen;
    }
    const LPCWSTR p = path.c_str();
    using namespace medialib;
    std::printf("media type: %d\n", DetectMediaType(p));
    const int kind = ProbeFormatKind(p, 0);
    std::printf("format kind: %d (%s)\n", kind, kindName(kind));
    // Zeroed buffers print as empty names if the call leaves them untouched.
    WCHAR video[kNameChars] = {}, audio[kNameChars] = {};
    WAVEFORMATEX format{};
    int detail = 0;
    GetMediaFormatNames(p, video, audio, &format, &detail, nullptr, 0, nullptr);
    std::printf("video name: %s\n", text(video).c_str());
    std::printf("audio name: %s\n", text(audio).c_str());
    if (IsMpegExtension(p)) std::printf("mpeg system type: %d\n", GetMpegSystemType(p));
    MpegAudioInfo info{};
    int unused = 0;
    if (GetMp3DetailedInfo(p, &info, &unused)) {
        std::printf("mpeg audio: %s, %d kbit/s, %d Hz, %d channels\n", text(info.description).c_str(),
                    info.bitRate, info.sampleRate, info.channels);
        std::printf("mpeg audio length ms: %d\n", info.duration);
    }
    // The last check accepts either marker, so DMB1 is printed only when the MJPG check alone says
    // no.
    std::printf("markers:%s%s%s%s%s\n", HasMjpgMarker(p) ? " MJPG" : "", IsRdcMjpgAvi(p) ? " MJPG+RDC-" : "",
                HasI420Marker(p) ? " I420" : "", HasLbyrMarker(p) ? " LBYR" : "",
                HasMjpgOrDmb1Marker(p) && !HasMjpgMarker(p) ? " DMB1" : "");
    return kExitOk;
}

}  // namespace kvmedia
