// The AVI and DV AVI save back end: pushed pictures and PCM through a multimedia stream in write mode,
// a graph that compresses them with the named compressors and multiplexes them into the file.
#include <cstring>
#include <string_view>
#include <vector>

#include "medialib/codec_lists.h"
#include "medialib/com_server_helpers.h"
#include "medialib/graph_helpers.h"
#include "medialib/library_state.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_graph_inserts.h"
#include "medialib/save/save_output.h"
#include "medialib/surface_helpers.h"
#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/dshow/dv_filters.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/multimedia_stream.h"
#include "platform/dshow/write_status.h"

namespace medialib {

namespace com = platform::com;
namespace dshow = platform::dshow;
namespace ddraw = platform::ddraw;
using platform::base::equalsNoCase;

namespace {

// One running save, made by StartStreamSave, passed through the back end as an untyped handle and
// deleted by aviEnd. It owns a reference to each object it points to. The audio pair stays null
// when the graph has no sound stream, and aviWriteAudio then answers 0.
struct AviSaveState {
    IAMMultiMediaStream* stream = nullptr;
    dshow::IStreamSample* video = nullptr;
    dshow::IStreamSample* audio = nullptr;
    dshow::IMediaStream* videoStream = nullptr;
    dshow::IMediaStream* audioStream = nullptr;
    // Growing the outer vector moves the inner ones without moving their bytes, so addresses
    // already given to SetBuffer stay good.
    std::vector<std::vector<BYTE>> buffers;  // audio blocks handed to the sample; live as long as it
};

// The compressor names a record may give, as the compressor set-up knows them.
constexpr std::u16string_view kMpeg4Encoder = u"Lumora MPEG4 Encoder";
// This name and kDivxCodec also decide which AVI writer is used, see makerWriter in
// compressorSetUp.
constexpr std::u16string_view kMpeg4Codec = u"Lumora MPEG-4 Codec";
constexpr std::u16string_view kDivxEncoder = u"DivX Encoder Filter";
constexpr std::u16string_view kDivxCodec = u"DivX\u00AE 5.2.1 Codec";
constexpr std::u16string_view kMpaEncoder = u"Lumora MPEG2Audio Encoder";
constexpr std::u16string_view kMp3Encoder = u"Lumora MP3 Encoder";

// A successful query adds a reference that the caller must release. A null object and a refused
// interface both give null, so callers need one test only.
template <typename I>
I* queryAs(com::IUnknown* object, com::REFIID iid) {
    I* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
    return out;
}

void removeFilter(IGraphBuilder* graph, IBaseFilter* filter) {
    if (filter) graph->RemoveFilter(filter);
}

// Sets the output file of type AVI; the multiplexer and its sink (references).
bool setOutput(ICaptureGraphBuilder* builder, LPCWSTR path, IBaseFilter** mux,
               dshow::IFileSinkFilter** sink) {
    *mux = nullptr;
    *sink = nullptr;
    HRESULT hr = builder->SetOutputFileName(&dshow::MEDIASUBTYPE_Avi, path, mux, sink);
    // A success code with either pointer missing also counts as failure, and whichever one did
    // arrive is released.
    if (FAILED(hr) || !*mux || !*sink) {
        com::SafeRelease(*mux);
        com::SafeRelease(*sink);
        return false;
    }
    return true;
}

// Takes both filters out of the graph and gives up the references passed in.
void dropOutput(IGraphBuilder* graph, IBaseFilter* mux, dshow::IFileSinkFilter* sink) {
    removeFilter(graph, mux);
    // RemoveFilter wants the filter interface, while the sink is held by its file interface. The
    // query adds a reference of its own, hence the extra Release.
    if (auto* f = queryAs<IBaseFilter>(sink, dshow::IID_IBaseFilter)) {
        graph->RemoveFilter(f);
        f->Release();
    }
    com::SafeRelease(mux);
    com::SafeRelease(sink);
}

// Builds the non-DV graph: output first, then the picture branch, then the sound branch, both
// ending in the same multiplexer. The names in the record choose the helper for each branch, and
// the first failure skips what follows.
bool compressorSetUp(const tagSAVEASSTRUCT& r, IGraphBuilder* graph, ICaptureGraphBuilder* builder,
                     dshow::IMediaStream* video, dshow::IMediaStream* audio) {
    const std::u16string_view videoName(r.szVideoCompressor);
    const std::u16string_view audioName(r.szAudioCompressor);
    const int mode = libraryState().SaveModeValue;
    // These two codecs write through the filter from InsertAviWriter instead of the standard AVI
    // multiplexer, except in save mode 14.
    const bool makerWriter =
        mode != 14 && (equalsNoCase(videoName, kMpeg4Codec) || equalsNoCase(videoName, kDivxCodec));
    IBaseFilter* mux = nullptr;
    dshow::IFileSinkFilter* sink = nullptr;
    if (!setOutput(builder, r.szFileName, &mux, &sink)) return false;
    if (makerWriter) {
        dropOutput(graph, mux, sink);
        mux = InsertAviWriter(graph, r.szFileName, mode);
        if (!mux) return false;
    }
    bool ok = true;
    if (equalsNoCase(videoName, kMpeg4Encoder)) {
        // The Insert helpers report success as 1, the render helper as an HRESULT; both are
        // brought down to one bool here.
        ok = InsertMpeg4Encoder(&r, builder, video, mux, mode) == 1;
    } else if (equalsNoCase(videoName, kMpeg4Codec)) {
        ok = InsertMpeg4Codec(&r, builder, video, mux) == 1;
    } else if (equalsNoCase(videoName, kDivxEncoder)) {
        ok = InsertDivxEncoder(&r, builder, video, mux) == 1;
    } else {
        // Any name without a helper of its own is looked up in the video compressor category. For
        // the DivX codec the registry settings are written before the filter is rendered.
        if (equalsNoCase(videoName, kDivxCodec)) WriteDivxCodecSettings(r);
        ok = SUCCEEDED(
            RenderThroughNamedFilter(r.szVideoCompressor, u"Video Compressor", builder, video, mux));
    }
    // Without a sound stream the file gets pictures only, and the audio compressor name is not
    // looked at.
    if (ok && audio) {
        if (equalsNoCase(audioName, kMpaEncoder)) {
            ok = InsertMpaEncoder(&r, builder, audio, mux) == 1;
        } else if (equalsNoCase(audioName, kMp3Encoder)) {
            ok = InsertMp3Encoder(&r, builder, audio, mux) == 1;
        } else {
            ok = SUCCEEDED(
                RenderThroughNamedFilter(r.szAudioCompressor, u"Audio Compressor", builder, audio, mux));
            // Integer division drops the remainder: a quality of 7550 is passed on as 75. Only
            // sound compressors found by name come this way.
            if (ok) SetCompressorQuality(graph, r.wQuality / 100);
        }
    }
    com::SafeRelease(mux);
    com::SafeRelease(sink);
    return ok;
}

// On success the caller holds a reference besides the graph's own. A filter that cannot join the
// graph is released and reported as null, like one that cannot be created.
IBaseFilter* createAndAdd(IGraphBuilder* graph, const CLSID& clsid, LPCWSTR name) {
    IBaseFilter* f = nullptr;
    if (FAILED(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, dshow::IID_IBaseFilter,
                                     reinterpret_cast<void**>(&f))) ||
        !f)
        return nullptr;
    if (FAILED(graph->AddFilter(f, name))) {
        f->Release();
        return nullptr;
    }
    return f;
}

// Moves the connection of `out` to `to` (its old peer is handed out, a reference).
bool reconnect(IGraphBuilder* graph, IPin* out, IPin* to, IPin** oldPeer) {
    *oldPeer = nullptr;
    // An unconnected pin has no peer to hand out and is refused before anything is changed.
    if (!out || !to || FAILED(out->ConnectedTo(oldPeer)) || !*oldPeer) return false;
    // Disconnect acts on one pin only, so both ends need a call before either can be connected
    // again.
    graph->Disconnect(out);
    graph->Disconnect(*oldPeer);
    // A direct connection lets the graph put no converter between the two pins. If it fails, the
    // old link is already gone, and the old peer still has to be released by the caller.
    return SUCCEEDED(graph->ConnectDirect(out, to, nullptr));
}

// The DV set-up: pictures through the DV Video Encoder and the sound into the DV Muxer, whose one
// interleaved stream the AVI multiplexer writes.
bool dvSetUp(const tagSAVEASSTRUCT& r, IGraphBuilder* graph, ICaptureGraphBuilder* builder,
             dshow::IMediaStream* video, dshow::IMediaStream* audio) {
    // The DV layout needs sound. BuildAviSaveGraph makes the audio stream only for a record with
    // an audio length and an audio compressor name, so a DV record lacking either fails here.
    if (!audio) return false;
    IBaseFilter* encoder = createAndAdd(graph, dshow::CLSID_DVVideoEnc, u"DV Video Encoder");
    // Optional: a null wrapper does not end the set-up, because the sound can also be connected
    // directly further down.
    IBaseFilter* acm = createAndAdd(graph, dshow::CLSID_ACMWrapper, u"ACM Wrapper");
    IBaseFilter* dvMux = nullptr;
    IBaseFilter* mux = nullptr;
    dshow::IFileSinkFilter* sink = nullptr;
    IPin* encoderOut = nullptr;
    IPin* muxIn = nullptr;
    IPin* dvIn = nullptr;
    IPin* dvOut = nullptr;
    IPin* stream1 = nullptr;
    bool ok = encoder != nullptr;
    if (ok) {
        auto* dvenc = queryAs<dshow::IDVEnc>(encoder, dshow::IID_IDVEnc);
        int format = 0, dvFormat = 0, resolution = 0;
        // The current settings are read first so that the encoder's DV format can be written back
        // unchanged; only the video format and the resolution are set anew.
        ok = dvenc &&
             SUCCEEDED(dvenc->get_IFormatResolution(&format, &dvFormat, &resolution, FALSE, nullptr)) &&
             SUCCEEDED(dvenc->put_IFormatResolution(
                 r.dFrameRate == 25.0 ? dshow::DVENCODERVIDEOFORMAT_PAL : dshow::DVENCODERVIDEOFORMAT_NTSC,
                 dvFormat, dshow::DVENCODERRESOLUTION_720x480, FALSE, nullptr));
        com::SafeRelease(dvenc);
    }
    ok = ok && setOutput(builder, r.szFileName, &mux, &sink);
    // Joins pictures, encoder and AVI multiplexer for now. The DV Muxer is put into the encoder's
    // output link afterwards.
    ok = ok && SUCCEEDED(builder->RenderStream(nullptr, video, encoder, mux));
    if (ok) dvMux = createAndAdd(graph, dshow::CLSID_DVMux, u"DV Muxer");
    ok = ok && dvMux;
    if (ok) {
        encoderOut = FindPinByDirection(encoder, 1);
        FindPin(dvMux, 0, -1, u"Stream 0", &dvIn);
        dvOut = FindPinByDirection(dvMux, 1);
        FindPin(dvMux, 0, -1, u"Stream 1", &stream1);
        // The old peer of the encoder's output is the AVI multiplexer's input. So encoder to
        // multiplexer becomes encoder to "Stream 0", and then DV Muxer output to that same input.
        ok = reconnect(graph, encoderOut, dvIn, &muxIn) &&
             SUCCEEDED(graph->ConnectDirect(dvOut, muxIn, nullptr));
    }
    if (ok) {
        // The sound: through the ACM Wrapper when it takes it, then straight into "Stream 1".
        IPin* acmOut = acm && SUCCEEDED(builder->RenderStream(nullptr, audio, acm, mux))
                           ? FindPinByDirection(acm, 1)
                           : nullptr;
        IPin* acmPeer = nullptr;
        if (acmOut) {
            ok = reconnect(graph, acmOut, stream1, &acmPeer);
        } else {
            auto* audioPin = queryAs<IPin>(audio, dshow::IID_IPin);
            IPin* halfway = nullptr;
            // A pin that still has a connection cannot be connected again, so any link left on the
            // sound stream is undone at both ends first.
            if (audioPin && SUCCEEDED(audioPin->ConnectedTo(&halfway)) && halfway) {
                graph->Disconnect(audioPin);
                graph->Disconnect(halfway);
                halfway->Release();
            }
            ok = audioPin && SUCCEEDED(graph->ConnectDirect(audioPin, stream1, nullptr));
            com::SafeRelease(audioPin);
        }
        com::SafeRelease(acmOut);
        com::SafeRelease(acmPeer);
    }
    // Success and failure both end here. The graph keeps its own references to the filters added
    // to it, so the local ones can go.
    for (IPin* p : {encoderOut, muxIn, dvIn, dvOut, stream1}) com::SafeRelease(p);
    com::SafeRelease(encoder);
    com::SafeRelease(acm);
    com::SafeRelease(dvMux);
    com::SafeRelease(mux);
    com::SafeRelease(sink);
    return ok;
}

}  // namespace

