// The name probe: which kind of media a file holds, by extension and then by content, and the
// display names of its formats.
#include "medialib/media_probe.h"

#include <cstring>

#include "medialib/graph_helpers.h"
#include "medialib/media_bytes.h"
#include "medialib/media_type_detect.h"
#include "medialib/probe_names.h"
#include "medialib/riff_probe.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/interfaces.h"

namespace medialib {

namespace dshow = platform::dshow;

int IsWaveFile(LPCWSTR path) {
    MediaBytes file;
    return file.open(path) && IsRiffWave(file) ? 1 : 0;
}

int IsWaveOrMpegAudioFile(LPCWSTR path) {
    return IsWaveFile(path) || IsMpegAudioFile(path) ? 1 : 0;
}

// The extension only admits the file; the content picks the branch, so a RIFF wave named .mp3 is
// read as a wave. Each output may be null.
int GetAudioFileNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, WAVEFORMATEX* format) {
    if (!HasExtension(path, "MP3") && !HasExtension(path, "WAV")) return 0;
    MediaBytes file;
    if (!file.open(path)) return 0;
    if (IsRiffWave(file)) {
        ClearName(videoName);
        ClearName(audioName);
        std::optional<WaveInfo> w = ReadWaveChunks(file);
        if (!w || w->format.size() < 16) return 0;
        if (format) {
            std::memset(format, 0, sizeof *format);
            // At most the 18 bytes of WAVEFORMATEX are copied. A 16-byte format chunk has no
            // cbSize, which stays 0 from the memset.
            std::memcpy(format, w->format.data(), w->format.size() < 18 ? w->format.size() : 18);
        }
        // The tag is stored low byte first: bytes 55 00 (hex) make 0x0055. A tag without a known
        // name is shown as PCM.
        const char* n = WaveFormatTagName(uint16_t(w->format[0] | w->format[1] << 8));
        SetName(audioName, n ? n : "PCM");
        // The names and the format are already filled in when a wave without a data chunk returns
        // 0.
        return w->hasData ? 1 : 0;
    }
    WCHAR scratch[kNameChars];
    MpegAudioInfo info;
    // The scratch buffer gives GetMp3Info a place for the audio name when the caller wants only
    // the format.
    int r = GetMp3Info(path, videoName, audioName ? audioName : scratch, nullptr, &info);
    if (r && format) {
        std::memset(format, 0, sizeof *format);
        // Only channels, rate and a sample width of 16 are set for MPEG audio; the other fields,
        // wFormatTag among them, stay 0.
        format->nChannels = static_cast<WORD>(info.channels);
        format->nSamplesPerSec = static_cast<DWORD>(info.sampleRate);
        format->wBitsPerSample = 16;
    }
    return r;
}

// A movie file starts with one of the atoms a movie importer takes.
int IsQuickTimeFile(LPCWSTR path) {
    MediaBytes file;
    uint8_t h[8];
    // The atom type sits in bytes 4 to 7, after the size, so a file shorter than 8 bytes is no
    // movie.
    if (!file.open(path) || file.read(0, h, 8) < 8) return 0;
    for (const char* atom : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"})
        if (std::memcmp(h + 4, atom, 4) == 0) return 1;
    return 0;
}

// Names of the movie's first picture and sound tracks, from the platform's movie parser.
int GetQuickTimeFormatNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName) {
    ClearName(videoName);
    ClearName(audioName);
    IBaseFilter* parser = nullptr;
    IGraphBuilder* graph = RenderFileForParser(path, &parser);
    if (!graph) return 0;
    int r = GetMovieTrackNames(parser, videoName, audioName);
    // Both references came from RenderFileForParser and are released here, once the names have
    // been read.
    parser->Release();
    graph->Release();
    return r;
}

