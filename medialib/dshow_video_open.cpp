// The DirectShow video source: construction, the property probe and the opening, which builds the
// multimedia streams and their graph.
#include <cmath>
#include <cstring>
#include <string>

#include "medialib/codec_sniff.h"
#include "medialib/decoder_selection.h"
#include "medialib/dshow_video_source.h"
#include "medialib/graph_helpers.h"
#include "medialib/library_state.h"
#include "medialib/media_bytes.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "medialib/mp4_engine_binding.h"
#include "medialib/mpeg_sequence_header.h"
#include "medialib/probe_names.h"
#include "medialib/save/save_graph_inserts.h"
#include "medialib/stream_reading.h"
#include "medialib/trace.h"
#include "platform/audio/mmsystem.h"
#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/com/unknown.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/guids.h"

namespace dshow = platform::dshow;
namespace dd = platform::ddraw;
using medialib::TraceMessage;

namespace medialib {

// Finds out what a video file holds and opens it for playback, frame reading or audio reading. On
// first use Open has InitProperty probe size, frame rate, length and audio format in a temporary
// stream; openSteps then builds new streams, opens the file and adjusts the graph. openVideoSample
// and openAudioSample finish by creating the surface and PCM buffer. When openSteps fails, Open
// calls Close to release what the members hold. The switch returned here by reference starts at 0
// and, when set, admits Windows Media files that cannot be sought.
int& UnseekableWmfAllowed() {
    static int allowed = 0;
    return allowed;
}

// Gives -1 for a null or empty path or another kind of extension, and 4 for MP4 by extension
// alone. Otherwise the stream's system type decides, then the name of the video format; 0 means an
// MPEG extension whose type stayed unknown.
int MpegTypeOf(LPCWSTR path) {
    if (!path || !*path || !IsMpegExtension(path)) return -1;
    if (HasExtension(path, "MP4")) return 4;
    int system = GetMpegSystemType(path);
    // Results outside 1 to 99 count as no answer and lead on to the name test.
    if (system >= 1 && system <= 99) return system;
    WCHAR video[kNameChars] = {};
    GetMediaFormatNames(path, video, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    std::u16string v(video);
    for (const char16_t* n : {u"MPEG-2", u"MPEG 2", u"MPEG2"})
        if (platform::base::equalsNoCase(v, n)) return 2;
    for (const char16_t* n : {u"MPEG-1", u"MPEG 1", u"MPEG1", u"MPEG-VCD", u"MPEG VCD", u"MPEGVCD"})
        if (platform::base::equalsNoCase(v, n)) return 1;
    return 0;
}

// Returns the rate from the first sequence header found within kProbeScanLimit, or 0 if the file
// does not open, no header turns up or the header gives no fixed rate.
DWORD MpegSequenceBitRate(LPCWSTR path) {
    MediaBytes file;
    if (!file.open(path)) return 0;
    uint8_t b[4096];
    // Blocks overlap by a header's length, so a header across a block's end is seen whole in the next.
    for (uint64_t pos = 0; pos < kProbeScanLimit; pos += sizeof b - 11) {
        // Blocks start at 0, 4085, 8170 and so on. A header at 4090 has only 6 bytes in the first
        // block but stands whole at offset 5 of the second.
        size_t n = file.read(pos, b, sizeof b);
        MpegVideoInfo info{};
        // The rate field has 18 bits and counts in units of 400 bits per second. With all bits set
        // it means a variable rate in MPEG-1, so 104,857,200 is turned into 0 instead of being
        // passed on as a real rate.
        if (ParseMpegSequenceHeader(b, n, &info))
            return info.dwBitRate == 0x3FFFFu * 400 ? 0 : info.dwBitRate;
        // A short read is the end of the file, and its bytes have been searched by now.
        if (n < sizeof b) break;
    }
    return 0;
}

// Touches only graphs that contain the DV splitter, so the file must be open already. A resolution
// of 1000 adds the deinterlacer unless it is there, and 1001 takes it out; repeated calls do not
// add a second one.
int SetUpDvPath(dshow::IAMMultiMediaStream* stream, DWORD resolution) {
    if (!stream) return 0;
    dshow::IGraphBuilder* graph = nullptr;
    if (FAILED(stream->GetFilterGraph(&graph)) || !graph) return 0;
    int result = 0;
    IBaseFilter* splitter = FindFilterByClassId(graph, dshow::CLSID_DVSplitter);
    if (splitter) {
        IBaseFilter* deinterlace = FindFilterByClassId(graph, CLSID_LumoraDeinterlace);
        if (resolution == 1000 && !deinterlace) {
            // The maker's deinterlacer is an outside filter; where it is not installed nothing is added.
            if (SUCCEEDED(platform::com::CoCreateInstance(
                    CLSID_LumoraDeinterlace, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                    dshow::IID_IBaseFilter, reinterpret_cast<void**>(&deinterlace))))
                graph->AddFilter(deinterlace, u"Lumora Deinterlace");
        } else if (resolution == 1001 && deinterlace) {
            // The graph drops its reference here; the one from the lookup keeps the filter alive
            // until the release below.
            graph->RemoveFilter(deinterlace);
        }
        // The DV decoder's display resolution (its IIPDVDec) is not offered by this platform's decoder,
        // which always decodes full frames: the graph is left as rendered.
        if (deinterlace) deinterlace->Release();
        splitter->Release();
    }
    graph->Release();
    return result;
}

}  // namespace medialib

using namespace medialib;

namespace {

// Two seconds in 100 ns units. InitProperty lets a reported length below this replace the stored
// one even if it is smaller.
constexpr LONGLONG kTwoSeconds = 20'000'000;

using platform::com::SafeRelease;

dshow::IAMMultiMediaStream* newMultiStream(bool windowsMedia) {
    return NewReadMultiStream(windowsMedia ? 0 : dshow::AMMSF_NOGRAPHTHREAD);
}

// Looks among the registered compressors by friendly name, ignoring case; Open uses it to tell
// whether a codec is installed.
bool hasVideoCompressor(const char16_t* name) {
    for (const dshow::CategoryDevice& d : dshow::categoryDevices(dshow::CLSID_VideoCompressorCategory))
        if (platform::base::equalsNoCase(d.friendlyName, name)) return true;
    return false;
}

// The decoder-name test of the MP4 back end: a filter named like the maker's MPEG decoder or DivX.
bool graphHasNamedDecoder(dshow::IGraphBuilder* graph) {
    dshow::IEnumFilters* e = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&e)) || !e) return false;
    IBaseFilter* f = nullptr;
    ULONG got = 0;
    bool found = false;
    // Each filter from Next carries a reference, which is released at the end of the pass, also
    // for the one that ends the search.
    while (!found && e->Next(1, &f, &got) == S_OK && got == 1) {
        dshow::FILTER_INFO info{};
        if (SUCCEEDED(f->QueryFilterInfo(&info))) {
            std::u16string n(info.achName);
            found = n.find(u"SyberLink MPEG Decoder") != std::u16string::npos ||
                    n.find(u"DivX") != std::u16string::npos;
            // QueryFilterInfo adds a reference to the graph it reports; without this release the
            // graph would outlive its stream.
            if (info.pGraph) info.pGraph->Release();
        }
        f->Release();
    }
    e->Release();
    return found;
}