// Builds the whole graph in write mode and hands over the stream as the caller's reference. Each
// step runs only if those before it succeeded; after a failure everything held is released, the
// result is 0 and the out pointer stays null.
int BuildAviSaveGraph(const tagSAVEASSTRUCT* record, IAMMultiMediaStream** out) {
    if (!record || !out) return 0;
    *out = nullptr;
    const tagSAVEASSTRUCT& r = *record;
    IAMMultiMediaStream* mms = nullptr;
    ICaptureGraphBuilder* builder = nullptr;
    IGraphBuilder* graph = nullptr;
    dshow::IMediaStream* video = nullptr;
    dshow::IMediaStream* audio = nullptr;
    bool ok = CreateWriteStream(&mms, &builder);
    const bool dv = r.wSubType == 1;
    if (ok)
        ok = SUCCEEDED(
            mms->AddMediaStream(libraryState().DirectDrawObject, &dshow::MSPID_PrimaryVideo, 0, &video));
    if (ok) {
        // The picture format must be fixed here, before the branches are connected, since the
        // compressors negotiate from it.
        auto* draw = queryAs<dshow::IDirectDrawMediaStream>(video, dshow::IID_IDirectDrawMediaStream);
        ddraw::DDSURFACEDESC format{};
        format.dwSize = sizeof format;
        format.dwFlags = ddraw::DDSD_WIDTH | ddraw::DDSD_HEIGHT | ddraw::DDSD_PIXELFORMAT;
        format.dwWidth = r.wWidth;
        format.dwHeight = r.wHeight;
        format.ddpfPixelFormat.dwSize = sizeof format.ddpfPixelFormat;
        format.ddpfPixelFormat.dwFlags = ddraw::DDPF_RGB;
        // DV pictures are handed in with 32 bits a pixel, all others with 24. The masks are the
        // same for both: 0xFF0000 for red puts blue in the lowest byte.
        format.ddpfPixelFormat.dwRGBBitCount = dv ? 32 : 24;
        format.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        format.ddpfPixelFormat.dwGBitMask = 0x00FF00;
        format.ddpfPixelFormat.dwBBitMask = 0x0000FF;
        ok = draw && SUCCEEDED(draw->SetFormat(&format, nullptr));
        com::SafeRelease(draw);
    }
    // Sound needs both a length and a compressor name; if one is missing the audio stream stays
    // null and the set-ups are told so.
    if (ok && r.dwAudioLength != 0 && r.szAudioCompressor[0]) {
        ok = SUCCEEDED(mms->AddMediaStream(nullptr, &dshow::MSPID_PrimaryAudio, 0, &audio));
        auto* sound = ok ? queryAs<dshow::IAudioMediaStream>(audio, dshow::IID_IAudioMediaStream) : nullptr;
        ok = sound && SUCCEEDED(sound->SetFormat(&r.wfxAudio));
        com::SafeRelease(sound);
    }
    // The builder has to work on the graph the stream already owns, otherwise its filters would
    // land in a different graph from the stream's pins.
    if (ok) ok = SUCCEEDED(mms->GetFilterGraph(&graph)) && graph && SUCCEEDED(builder->SetFiltergraph(graph));
    if (ok) {
        // The builder's multiplexer and writer go again: each set-up adds its own.
        IBaseFilter* mux = nullptr;
        dshow::IFileSinkFilter* sink = nullptr;
        ok = setOutput(builder, r.szFileName, &mux, &sink);
        if (ok) dropOutput(graph, mux, sink);
    }
    if (ok)
        ok = dv ? dvSetUp(r, graph, builder, video, audio) : compressorSetUp(r, graph, builder, video, audio);
    com::SafeRelease(video);
    com::SafeRelease(audio);
    com::SafeRelease(graph);
    com::SafeRelease(builder);
    if (!ok) {
        com::SafeRelease(mms);
        return 0;
    }
    *out = mms;
    return 1;
}