// The extension chooses which content test runs first. If that test fails, the general tests below
// try the other kinds, and lastResort answers when none matches: a .mov holding a RIFF wave
// becomes kKindAudioFile, while an unrecognised .mov stays kKindQuickTime.
int ProbeFormatKind(LPCWSTR path, int useGraph) {
    if (!path || !*path) return kKindUnknown;
    int lastResort = kKindUnknown;
    if (HasExtension(path, "AVI")) {
        if (useGraph || IsAviFile(path)) return kKindAvi;
        lastResort = kKindAvi;
    } else if (IsMpegExtension(path)) {
        if (IsMpegSystemStream(path, 0)) return kKindMpegSystem;
        if (IsMpegVideoElementary(path)) return kKindMpegVideo;
        // An MP3 without packs still counts as a system stream; GetMediaFormatNames then takes its
        // layer name from the frame header.
        if (HasExtension(path, "MP3")) return kKindMpegSystem;
    } else if (HasExtension(path, "MOV") || HasExtension(path, "QT") || HasExtension(path, "3GP") ||
               HasExtension(path, "3G2")) {
        if (IsQuickTimeFile(path)) return kKindQuickTime;
        lastResort = kKindQuickTime;
    } else if (HasExtension(path, "WAV")) {
        if (IsWaveOrMpegAudioFile(path)) return kKindAudioFile;
        lastResort = kKindAudioFile;
    } else if (HasExtension(path, "WMV") || HasExtension(path, "ASF")) {
        // Windows Media files are classified by extension alone, with no look at the content.
        return kKindWindowsMediaVideo;
    } else if (HasExtension(path, "WMA")) {
        return kKindWindowsMediaAudio;
    }
    // With useGraph set, whatever has not been settled above is reported as AVI, so the tests
    // below run only without it.
    if (useGraph || IsAviFile(path)) return kKindAvi;
    if (IsMpegSystemStream(path, 1)) return kKindMpegSystem;
    if (IsWaveOrMpegAudioFile(path)) return kKindAudioFile;
    if (IsQuickTimeFile(path)) return kKindQuickTime;
    return lastResort;
}

// Clears the outputs, rejects a file that is unreadable or empty, then hands over to the reader
// for the probed kind. The result does not always tell whether names were found: the graph route
// for AVI and the Windows Media kinds fill names and return 0. The format is filled only for
// kKindAudioFile, and the frame duration only on the graph route.
int GetMediaFormatNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, WAVEFORMATEX* format, int* kindOut,
                        IBaseFilter* splitter, int useGraph, int64_t* frameDurationOut) {
    if (kindOut) *kindOut = 0;
    ClearName(videoName);
    ClearName(audioName);
    MediaBytes file;
    if (!path || !*path || !file.open(path) || file.size() == 0) return 0;
    switch (ProbeFormatKind(path, useGraph)) {
        case kKindAvi:
            if (!useGraph) return GetAviStreamNames(path, videoName, audioName, kindOut);
            if (!videoName && !audioName) return 0;
            // A splitter passed in is borrowed and not released here. Without one a temporary
            // graph renders the file, and both the splitter found in it and the graph are released
            // after use.
            if (splitter) {
                GetCodecNames(splitter, videoName, audioName, frameDurationOut);
            } else {
                dshow::IGraphBuilder* graph = nullptr;
                if (SUCCEEDED(platform::com::CoCreateInstance(
                        dshow::CLSID_FilterGraph, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                        dshow::IID_IGraphBuilder, reinterpret_cast<void**>(&graph)))) {
                    if (SUCCEEDED(graph->RenderFile(path, nullptr))) {
                        IBaseFilter* avi = FindFilterByClassId(graph, dshow::CLSID_AviSplitter);
                        if (avi) {
                            GetCodecNames(avi, videoName, audioName, frameDurationOut);
                            avi->Release();
                        }
                    }
                    graph->Release();
                }
            }
            return 0;
        case kKindMpegSystem: {
            int r = GetMpegStreamNames(path, videoName, audioName, kindOut);
            // A plain MP3 file has no packs: its layer name comes from its frame header.
            if (audioName && !audioName[0] && HasExtension(path, "MP3"))
                r = GetAudioFileNames(path, nullptr, audioName, nullptr) || r;
            return r;
        }
        case kKindQuickTime:
            return GetQuickTimeFormatNames(path, videoName, audioName);
        case kKindWindowsMediaVideo:
            SetName(videoName, "Window Media Video Codec");
            SetName(audioName, "Window Media Audio Codec");
            return 0;
        case kKindAudioFile:
            return GetAudioFileNames(path, videoName, audioName, format);
        case kKindWindowsMediaAudio:
            SetName(audioName, "Window Media Audio Codec");
            return 0;
        case kKindMpegVideo:
            return GetMpegVideoName(path, videoName);
        default:
            return 0;
    }
}

}  // namespace medialib