// The speed is a double, so it is compared with a margin: at 0.01, a speed of 1.005 counts as
// normal and 1.02 does not.
bool sameSpeed(double a, double b, double tolerance) {
    return std::fabs(a - b) < tolerance;
}

}  // namespace

CDShowVideoSource::CDShowVideoSource(const WCHAR* path) : CVideoSource(path) {
    if (IsWindowsMediaExtension(szFile)) {
        bWindowsMedia = 1;
        // Without the maker's stream helper every file the platform's reader opens can be sought.
        bWmfSeekable = 1;
    }
    // The marker is looked for in AVI files only. This depth is a first choice that openSteps may
    // change once the graph is known.
    nSurfaceBits = HasExtension(szFile, "AVI") && HasLbyrMarker(szFile) ? 32 : 24;
}

CDShowVideoSource::~CDShowVideoSource() {
    Close();
    nInfoKind = 0;
    dwBitRate = 0;
    bWindowsMedia = bDivXInGraph = bFramesFromSamples = 0;
}

// Opens the file in a temporary stream and records its properties in the members. It needs both
// the video and the audio stream object, but a file without sound still passes: its audio stream
// was added by hand and merely yields no format, which clears bHasAudio.
int CDShowVideoSource::InitProperty() {
    TraceMessage("In InitProperty.Try to read bitrate info...");
    // nInfoKind remembers how the rate was found, so this part is not repeated: 2 for MPEG-1, 3
    // when ProbeMp4FrameRate succeeded and 1 for neither. The frame rate it may set is replaced
    // below if the stream gives a frame time.
    if (nInfoKind == 0) {
        int type = MpegTypeOf(szFile);
        TraceMessage("DSVideo Get Type Done");
        if (type == 1) {
            nInfoKind = 2;
            if (dwBitRate == 0) dwBitRate = MpegSequenceBitRate(szFile);
            TraceMessage("DSVideo read info 1 Done");
        } else {
            MpegVideoInfo info{};
            if (ProbeMp4FrameRate(szFile, &info, &dFrameRate)) {
                dwBitRate = info.dwBitRate;
                nInfoKind = 3;
                TraceMessage("DSVideo read info 2 Done");
            } else {
                nInfoKind = 1;
            }
        }
    }
    TraceMessage("Judge DV finish");
    int ok = 0;
    dshow::IAMMultiMediaStream* s = newMultiStream(bWindowsMedia);
    if (s) {
        TraceMessage("Stream->Initialize done");
        LibraryState& lib = libraryState();
        int type = DetectMediaType(szFile);
        bool wmFirstAudio = type == kMediaWmv || type == kMediaWma;
        auto addAudio = [&] { return s->AddMediaStream(nullptr, &dshow::MSPID_PrimaryAudio, 0, nullptr); };
        auto addVideo = [&] {
            return s->AddMediaStream(lib.DirectDrawObject, &dshow::MSPID_PrimaryVideo, 0, nullptr);
        };
        // Windows Media files get the audio stream first, others the video stream. The results are
        // not needed here, since GetMediaStream below fails for a stream that could not be added.
        if (wmFirstAudio) {
            addAudio();
            TraceMessage("DSVideo init 1 done");
            addVideo();
            TraceMessage("DSVideo init 2 done");
        } else {
            addVideo();
            TraceMessage("DSVideo init 3 done");
            addAudio();
            TraceMessage("DSVideo init 4 done");
        }
        bool allowed = !bWindowsMedia || bWmfSeekable || UnseekableWmfAllowed();
        if (allowed) {
            if (!bWindowsMedia) TraceMessage("DSVideo init 6 done");
            DWORD flags = type == kMediaWmv ? 0 : dshow::AMMSF_NOCLOCK;
            HRESULT hr = GuardedCall([&] { return s->OpenFile(szFile, flags); });
            TraceMessage("DSVideo init 7 done");
            dshow::IMediaStream* audio = nullptr;
            dshow::IMediaStream* video = nullptr;
            if (SUCCEEDED(hr) && SUCCEEDED(s->GetMediaStream(dshow::MSPID_PrimaryAudio, &audio))) {
                TraceMessage("DSVideo init 8 done");
                if (SUCCEEDED(s->GetMediaStream(dshow::MSPID_PrimaryVideo, &video))) {
                    TraceMessage("DSVideo init 9 done");
                    SetUpDvPath(s, nDvResolution);
                    TraceMessage("DSVideo init 10 done");
                    // This second reference belongs to the member and is dropped by Close,
                    // separately from the local one.
                    pVideoMultiStream = s;
                    s->AddRef();
                    LONGLONG reported = 0;
                    HRESULT dur = s->GetDuration(&reported);
                    bool durationOk = SUCCEEDED(dur);
                    // A short length is taken as it is, a longer one can only raise the stored
                    // value. With 50,000,000 stored, a report of 10,000,000 gives 10,000,000,
                    // while 30,000,000 leaves 50,000,000.
                    if (durationOk)
                        llDuration = reported < kTwoSeconds ? reported : std::max(reported, llDuration);
                    // MPG files are measured again in a plain filter graph even if a length was
                    // reported, and the larger of the two is kept.
                    if (llDuration == 0 || HasExtension(szFile, "MPG")) {
                        dshow::IGraphBuilder* g = nullptr;
                        if (SUCCEEDED(platform::com::CoCreateInstance(
                                dshow::CLSID_FilterGraph, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                dshow::IID_IGraphBuilder, reinterpret_cast<void**>(&g)))) {
                            dshow::ExcludeFilterFromGraph(g, dshow::CLSID_DSoundRender);
                            GuardedCall([&] { return g->RenderFile(szFile, nullptr); });
                            dshow::IMediaSeeking* seeking = nullptr;
                            if (durationOk &&
                                SUCCEEDED(g->QueryInterface(dshow::IID_IMediaSeeking,
                                                            reinterpret_cast<void**>(&seeking)))) {
                                LONGLONG d = 0;
                                if (SUCCEEDED(seeking->GetDuration(&d))) llDuration = std::max(llDuration, d);
                                seeking->Release();
                            }
                            g->Release();
                        }
                        TraceMessage("DSVideo init 11 done");
                    }
                    if (durationOk && llDuration != 0) llRangeEnd = llDuration;
                    bool failed = false;
                    dshow::IDirectDrawMediaStream* dds = nullptr;
                    if (SUCCEEDED(video->QueryInterface(dshow::IID_IDirectDrawMediaStream,
                                                        reinterpret_cast<void**>(&dds)))) {
                        dd::DDSURFACEDESC d{};
                        d.dwSize = sizeof d;
                        bool sized = SUCCEEDED(dds->GetFormat(&d, nullptr, nullptr, nullptr));
                        // A Windows Media size that is already known is left alone. Otherwise the
                        // stream's size is used, and 320 by 240 stands in when it gives none.
                        if (!(bWindowsMedia && nWidth > 0 && nHeight > 0)) {
                            nWidth = sized ? static_cast<int>(d.dwWidth) : 0;
                            nHeight = sized ? static_cast<int>(d.dwHeight) : 0;
                            if (nWidth < 1 || nHeight < 1) {
                                nWidth = 320;
                                nHeight = 240;
                            }
                        }
                        dshow::STREAM_TIME frame = 0;
                        HRESULT tpf = dds->GetTimePerFrame(&frame);
                        if (SUCCEEDED(tpf)) {
                            if (frame <= 0) {
                                // No frame duration in the stream: measure one sample.
                                frame = 500000;
                                // 500000 is 50 ms, a provisional 20 frames per second. The flag
                                // tells openSteps to work out count and rate again if it obtains a
                                // real frame time.
                                bFramesFromSamples = 1;
                            }
                            // A 10 second file with 400,000 units per frame gives 100,000,000 /
                            // 400,000 = 250 frames at 25 per second. The division drops a partial
                            // last frame.
                            nFrameCount = static_cast<int>(llDuration / frame);
                            dFrameRate = 1e7 / static_cast<double>(frame);
                        } else if (!sized || d.dwWidth == 0 || d.dwHeight == 0) {
                            // With neither a frame time nor a picture size, 20 frames per second
                            // is assumed and error 12 is noted, but the probe goes on.
                            dFrameRate = 20.0;
                            nFrameCount = static_cast<int>(llDuration / 500000);
                            SetActiveStream(1);
                            setLastError(12);
                        }
                        dds->Release();
                    }
                    // A known length that does not hold even one frame is refused, while an
                    // unknown length of zero is let through.
                    if (llDuration > 0 && nFrameCount < 1) failed = true;
                    if (!failed) {
                        dshow::IAudioMediaStream* as = nullptr;
                        WAVEFORMATEX w{};
                        if (SUCCEEDED(audio->QueryInterface(dshow::IID_IAudioMediaStream,
                                                            reinterpret_cast<void**>(&as))) &&
                            SUCCEEDED(as->GetFormat(&w))) {
                            wfxAudio = w;
                        } else {
                            bHasAudio = 0;
                        }
                        if (as) as->Release();
                        TraceMessage("DSVideo init 12 done");
                        nOpenMode = 16;
                        ok = 1;
                    }
                }
            }
            SafeRelease(video);
            SafeRelease(audio);
            if (FAILED(hr)) setLastError(4);
        }
        s->Release();
    }
    // Releases the probe's stream on success as well as failure; the properties stay in the
    // members.
    Close();
    return ok;
}