// Stores the settings under the current user's key, where they remain after the save. The size and
// logo values are fixed; only the bitrate follows the record.
void WriteDivxCodecSettings(const tagSAVEASSTRUCT& r) {
    constexpr const WCHAR* kKey = u"software\\DivXNetworks\\DivX4Windows";
    SetRegistryDword(platform::win32::HKEY_CURRENT_USER, kKey, u"Resize width", 720);
    SetRegistryDword(platform::win32::HKEY_CURRENT_USER, kKey, u"Resize height", 480);
    SetRegistryDword(platform::win32::HKEY_CURRENT_USER, kKey, u"Disable Logo", 1);
    // The record's value is multiplied by a thousand: 780 is stored as 780000.
    SetRegistryDword(platform::win32::HKEY_CURRENT_USER, kKey, u"Bitrate", DWORD{r.wQuality} * 1000);
}

// Gives a copy of the record that differs only in its file name, so the caller's record keeps the
// target path. When the part cannot be created, the copy is not filled.
bool RecordForPart(const tagSAVEASSTRUCT& record, SaveOutput* output, tagSAVEASSTRUCT* out) {
    // The graph writes the part beside the target, which takes the target's name at a good end.
    if (!output->create()) return false;
    *out = record;
    const std::u16string& part = output->partPath();
    // At most 259 characters are copied, which puts the closing zero at index 259 at the latest.
    const size_t n = std::min<size_t>(part.size(), 259);
    std::memcpy(out->szFileName, part.data(), n * sizeof(WCHAR));
    out->szFileName[n] = 0;
    return true;
}

