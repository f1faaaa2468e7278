// The MP4 save back end of type 14: pushed pictures and PCM through a multimedia stream in write mode,
// the video encoder the record names and the AAC encoder into the maker's MPEG-4 multiplexer, which writes
// the file. The state and the writes are the AVI back end's.
#include <cstring>
#include <string_view>

#include "medialib/graph_helpers.h"
#include "medialib/library_state.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_graph_inserts.h"
#include "medialib/save/save_output.h"
#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/multimedia_stream.h"

namespace medialib {

namespace com = platform::com;
namespace dshow = platform::dshow;
namespace ddraw = platform::ddraw;
using dshow::IAMMultiMediaStream;
using platform::base::equalsNoCase;

namespace {

// Builds a write-mode stream graph for MP4 and then runs it as an AVI save. mp4Begin adapts the
// record, BuildMp4WriteGraph creates the stream with its picture and optional sound parts, and
// InsertMp4Encoders chooses the encoders by the compressor names in the record and joins them to
// the multiplexer. The state comes from StartStreamSave and goes to kAviSaveBackEnd for every
// write and for the end. Formats must be set and the builder given its graph before the encoders
// are inserted.
constexpr std::u16string_view kMpeg4Encoder = u"Lumora MPEG4 Encoder";
constexpr std::u16string_view kH264Encoder = u"Lumora H.264 Encoder";
constexpr std::u16string_view kMpeg4Codec = u"Lumora MPEG-4 Codec";
constexpr std::u16string_view kDivxEncoder = u"DivX Encoder Filter";
constexpr std::u16string_view kDivxCodec = u"DivX\u00AE 5.2.1 Codec";
constexpr std::u16string_view kAacEncoder = u"Lumora AAC Encoder";

// The caller owns the returned reference and must release it; a null object or a refused interface
// gives null.
template <typename I>
I* queryAs(com::IUnknown* object, com::REFIID iid) {
    I* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
    return out;
}

}  // namespace

// 1 built, -1 the video path failed, -2 the audio path failed, 0 no graph or no multiplexer.
int InsertMp4Encoders(ICaptureGraphBuilder* builder, dshow::IMediaStream* video, dshow::IMediaStream* audio,
                      const tagSAVEASSTRUCT* record) {
    // A null audio stream is allowed and means a save without sound.
    if (!builder || !video || !record) return 0;
    const tagSAVEASSTRUCT& r = *record;
    IGraphBuilder* graph = nullptr;
    if (FAILED(builder->GetFiltergraph(&graph)) || !graph) return 0;
    // The multiplexer comes first because every insert helper below needs it as the target to
    // connect to.
    IBaseFilter* muxer = InsertMpeg4Muxer(graph, r.szFileName);
    if (!muxer) {
        graph->Release();
        return 0;
    }
    const std::u16string_view videoName(r.szVideoCompressor);
    bool ok = true;
    if (equalsNoCase(videoName, kMpeg4Encoder)) {
        ok = InsertMpeg4Encoder(&r, builder, video, muxer, 1) == 1;
    } else if (equalsNoCase(videoName, kH264Encoder)) {
        ok = InsertH264Encoder(&r, builder, video, muxer) == 1;
    } else if (equalsNoCase(videoName, kMpeg4Codec)) {
        ok = InsertMpeg4Codec(&r, builder, video, muxer) == 1;
    } else if (equalsNoCase(videoName, kDivxEncoder)) {
        ok = InsertDivxEncoder(&r, builder, video, muxer) == 1;
    } else {
        // This codec only gets its settings written first; it is then inserted by name, like any
        // compressor without a branch of its own.
        if (equalsNoCase(videoName, kDivxCodec)) WriteDivxCodecSettings(r);
        ok = SUCCEEDED(
            RenderThroughNamedFilter(r.szVideoCompressor, u"Video Compressor", builder, video, muxer));
    }
    int answer = ok ? 1 : -1;
    // Sound can only go through the AAC encoder: another audio compressor name gives -2 even
    // though the video path was built.
    if (ok && audio)
        answer = equalsNoCase(std::u16string_view(r.szAudioCompressor), kAacEncoder) &&
                         InsertAacEncoder(&r, builder, audio, muxer) == 1
                     ? 1
                     : -2;
    // Only the references taken here are dropped; the graph holds its own on the filters inside
    // it.
    muxer->Release();
    graph->Release();
    return answer;
}

// On success the caller owns *out; on failure it is null and everything made here is released.
int BuildMp4WriteGraph(const tagSAVEASSTRUCT* record, IAMMultiMediaStream** out) {
    if (!record || !out) return 0;
    *out = nullptr;
    const tagSAVEASSTRUCT& r = *record;
    IAMMultiMediaStream* mms = nullptr;
    ICaptureGraphBuilder* builder = nullptr;
    IGraphBuilder* graph = nullptr;
    dshow::IMediaStream* video = nullptr;
    dshow::IMediaStream* audio = nullptr;
    bool ok = CreateWriteStream(&mms, &builder);
    if (ok)
        ok = SUCCEEDED(
            mms->AddMediaStream(libraryState().DirectDrawObject, &dshow::MSPID_PrimaryVideo, 0, &video));
    if (ok) ok = SetRgb24Format(video, r.wWidth, r.wHeight);
    // Without both a sound length and a compressor name, audio stays null and the file gets
    // pictures only.
    if (ok && r.dwAudioLength != 0 && r.szAudioCompressor[0]) {
        ok = SUCCEEDED(mms->AddMediaStream(nullptr, &dshow::MSPID_PrimaryAudio, 0, &audio));
        auto* sound = ok ? queryAs<dshow::IAudioMediaStream>(audio, dshow::IID_IAudioMediaStream) : nullptr;
        // The PCM format has to be set before InsertMp4Encoders connects the stream.
        ok = sound && SUCCEEDED(sound->SetFormat(&r.wfxAudio));
        com::SafeRelease(sound);
    }
    // InsertMp4Encoders asks the builder for this graph, so it has to be set beforehand.
    if (ok) ok = SUCCEEDED(mms->GetFilterGraph(&graph)) && graph && SUCCEEDED(builder->SetFiltergraph(graph));
    // The answers 0, -1 and -2 all fail the build; the difference between them is lost here.
    if (ok) ok = InsertMp4Encoders(builder, video, audio, &r) >= 1;
    com::SafeRelease(video);
    com::SafeRelease(audio);
    com::SafeRelease(graph);
    com::SafeRelease(builder);
    // The other references are released on both paths, but the stream itself only on failure,
    // since otherwise it is handed out.
    if (!ok) {
        com::SafeRelease(mms);
        return 0;
    }
    *out = mms;
    return 1;
}

namespace {

void* mp4Begin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    tagSAVEASSTRUCT r;
    // Works on a local copy, so the file name and sizes used for the graph are those of r and not
    // of the caller's record.
    if (!RecordForPart(*record, output, &r)) return nullptr;
    IAMMultiMediaStream* mms = nullptr;
    if (!BuildMp4WriteGraph(&r, &mms)) return nullptr;
    return StartStreamSave(mms);
}

int mp4WriteVideo(void* state, ddraw::IDirectDrawSurface* surface, unsigned long count, LONGLONG start,
                  LONGLONG duration) {
    // Works only because StartStreamSave made the state; a handle of another back end must not
    // come here.
    return kAviSaveBackEnd.WriteVideo(state, surface, count, start, duration);
}

int mp4WriteAudio(void* state, const BYTE* data, unsigned long bytes, LONGLONG start, LONGLONG duration) {
    return kAviSaveBackEnd.WriteAudio(state, data, bytes, start, duration);
}

int mp4End(void* state, int flag) {
    return kAviSaveBackEnd.End(state, flag);
}

}  // namespace

const SaveBackEnd kMp4SaveBackEnd{mp4Begin, mp4WriteVideo, mp4WriteAudio, mp4End};

}  // namespace medialib