// Returns 1 when the source is ready in the given mode. It needs the library's DirectDraw object,
// because the video stream is created on it.
int CDShowVideoSource::Open(int mode, void* arg) {
    TraceMessage("In stream initialize function...");
    LibraryState& lib = libraryState();
    if (nFileState <= 0 || !lib.DirectDrawObject) return 0;
    // DvSourceFlag is shared by the library, so it is cleared for other extensions before anything
    // else can fail.
    if (!HasExtension(szFile, "AVI") && !HasExtension(szFile, "AV")) lib.DvSourceFlag = 0;
    if (HasExtension(szFile, "AVI") && IsRdcMjpgAvi(szFile) &&
        !hasVideoCompressor(u"PICVideo MJPEG Compressor"))
        return 0;
    // The same mode again keeps the open streams, except for playback, which is always built anew.
    if (!nFirstOpen && mode == nOpenMode && !(mode & kOpenPlayback)) return 1;
    UnregisterCompetingDecoders();
    TraceMessage("Clear 3 done");
    TraceMessage("To do more initialize operation...");
    // Playback gets 1001 unless full DV is asked for, and the other modes get 1000 unless half is.
    // This must precede InitProperty, which already hands the value to SetUpDvPath.
    if (mode & kOpenPlayback)
        nDvResolution = (mode & kOpenDvFull) ? 1000 : 1001;
    else
        nDvResolution = (mode & kOpenDvHalf) ? 1001 : 1000;
    int ok = 0;
    if (nFirstOpen && !InitProperty()) {
        RestoreCompetingDecoders();
        setLastError(4);
        return 0;
    }
    TraceMessage("DSVideo 8");
    // Drops streams from an earlier opening, whose pointers openSteps would otherwise overwrite.
    Close();
    TraceMessage("Free Stream Done");
    nFirstOpen = 0;
    ok = openSteps(mode, static_cast<const WAVEFORMATEX*>(arg));
    if (!ok) Close();
    RestoreCompetingDecoders();
    TraceMessage("Restore 3 done");
    return ok;
}