// Takes over the caller's reference to the stream, also when it fails: without memory for the
// state the stream is released here.
void* StartStreamSave(IAMMultiMediaStream* mms) {
    auto* state = new (std::nothrow) AviSaveState;
    if (!state) {
        mms->Release();
        return nullptr;
    }
    state->stream = mms;
    dshow::IMediaStream* s = nullptr;
    mms->SetState(dshow::STREAMSTATE_RUN);
    // The reference from GetMediaStream is kept in the state, because aviEnd needs the stream
    // again to send its end.
    if (SUCCEEDED(mms->GetMediaStream(dshow::MSPID_PrimaryVideo, &s)) && s) {
        s->AllocateSample(0, &state->video);
        state->videoStream = s;
    }
    // Cleared so that the video pointer cannot be taken for an audio stream when the graph has
    // none.
    s = nullptr;
    if (SUCCEEDED(mms->GetMediaStream(dshow::MSPID_PrimaryAudio, &s)) && s) {
        s->AllocateSample(0, &state->audio);
        state->audioStream = s;
    }
    return state;
}

namespace {

void* aviBegin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    tagSAVEASSTRUCT r;
    // The part file is created before the graph is built, because the graph is given the part's
    // path and not the target's.
    if (!RecordForPart(*record, output, &r)) return nullptr;
    IAMMultiMediaStream* mms = nullptr;
    if (!BuildAviSaveGraph(&r, &mms)) return nullptr;
    return StartStreamSave(mms);
}

int aviWriteVideo(void* handle, ddraw::IDirectDrawSurface* surface, unsigned long count, LONGLONG start,
                  LONGLONG duration) {
    auto* state = static_cast<AviSaveState*>(handle);
    if (!state || !state->video) return 0;
    auto* picture = queryAs<dshow::IDirectDrawStreamSample>(state->video, dshow::IID_IDirectDrawStreamSample);
    if (!picture) return 0;
    ddraw::IDirectDrawSurface* target = nullptr;
    picture->GetSurface(&target, nullptr);
    // The surface carries its own reference, so the sample's interface can go before the copy.
    picture->Release();
    if (!target) return 0;
    // The picture is converted once; the loop then sends the same sample again for each repeat.
    CopySurfaceConvert(surface, target);
    target->Release();
    int made = 0;
    for (unsigned long i = 0; i < count; ++i) {
        // Each repeat moves on by one duration. With start 0, duration 400000 and count 3 the
        // times are 0 to 400000, 400000 to 800000 and 800000 to 1200000.
        dshow::STREAM_TIME a = start, b = start + duration;
        state->video->SetSampleTimes(&a, &b);
        ++made;
        if (FAILED(state->video->Update(0, nullptr, nullptr, 0))) break;
        start += duration;
    }
    return made;
}