// Uses up to two multimedia streams: one for pictures, which also carries the sound in playback,
// and one for reading PCM. Expects the members to be closed, and leaves cleaning up after a
// failure to Open.
int CDShowVideoSource::openSteps(int mode, const WAVEFORMATEX* format) {
    LibraryState& lib = libraryState();
    bool frames = mode & (kOpenPlayback | kOpenVideoFrames | kOpenVideoFramesAlt);
    dshow::IAMMultiMediaStream* video = nullptr;
    dshow::IAMMultiMediaStream* audio = nullptr;
    if (frames) {
        video = newMultiStream(bWindowsMedia);
        if (!video) return 0;
        TraceMessage("DSVideo Initialize Done");
        if (FAILED(video->AddMediaStream(lib.DirectDrawObject, &dshow::MSPID_PrimaryVideo, 0,
                                         &pVideoMediaStream))) {
            // The member does not hold this stream yet, so Close could not release it. After the
            // assignments further down, a plain return is enough.
            video->Release();
            return 0;
        }
        TraceMessage("DSVideo + Done");
    }
    TraceMessage("DSVideo 9");
    // Sound is wanted at normal speed or when PCM is asked for. Playback alone at speed 1.5
    // therefore runs silent.
    if ((bHasAudio && sameSpeed(dPlaySpeed, 1.0, 0.01)) || (mode & kOpenAudioData)) {
        // With an output device present, playback puts a default renderer into the video's own
        // graph, so sound and picture run on one clock. Only otherwise does a request for PCM get
        // a separate stream.
        if ((mode & kOpenPlayback) && platform::audio::waveOutGetNumDevs() > 0 && video) {
            if (SUCCEEDED(video->AddMediaStream(nullptr, &dshow::MSPID_PrimaryAudio,
                                                dshow::AMMSF_ADDDEFAULTRENDERER, nullptr)))
                TraceMessage("DSVideo + 1 Done");
        } else if (mode & kOpenAudioData) {
            audio = newMultiStream(bWindowsMedia);
            if (audio) {
                TraceMessage("DSVideo Initialize 2 Done");
                if (SUCCEEDED(
                        audio->AddMediaStream(nullptr, &dshow::MSPID_PrimaryAudio, 0, &pAudioMediaStream)))
                    TraceMessage("DSVideo + 2 Done");
            }
        }
    }
    // From here the members own both streams, and the locals are used without releasing them.
    pVideoMultiStream = video;
    pAudioMultiStream = audio;
    if (bWindowsMedia && !bWmfSeekable && !UnseekableWmfAllowed()) return 0;
    if (!bWindowsMedia) {
        TraceMessage("DSVideo get pB 1 Done");
        TraceMessage("DSVideo add Lumora Done");
    }
    TraceMessage("DSVideo 10");
    DWORD noClock = bWindowsMedia ? 0 : dshow::AMMSF_NOCLOCK;
    struct Row {
        bool when;
        DWORD flags;
        const char* trace;
    };
    bool both = (mode & (kOpenVideoFrames | kOpenAudioData)) == (kOpenVideoFrames | kOpenAudioData);
    // The first row that applies decides, so the order matters. Playback at speed 2 takes the
    // first row; frames with audio but without playback at that speed are kept out of it by both
    // and take the third. Audio reading alone at normal speed matches no row, as openAudioSample
    // opens that file itself.
    const Row rows[] = {
        {!sameSpeed(dPlaySpeed, 1.0, 0.01) && !both, 0, "DSVideo Open File 1 Done"},
        {(mode & kOpenPlayback) != 0, 0, "DSVideo Open File 2 Done"},
        {both, noClock, "DSVideo Open File 3 Done"},
        {(mode & kOpenVideoFrames) != 0, noClock, "DSVideo Open File 4 Done"},
        {(mode & kOpenVideoFramesAlt) != 0, noClock, "DSVideo Open File 5 Done"},
    };
    for (const Row& r : rows) {
        if (!r.when) continue;
        HRESULT hr = video ? GuardedCall([&] { return video->OpenFile(szFile, r.flags); }) : E_FAIL;
        if (FAILED(hr)) return 0;
        TraceMessage(r.trace);
        break;
    }
    dshow::IGraphBuilder* graph = nullptr;
    if (video) video->GetFilterGraph(&graph);
    IBaseFilter* aviSplitter = nullptr;
    // The lookups need the graph that OpenFile has built. Both the DivX flag and the splitter are
    // passed on to the search for format names below, so the splitter is released only after that.
    if (graph && HasExtension(szFile, "AVI")) {
        IBaseFilter* divx = FindFilterByName(graph, u"DivX Decoder Filter");
        bDivXInGraph = divx != nullptr;
        if (divx) divx->Release();
        aviSplitter = FindFilterByClassId(graph, dshow::CLSID_AviSplitter);
    }
    if (!IsDvFile(szFile, szVideoFormat)) {
        LONGLONG frame = 0;
        WCHAR videoName[kNameChars] = {}, audioName[kNameChars] = {};
        GetMediaFormatNames(szFile, videoName, audioName, nullptr, nullptr, aviSplitter, bDivXInGraph,
                            &frame);
        // Names found earlier are kept; just the empty ones are filled in.
        if (NameEmpty(szVideoFormat)) SetName(szVideoFormat, std::u16string_view(videoName));
        if (NameEmpty(szAudioFormat)) SetName(szAudioFormat, std::u16string_view(audioName));
        // Replaces the provisional 20 frames per second. For 10 seconds and a frame of 333,667
        // units this gives 299 frames at about 29.97 per second.
        if (bFramesFromSamples && frame > 0) {
            nFrameCount = static_cast<int>(llDuration / frame);
            dFrameRate = 1e7 / static_cast<double>(frame);
        }
    } else {
        // PAL DV pictures have 576 lines and NTSC ones 480. openAudioSample compares with the NTSC
        // text exactly, so the two strings must be changed together.
        SetName(szAudioFormat, nHeight > 480 ? "DV Audio -- PAL" : "DV Audio -- NTSC");
    }
    TraceMessage("DSVideo init 15 done");
    TraceMessage("DSVideo get pB 2 Done");
    if (aviSplitter) aviSplitter->Release();
    if ((mode & kOpenAudioData) && graph && video) {
        InsertFilterBeforeStreamSink(video);
        TraceMessage("DSVideo attach de_ Done");
    }
    // The file's marker takes precedence over the decoder found in the graph. If neither applies
    // the depth stays as it was. It must be settled before openVideoSample, which creates the
    // surface with it.
    if (HasI420Marker(szFile))
        nSurfaceBits = 24;
    else if (graphHasNamedDecoder(graph))
        nSurfaceBits = 32;
    bool ok = true;
    // Another speed is set as the rate of the finished graph. If the graph refuses the rate, the
    // whole opening fails instead of playing at normal speed.
    if ((mode & kOpenPlayback) && !sameSpeed(dPlaySpeed, 1.0, 0.01) && graph) {
        dshow::IMediaSeeking* seeking = nullptr;
        ok = SUCCEEDED(graph->QueryInterface(dshow::IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) &&
             SUCCEEDED(seeking->SetRate(dPlaySpeed));
        if (seeking) seeking->Release();
        if (ok) TraceMessage("DSVideo set speed Done");
    }
    // A Windows Media file without a known frame count takes the audio stream out of the video's
    // multimedia stream, which makes openAudioSample run below. If that stream was not added, the
    // opening fails.
    if (ok && frames && bWindowsMedia && nFrameCount == 0 && video && !pAudioMediaStream) {
        ok = SUCCEEDED(video->GetMediaStream(dshow::MSPID_PrimaryAudio, &pAudioMediaStream));
        if (ok) TraceMessage("DSVideo get stream Done");
    }
    if (ok && !bWindowsMedia && video) {
        ExchangeMpeg4Decoder(video);
        TraceMessage("DSVideo exchange decoder Done");
        SetUpDvPath(video, nDvResolution);
        TraceMessage("DSVideo set de_ Done");
    }
    // The shared aspect is read from the DV decoder only while one of its halves is below 1; a
    // complete value is not overwritten.
    if (ok && graph && (libraryState().StreamAspectX < 1 || libraryState().StreamAspectY < 1)) {
        IBaseFilter* decoder = FindFilterByClassId(graph, dshow::CLSID_DVVideoCodec);
        if (decoder) {
            GetPictureAspect(decoder, &libraryState().StreamAspectX, &libraryState().StreamAspectY);
            decoder->Release();
        }
    }
    if (graph) graph->Release();
    // The zero sizes leave the picture at the stream's own width and height.
    if (ok && pVideoMediaStream) ok = openVideoSample(bWindowsMedia, 0, 0);
    if (ok && pAudioMediaStream) ok = openAudioSample(mode, format);
    if (!ok) return 0;
    // Stored after the last step that can fail, so the early return in Open does not mistake a
    // partial opening for a finished one.
    nOpenMode = mode;
    if (mode & kOpenPlayback) SetVolume(nVolume, nBalance);
    return 1;
}

// Goes from the media stream to its DirectDraw interface, sets an RGB format and creates the
// sample whose surface receives the frames. SetFormat has to come before CreateSample, which makes
// the surface in the format then in force.
int CDShowVideoSource::openVideoSample(bool windowsMedia, int wmWidth, int wmHeight) {
    if (FAILED(pVideoMediaStream->QueryInterface(dshow::IID_IDirectDrawMediaStream,
                                                 reinterpret_cast<void**>(&pDrawMediaStream))))
        return 0;
    TraceMessage("DSVideo 110 Done");
    dd::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (FAILED(pDrawMediaStream->GetFormat(&d, nullptr, nullptr, nullptr))) return 0;
    TraceMessage("DSVideo 111 Done");
    // Only the fields flagged here are taken from the description. System memory lets the
    // processor read the pixels directly.
    d.dwFlags = dd::DDSD_CAPS | dd::DDSD_HEIGHT | dd::DDSD_WIDTH | dd::DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = dd::DDSCAPS_OFFSCREENPLAIN | dd::DDSCAPS_SYSTEMMEMORY;
    DWORD bits = nSurfaceBits;
    // Without a preset depth the stream's own is used if it is 24 or 32; a 16-bit stream, for
    // example, gets 24.
    if (bits == 0)
        bits = d.ddpfPixelFormat.dwRGBBitCount == 32 || d.ddpfPixelFormat.dwRGBBitCount == 24
                   ? d.ddpfPixelFormat.dwRGBBitCount
                   : 24;
    // Cleared only after the stream's bit count has been read, so that no FourCC or mask of the
    // old format remains in the new one.
    d.ddpfPixelFormat = dd::DDPIXELFORMAT{};
    d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
    d.ddpfPixelFormat.dwFlags = dd::DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    // Blue lies in the lowest byte, as in a Windows DIB, and the same masks serve 24 and 32 bits.
    d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
    d.ddpfPixelFormat.dwGBitMask = 0x00FF00;
    d.ddpfPixelFormat.dwBBitMask = 0x0000FF;
    if (windowsMedia && wmWidth > 0 && wmHeight > 0) {
        d.dwWidth = static_cast<DWORD>(wmWidth);
        d.dwHeight = static_cast<DWORD>(wmHeight);
    }
    if (FAILED(pDrawMediaStream->SetFormat(&d, nullptr))) return 0;
    if (FAILED(pDrawMediaStream->CreateSample(nullptr, nullptr, 0, &pDrawSample))) return 0;
    return SUCCEEDED(pDrawSample->GetSurface(&pSurface, nullptr)) ? 1 : 0;
}

// Settles the PCM format, opens the file on the separate audio stream when there is one, and ties
// pAudioBuffer to a sample. A null format means the stream's own.
int CDShowVideoSource::openAudioSample(int mode, const WAVEFORMATEX* format) {
    if (FAILED(pAudioMediaStream->QueryInterface(dshow::IID_IAudioMediaStream,
                                                 reinterpret_cast<void**>(&pAudioStream))))
        return 0;
    WAVEFORMATEX chosen{};
    const WAVEFORMATEX* use = format;
    // A request for 32,000 Hz on NTSC DV audio is changed to 44,100 Hz in a local copy; the
    // caller's structure is untouched. With 4-byte blocks the byte rate becomes 176,400, and the
    // buffer below is sized from that.
    if (format && format->nSamplesPerSec == 32000 &&
        std::u16string_view(szAudioFormat) == std::u16string_view(u"DV Audio -- NTSC")) {
        chosen = *format;
        chosen.nSamplesPerSec = 44100;
        chosen.nAvgBytesPerSec = static_cast<DWORD>(chosen.nBlockAlign) * 44100;
        use = &chosen;
    }
    if (use && FAILED(pAudioStream->SetFormat(use))) return 0;
    // openSteps opened the file on the video stream only, so the audio stream opens it here. The
    // converters and decoders go in first, for OpenFile to connect.
    if ((mode & kOpenAudioData) && pAudioMultiStream) {
        dshow::IGraphBuilder* graph = nullptr;
        if (SUCCEEDED(pAudioMultiStream->GetFilterGraph(&graph)) && graph) {
            for (int i = 0; i < 2; ++i) {
                IBaseFilter* acm = nullptr;
                if (SUCCEEDED(platform::com::CoCreateInstance(
                        dshow::CLSID_ACMWrapper, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                        dshow::IID_IBaseFilter, reinterpret_cast<void**>(&acm)))) {
                    graph->AddFilter(acm, u"ACM Wrapper");
                    // The graph keeps its own reference to an added filter, so this one can go.
                    acm->Release();
                }
            }
            InsertMakerDecoders(graph, szFile);
            graph->Release();
        }
        TraceMessage("DSVideo Add Lumora 2 Done.");
        GuardedCall([&] { return pAudioMultiStream->OpenFile(szFile, dshow::AMMSF_NOCLOCK); });
        TraceMessage("DSVideo Open File 6 Done");
        InsertAcmWrapper(pAudioMultiStream);
    }
    if (FAILED(platform::com::CoCreateInstance(dshow::CLSID_AMAudioData, nullptr,
                                               platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IAudioData,
                                               reinterpret_cast<void**>(&pAudioData))))
        return 0;
    WAVEFORMATEX f = use ? *use : wfxAudio;
    // With no format requested, the one the opened stream really delivers is kept in wfxAudio for
    // later calculations.
    if (!use && SUCCEEDED(pAudioStream->GetFormat(&f))) wfxAudio = f;
    // A tenth of a second in whole blocks: 66,150 bytes per second with 6-byte blocks gives 6,615,
    // cut to 6,612. A format too small for one block ends up at zero and is refused.
    DWORD bytes = f.nAvgBytesPerSec / 10;
    if (f.nBlockAlign) bytes -= bytes % f.nBlockAlign;
    if (bytes == 0 || FAILED(pAudioData->SetFormat(&f))) return 0;
    // pAudioData is given this memory to write into, so the buffer must stay allocated for as long
    // as the data object and its sample are in use.
    pAudioBuffer = new (std::nothrow) BYTE[bytes];
    if (!pAudioBuffer || FAILED(pAudioData->SetBuffer(bytes, pAudioBuffer, 0))) return 0;
    return SUCCEEDED(pAudioStream->CreateSample(pAudioData, 0, &pAudioSample)) ? 1 : 0;
}