int aviWriteAudio(void* handle, const BYTE* data, unsigned long bytes, LONGLONG start, LONGLONG duration) {
    auto* state = static_cast<AviSaveState*>(handle);
    if (!state || !state->audio) return 0;
    dshow::STREAM_TIME a = start, b = start + duration;
    state->audio->SetSampleTimes(&a, &b);
    auto* block = queryAs<dshow::IAudioStreamSample>(state->audio, dshow::IID_IAudioStreamSample);
    if (!block) return 0;
    dshow::IAudioData* audioData = nullptr;
    block->GetAudioData(&audioData);
    block->Release();
    if (!audioData) return 0;
    DWORD length = 0;
    BYTE* buffer = nullptr;
    audioData->GetInfo(&length, &buffer, nullptr);
    // The sample's buffer is reused while it is large enough: after a block of 4096 bytes, one of
    // 2048 needs no new memory. A missing or smaller buffer is replaced by one the state owns.
    if (!buffer || length < bytes) {
        state->buffers.emplace_back(bytes);
        buffer = state->buffers.back().data();
        if (FAILED(audioData->SetBuffer(bytes, buffer, 0))) {
            audioData->Release();
            return 0;
        }
        length = bytes;
    }
    // The whole buffer is cleared, not just the part in use, so no sound from a longer earlier
    // block stays behind the new data.
    std::memset(buffer, 0, length);
    std::memcpy(buffer, data, bytes);
    // Tells the stream how much is valid: 2048 bytes in a buffer of 4096 are written as 2048.
    audioData->SetActual(bytes);
    audioData->Release();
    return SUCCEEDED(state->audio->Update(0, nullptr, nullptr, 0)) ? 1 : 0;
}

// A write of the file failed in one of the graph's writers.
bool writeFailed(IAMMultiMediaStream* mms) {
    IGraphBuilder* graph = nullptr;
    // If the graph cannot be had, no failure is reported.
    if (FAILED(mms->GetFilterGraph(&graph)) || !graph) return false;
    bool failed = false;
    dshow::IEnumFilters* e = nullptr;
    if (SUCCEEDED(graph->EnumFilters(&e)) && e) {
        IBaseFilter* f = nullptr;
        // Next hands out a reference for every filter, which the loop gives back whether or not
        // the filter reports a write status.
        while (e->Next(1, &f, nullptr) == S_OK) {
            if (auto* w = queryAs<dshow::IWriteStatus>(f, dshow::IID_IWriteStatus)) {
                // Once a failure is found the remaining writers are no longer asked, but their
                // references are still released.
                failed = failed || w->WriteFailed();
                w->Release();
            }
            f->Release();
        }
        e->Release();
    }
    graph->Release();
    return failed;
}

// Ends the save and frees the handle, which must not be used again. The second argument is
// ignored, and a null handle gives 0.
int aviEnd(void* handle, int) {
    auto* state = static_cast<AviSaveState*>(handle);
    if (!state) return 0;
    // The samples go before their streams are told that no more data will come.
    com::SafeRelease(state->video);
    com::SafeRelease(state->audio);
    // The compressors give what they hold back at the end of their streams.
    for (dshow::IMediaStream* s : {state->videoStream, state->audioStream})
        if (s) {
            s->SendEndOfStream(0);
            s->Release();
        }
    state->stream->SetState(dshow::STREAMSTATE_STOP);
    // Asked after the stop, so that a write failing during the stop counts too, and before the
    // release, while the graph can still be reached through the stream.
    const bool failed = writeFailed(state->stream);
    state->stream->Release();
    // Deleted last, since the audio buffers in the state were lent to the sample and must outlast
    // the stream.
    delete state;
    return failed ? 0 : 1;
}

}  // namespace

// The pointer returned by aviBegin is the handle for the other three calls. Writes may come in any
// number between begin and end, and a begin that returned null has nothing to end.
const SaveBackEnd kAviSaveBackEnd{aviBegin, aviWriteVideo, aviWriteAudio, aviEnd};

}  // namespace medialib
