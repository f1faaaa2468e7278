// The MPEG save back end (types 9, 4 and 13): pushed pictures and PCM through a multimedia stream in
// write mode into the maker's MPEG writer, which encodes and multiplexes, configured from the record and
// the library's MPEG engine settings. Pictures may be turned first; a DV source's are moved up a row.
#include "medialib/save/mpeg_save.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "medialib/library_state.h"
#include "medialib/media_bytes.h"
#include "medialib/platform_caps.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_graph_inserts.h"
#include "medialib/save/save_output.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/maker_filters.h"
#include "platform/dshow/multimedia_stream.h"
#include "platform/dshow/pack_padding.h"

namespace medialib {

namespace com = platform::com;
namespace dshow = platform::dshow;
namespace ddraw = platform::ddraw;
using dshow::IAMMultiMediaStream;
using dshow::IBaseFilter;
using dshow::ICaptureGraphBuilder;
using dshow::IGraphBuilder;

namespace {

// Library-wide: the rotation of the current MPEG save.
int gRotateCode = 0;

// Writes a four-byte field at a byte offset into a settings block. memcpy avoids any need for
// alignment, and the caller must keep offset + 4 inside the block.
void put(uint8_t* r, size_t offset, int32_t v) {
    std::memcpy(r + offset, &v, 4);
}
// The counterpart of put, used to carry values from the classic block into the extended one.
int32_t get(const uint8_t* r, size_t offset) {
    int32_t v;
    std::memcpy(&v, r + offset, 4);
    return v;
}

// dwParam2 is an angle only when dwParam1 is 991, and an angle of 0 means no turn.
bool rotationOn(const tagSAVEASSTRUCT& r) {
    return r.dwParam1 == 991 && r.dwParam2 != 0;
}

// The record the writer is told of: a turn by 90 or 270 swaps the picture's sides.
tagSAVEASSTRUCT turned(const tagSAVEASSTRUCT& r) {
    tagSAVEASSTRUCT t = r;
    if (rotationOn(r) && (r.dwParam2 == 90 || r.dwParam2 == 270)) std::swap(t.wWidth, t.wHeight);
    return t;
}

}  // namespace

// The order of the tests decides overlaps: sub types 10 to 16 are Extended even for file types 4
// and 13, and those file types are otherwise Classic even for sub types 20 to 29. For other file
// types, 6 to 9, 17 to 19 and 30 upwards give None, which makes mpegBegin fail.
MpegWriterClass MpegWriterFor(const tagSAVEASSTRUCT& r) {
    const int sub = r.wSubType;
    if (sub >= 10 && sub <= 16) return MpegWriterClass::Extended;
    if (r.wFileType == 4 || r.wFileType == 13 || sub <= 5) return MpegWriterClass::Classic;
    if (sub >= 20 && sub <= 29) return MpegWriterClass::Multiplexer;
    return MpegWriterClass::None;
}

// The answer indexes the five-entry tables kMax and kKindCodes, so it must stay within 0 to 4. Sub
// types without a case, such as 1 and 13, are kind 0.
int MpegKind(int sub) {
    switch (sub) {
        case 0:
        case 11:
            return 1;
        case 2:
        case 12:
            return 2;
        case 3:
        case 5:
        case 14:
        case 16:
            return 3;
        case 4:
        case 15:
            return 4;
        default:
            return 0;
    }
}

int MpegFrameRateCode(double rate) {
    // Works in whole hundredths with half of one added against rounding loss: 29.97 becomes 2997
    // and code 4, 23.976 becomes 2398 and code 1. The tests run downwards, so the first match
    // wins, and rates below 23.97 share code 4.
    const int h = static_cast<int>((rate + 0.005) * 100);
    if (h >= 3000) return 5;
    if (h >= 2997) return 4;
    if (h >= 2500) return 3;
    if (h >= 2400) return 2;
    if (h >= 2397) return 1;
    return 4;
}

int MpegAudioIndex(unsigned long averageBytesPerSecond) {
    static constexpr int kRows[][2] = {{48, 2},  {56, 3},  {64, 4},   {80, 5},   {96, 6},   {112, 7},
                                       {128, 8}, {160, 9}, {224, 11}, {256, 12}, {320, 13}, {384, 14}};
    // Only an exact match after the division counts: 224000 gives 11, while 192000 has no row and
    // gets the default 10.
    const unsigned long kbit = averageBytesPerSecond / 1000;
    for (const auto& row : kRows)
        if (kbit == static_cast<unsigned long>(row[0])) return row[1];
    return 10;
}

// Builds the settings block for the classic writer from the record alone. Fields not written here
// stay zero. ApplyMpegExtendedSettings starts from the same block, so a change to an offset or
// value can affect both writers.
std::array<uint8_t, kMpegClassicBytes> MpegClassicSettings(const tagSAVEASSTRUCT& record) {
    std::array<uint8_t, kMpegClassicBytes> out{};
    uint8_t* r = out.data();
    const int sub = record.wSubType;
    const int kind = MpegKind(sub);
    const int q = record.wQuality;
    const int code = MpegFrameRateCode(record.dFrameRate);
    int32_t bitRate = 0, scale = 0;
    // Up to 100 the quality is a scale, and higher numbers select fixed settings. A quality of 50
    // gives 50 * 15,600 + 160,000 = 940,000 for kind 1 and 5,160,000 for kind 0, with scale 50 *
    // 14 / 100 + 1 = 8. Kinds 3 and 4 keep their fixed rates, and scale runs from 1 to 15.
    if (q <= 100) {
        bitRate = kind == 1   ? q * 15'600 + 160'000
                  : kind == 0 ? q * 100'000 + 160'000
                  : kind == 3 ? 6'000'000
                  : kind == 4 ? 2'356'000
                              : 0;
        scale = q * 14 / 100 + 1;
    } else if (q == 1024) {
        // In this branch scale stays 0 and only kind 1 gets a rate.
        bitRate = kind == 1 ? 540'000 : 0;
    } else {
        bitRate = q == 999 ? 5'000'000 : 4'000'000;
        scale = 15;
    }
    // Must follow the quality branches, because kind 2 has one fixed rate whatever quality was
    // asked for.
    if (kind == 2) bitRate = 1'150'000;
    put(r, 0, kind == 4 ? 12 : 15);
    put(r, 4, 3);
    put(r, 8, kind);
    put(r, 12, code);
    put(r, 16, bitRate);
    put(r, 20, scale);
    put(r, 24, 4);
    put(r, 28, 8);
    // For kind 1 the height decides: 240 and 480 divide by 120 and give 12, while 288 does not and
    // gives 8.
    put(r, 32, kind == 1 ? (record.wHeight % 120 == 0 ? 12 : 8) : kind == 2 ? 12 : 2);
    // Follows the frame rate code written at offset 12, except for kind 2, which gets 2 at any
    // rate.
    put(r, 36, kind == 2 ? 2 : code == 4 ? 2 : code == 3 ? 1 : 0);
    put(r, 44, record.wfxAudio.nChannels == 1 ? 0 : 1);
    put(r, 48, kind == 2 ? 11 : kind == 3 ? 9 : 3);
    put(r, 52, static_cast<int32_t>(record.wfxAudio.nSamplesPerSec));
    put(r, 56, kind == 0 || kind == 3 ? 1 : 0);
    put(r, 60, kind == 0 ? 2 : kind == 3 ? (sub == 5 || sub == 16 ? 1 : 2) : kind == 4 ? 2 : 1);
    const int32_t mode = sub == 16 || q == 999 ? 0 : 1;
    put(r, 64, mode);
    // Mode is 0 only for sub type 16 or quality 999, so variable needs quality 999 with sub type 3
    // or 5. For sub type 3 the rate is then 5,000,000 and offset 84 gets half of it, 2,500,000.
    const bool variable = mode == 0 && (sub == 3 || sub == 5);
    put(r, 68, variable ? (scale < 5 ? 9 : scale <= 7 ? 7 : scale <= 11 ? 5 : 3) : 3);
    static constexpr int32_t kMax[5] = {14'600'000, 1'856'000, 1'450'000, 6'800'000, 2'600'000};
    put(r, 72, kMax[kind]);
    // Kinds 3 and 4 have fixed values; the others repeat bitRate in mode 1 and get 0 in mode 0.
    put(r, 76, kind == 3 ? 6'000'000 : kind == 4 ? 2'356'000 : mode == 1 || mode == 2 ? bitRate : 0);
    put(r, 80, kind == 3 ? 6'000'000 : variable ? bitRate : 0);
    put(r, 84, kind == 3 && (sub == 5 || sub == 16) ? 3'000'000 : variable ? bitRate / 2 : 0);
    put(r, 88, 999'999'999);
    put(r, 92, kind == 0 || kind == 3 || kind == 4 ? 1 : 0);
    put(r, 96, kind == 3 ? 48 : 32);
    put(r, 100, kind == 3 ? 48 : 32);
    put(r, 104, kind == 3 ? 32 : 16);
    put(r, 108, kind == 3 ? 32 : 16);
    put(r, 120, 1);
    put(r, 124, record.wWidth);
    put(r, 128, record.wHeight);
    put(r, 148, 1);
    put(r, 152, 1);
    const float thirty = 30.0f;
    // This field is a float, so its bytes are copied directly; put would convert it to the integer
    // 30.
    std::memcpy(r + 156, &thirty, 4);
    put(r, 172, 5);
    return out;
}

// Changes chosen fields of a block that already holds the writer's own values. The classic
// settings come first, the library's engine settings replace some of them, and a pending set of
// extra parameters is applied last, so it overrides both.
void ApplyMpegExtendedSettings(const tagSAVEASSTRUCT& record, std::vector<uint8_t>* extended) {
    // Grows a short block so that every offset below exists; a longer one keeps its size.
    if (extended->size() < dshow::kMpegExtendedSettingsSize)
        extended->resize(dshow::kMpegExtendedSettingsSize);
    uint8_t* e = extended->data();
    const auto classic = MpegClassicSettings(record);
    const uint8_t* c = classic.data();
    LibraryState& lib = libraryState();
    const int sub = record.wSubType;
    const int kind = MpegKind(sub);
    put(e, 8, get(c, 88));
    put(e, 12, 0);
    // The frame rate takes precedence over the classic value: 29.97 gives 15 and 25 gives 12. At
    // 24 or less the value from the classic block stays.
    int32_t level = get(c, 0);
    if (record.dFrameRate > 28)
        level = 15;
    else if (record.dFrameRate > 24)
        level = 12;
    put(e, 16, level);
    put(e, 20, get(c, 4));
    // The extended writer numbers the kinds differently: kinds 0 to 4 become 2, 0, 1, 4 and 3. The
    // switch sets the code for the sub types it lists and the table serves the rest, so a change
    // of numbering has to be made in both.
    static constexpr int32_t kKindCodes[5] = {2, 0, 1, 4, 3};
    int32_t kindCode = kKindCodes[kind];
    switch (sub) {
        case 0:
        case 11:
            kindCode = 0;
            break;
        case 1:
        case 13:
            kindCode = 2;
            break;
        case 2:
        case 12:
            kindCode = 1;
            break;
        case 3:
        case 5:
        case 14:
        case 16:
            kindCode = 4;
            break;
        case 4:
        case 15:
            kindCode = 3;
            break;
        default:
            break;
    }
    put(e, 24, kindCode);
    put(e, 32, record.wWidth);
    put(e, 36, record.wHeight);
    // Sub types 0 and 11 get 1 here instead of the 12 or 8 that the classic block holds for their
    // kind.
    put(e, 40, sub == 0 || sub == 11 ? 1 : get(c, 32));
    put(e, 44, get(c, 12));
    int32_t bitRate = get(c, 16);
    // Later lines win. The engine's rate replaces the record's when it is in use; for a DV source
    // the engine's rate is taken in any case, or 5,000,000 if it is below 1.
    if (lib.MpegEngineUse) bitRate = lib.MpegEngineBitRate;
    if (lib.DvSourceFlag) bitRate = lib.MpegEngineBitRate < 1 ? 5'000'000 : lib.MpegEngineBitRate;
    put(e, 48, bitRate);
    put(e, 52, get(c, 24));
    put(e, 56, get(c, 28));
    put(e, 60, 0);
    put(e, 68, get(c, 36));
    put(e, 84, get(c, 124));
    put(e, 88, get(c, 128));
    put(e, 92, 1);
    if (lib.DvSourceFlag) put(e, 96, 0);
    put(e, 116, get(c, 56));
    put(e, 120, get(c, 92));
    put(e, 124, get(c, 164));
    put(e, 128, get(c, 60));
    put(e, 132, lib.MpegEngineUse ? lib.MpegEngineExtra : get(c, 64));
    put(e, 136, get(c, 72));
    // These four sub types get 6,400,000, not the 6,000,000 of the classic block.
    put(e, 140, sub == 3 || sub == 5 || sub == 14 || sub == 16 ? 6'400'000 : get(c, 76));
    put(e, 144, record.wfxAudio.nChannels == 1 ? 0 : 1);
    put(e, 148, MpegAudioIndex(record.wfxAudio.nAvgBytesPerSec));
    put(e, 152, get(c, 52));
    put(e, 160, record.wFileType == 4 ? 2 : 1);
    // Six letters without a terminator; HasRotateTag looks for the same text near the start of a
    // file.
    if (lib.RotateOutputFlag) std::memcpy(e + 180, "ROTATE", 6);
    // Twelve four-byte values go to the offsets in kOrder, in that order: the second lands on 48
    // and replaces the bit rate chosen above. Clearing the flag makes the set serve one save only.
    if (lib.MpegEngineParamExSet) {
        static constexpr size_t kOrder[12] = {132, 48, 136, 140, 92, 60, 96, 40, 160, 144, 148, 152};
        for (size_t i = 0; i < 12; ++i) std::memcpy(e + kOrder[i], lib.MpegEngineParamEx.data + i * 4, 4);
        lib.MpegEngineParamExSet = 0;
    }
}

// Works in place on the surface given. A surface that cannot be locked, or one with a single row,
// stays as it is.
void ShiftDvPicture(ddraw::IDirectDrawSurface* surface) {
    if (!surface) return;
    ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (FAILED(surface->Lock(nullptr, &d, ddraw::DDLOCK_WAIT, nullptr))) return;
    auto* p = static_cast<uint8_t*>(d.lpSurface);
    const auto pitch = static_cast<size_t>(d.lPitch);
    const size_t rows = d.dwHeight;
    if (p && rows >= 2) {
        // The source and target rows overlap, so this has to be memmove.
        std::memmove(p, p + pitch, pitch * (rows - 1));
        // Fills the freed last row from two rows above, which has the same odd or even position.
        // With 480 rows, row 479 copies row 477, which after the move holds the former row 478.
        if (rows >= 3) std::memcpy(p + pitch * (rows - 1), p + pitch * (rows - 3), pitch);
    }
    surface->Unlock(nullptr);
}

// Answers 0 for an empty path, one longer than 256 characters or a file that cannot be opened,
// just as for a file without the tag.
int HasRotateTag(const WCHAR* path) {
    if (!path || !*path || std::char_traits<WCHAR>::length(path) > 256) return 0;
    MediaBytes file;
    if (!file.open(path)) return 0;
    // "ROTATE" starting within the first 51,200 bytes, read at once.
    constexpr size_t kStarts = 51200;
    constexpr std::string_view kTag = "ROTATE";
    // Five extra bytes let a tag that starts at the last allowed position, 51199, be read whole.
    std::vector<uint8_t> head(kStarts + kTag.size() - 1);
    const size_t n = file.read(0, head.data(), head.size());
    // Only the n bytes really read are searched, so a short file is not matched against the
    // unfilled part of the buffer.
    const std::string_view bytes(reinterpret_cast<const char*>(head.data()), n);
    const size_t at = bytes.find(kTag);
    return at != std::string_view::npos && at < kStarts ? 1 : 0;
}

namespace {

// A non-null result is a new reference that the caller has to release.
template <typename I>
I* queryAs(com::IUnknown* object, com::REFIID iid) {
    I* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
    return out;
}

// Returns a filter the caller must release, or null when its class cannot be created.
IBaseFilter* create(const CLSID& clsid) {
    IBaseFilter* f = nullptr;
    if (FAILED(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, dshow::IID_IBaseFilter,
                                     reinterpret_cast<void**>(&f))))
        return nullptr;
    return f;
}

// Connects `stream` through `via` into the writer. The wrapper takes no PCM the writer takes as it is:
// the sound goes straight in, the wrapper stays in the graph unconnected.
void render(ICaptureGraphBuilder* builder, dshow::IMediaStream* stream, IBaseFilter* via,
            IBaseFilter* writer) {
    // A missing stream is skipped, which lets sound-only saves pass a null video.
    if (stream) builder->RenderStream(nullptr, stream, via, writer);
}

// Sets up either single-filter writer. The settings are applied before the writer joins the graph,
// then the file name is set, and the streams are connected last. Every path reaches the releases
// at the end.
bool classicOrExtendedSetUp(const tagSAVEASSTRUCT& r, IGraphBuilder* graph, ICaptureGraphBuilder* builder,
                            dshow::IMediaStream* video, dshow::IMediaStream* audio, bool extended) {
    IBaseFilter* colour = video ? create(dshow::CLSID_Colour) : nullptr;
    IBaseFilter* wrapper = audio ? create(dshow::CLSID_ACMWrapper) : nullptr;
    IBaseFilter* writer = create(extended ? dshow::CLSID_MpegWriterExtended : dshow::CLSID_MpegWriterClassic);
    // A helper filter is required only when its stream exists.
    bool ok = writer && (!video || colour) && (!audio || wrapper);
    if (ok && !extended) {
        auto* settings = queryAs<dshow::IMpegClassicSettings>(writer, dshow::IID_MpegClassicSettings);
        const auto record = MpegClassicSettings(r);
        int32_t flags[71]{};
        for (int i : {22, 23, 24, 25, 27, 28, 29}) flags[i] = 1;
        const LONG pair[2] = {0, 1000};
        const LONG zero = 0;
        ok = settings && SUCCEEDED(settings->SetSettings(record.data(), flags, pair, &zero));
        com::SafeRelease(settings);
    } else if (ok) {
        auto* settings = queryAs<dshow::IMpegExtendedSettings>(writer, dshow::IID_MpegExtendedSettings);
        std::vector<uint8_t> record(dshow::kMpegExtendedSettingsSize);
        // The writer's own values are read first because ApplyMpegExtendedSettings fills in only
        // part of the block.
        ok = settings && SUCCEEDED(settings->GetSettings(record.data()));
        if (ok) {
            ApplyMpegExtendedSettings(r, &record);
            ok = SUCCEEDED(settings->SetSettings(record.data())) &&
                 SUCCEEDED(settings->SetHasVideo(r.dwVideoLength != 0)) &&
                 SUCCEEDED(settings->SetHasAudio(r.dwAudioLength != 0));
        }
        com::SafeRelease(settings);
    }
    // The filters have to be in the graph before render() connects streams through them.
    ok = ok && SUCCEEDED(graph->AddFilter(writer, u"Mpeg Writer"));
    if (ok && colour) ok = SUCCEEDED(graph->AddFilter(colour, u"Color Space Convertor"));
    if (ok && wrapper) ok = SUCCEEDED(graph->AddFilter(wrapper, u"ACM Wrapper"));
    if (ok) {
        auto* sink = queryAs<dshow::IFileSinkFilter>(writer, dshow::IID_IFileSinkFilter);
        ok = sink && SUCCEEDED(sink->SetFileName(r.szFileName, nullptr));
        com::SafeRelease(sink);
    }
    if (ok) {
        render(builder, video, colour, writer);
        render(builder, audio, nullptr, writer);
    }
    com::SafeRelease(colour);
    com::SafeRelease(wrapper);
    com::SafeRelease(writer);
    return ok;
}

// Here the capture builder creates the writer itself, from its class and the file name. No
// settings block is applied, so the record's quality and bit rate play no part on this path.
bool multiplexerSetUp(const tagSAVEASSTRUCT& r, IGraphBuilder* graph, ICaptureGraphBuilder* builder,
                      dshow::IMediaStream* video, dshow::IMediaStream* audio) {
    IBaseFilter* colour = create(dshow::CLSID_Colour);
    IBaseFilter* wrapper = create(dshow::CLSID_ACMWrapper);
    IBaseFilter* probe = create(dshow::CLSID_MpegWriterMux);
    bool ok = colour && wrapper && probe;
    // The probe only shows that the writer class can be created; its result is already in ok, and
    // the writer really used comes from SetOutputFileName.
    com::SafeRelease(probe);
    IBaseFilter* writer = nullptr;
    dshow::IFileSinkFilter* sink = nullptr;
    ok = ok &&
         SUCCEEDED(builder->SetOutputFileName(&dshow::CLSID_MpegWriterMux, r.szFileName, &writer, &sink)) &&
         writer;
    ok = ok && SUCCEEDED(graph->AddFilter(colour, u"Color Space Convertor")) &&
         SUCCEEDED(graph->AddFilter(wrapper, u"ACM Wrapper"));
    if (ok) {
        render(builder, video, colour, writer);
        render(builder, audio, nullptr, writer);
    }
    com::SafeRelease(sink);
    com::SafeRelease(writer);
    com::SafeRelease(colour);
    com::SafeRelease(wrapper);
    return ok;
}

// Hands out a stream with its graph connected but not yet started. *out stays null unless every
// step succeeds.
bool buildMpegGraph(const tagSAVEASSTRUCT& r, IAMMultiMediaStream** out) {
    *out = nullptr;
    const MpegWriterClass writerClass = MpegWriterFor(r);
    if (writerClass == MpegWriterClass::None) return false;
    IAMMultiMediaStream* mms = nullptr;
    ICaptureGraphBuilder* builder = nullptr;
    IGraphBuilder* graph = nullptr;
    dshow::IMediaStream* video = nullptr;
    dshow::IMediaStream* audio = nullptr;
    bool ok = CreateWriteStream(&mms, &builder);
    // Sound-only saves (types 4 and 13) have no picture stream.
    if (ok && r.dwVideoLength != 0) {
        ok = SUCCEEDED(
            mms->AddMediaStream(libraryState().DirectDrawObject, &dshow::MSPID_PrimaryVideo, 0, &video));
        ok = ok && SetRgb24Format(video, r.wWidth, r.wHeight);
    }
    // The sound stream is made even when dwAudioLength is 0, so the record needs a valid wave
    // format for saves without sound too.
    if (ok) {
        ok = SUCCEEDED(mms->AddMediaStream(nullptr, &dshow::MSPID_PrimaryAudio, 0, &audio));
        auto* sound = ok ? queryAs<dshow::IAudioMediaStream>(audio, dshow::IID_IAudioMediaStream) : nullptr;
        ok = sound && SUCCEEDED(sound->SetFormat(&r.wfxAudio));
        com::SafeRelease(sound);
    }
    // The builder needs the stream's graph before the set-up functions can connect anything in it.
    if (ok) ok = SUCCEEDED(mms->GetFilterGraph(&graph)) && graph && SUCCEEDED(builder->SetFiltergraph(graph));
    // A writer that cannot be set up fails the start (for type 9 too: its file would stay empty).
    if (ok)
        ok = writerClass == MpegWriterClass::Multiplexer
                 ? multiplexerSetUp(r, graph, builder, video, audio)
                 : classicOrExtendedSetUp(r, graph, builder, video, audio,
                                          writerClass == MpegWriterClass::Extended);
    // These references are dropped on success as well; the stream that is handed out is the one
    // object kept.
    com::SafeRelease(video);
    com::SafeRelease(audio);
    com::SafeRelease(graph);
    com::SafeRelease(builder);
    if (!ok) {
        com::SafeRelease(mms);
        return false;
    }
    *out = mms;
    return true;
}

void* mpegBegin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    // Set before any check, so it always reflects the latest begin, even one that fails.
    gRotateCode = rotationOn(*record) ? static_cast<int>(record->dwParam2) : 0;
    if (MpegWriterFor(*record) == MpegWriterClass::None) return nullptr;
    tagSAVEASSTRUCT r;
    // The sides are swapped before the graph is built, so the stream format matches the pictures
    // mpegWriteVideo turns: 720 by 480 at 90 degrees is set up as 480 by 720.
    if (!RecordForPart(turned(*record), output, &r)) return nullptr;
    IAMMultiMediaStream* mms = nullptr;
    if (!buildMpegGraph(r, &mms)) return nullptr;
    return StartStreamSave(mms);
}

int mpegWriteVideo(void* state, ddraw::IDirectDrawSurface* surface, unsigned long count, LONGLONG start,
                   LONGLONG duration) {
    if (!state || !surface) return 0;
    ddraw::IDirectDrawSurface* picture = surface;
    // An angle that turns nothing leaves the picture as it is (the file's size is not turned either).
    if (gRotateCode)
        if (ddraw::IDirectDrawSurface* t = RotateSurface(surface, gRotateCode)) picture = t;
    // The shift follows the turn and works in place, so without a turn it changes the caller's own
    // surface.
    if (libraryState().DvSourceFlag) ShiftDvPicture(picture);
    const int made = kAviSaveBackEnd.WriteVideo(state, picture, count, start, duration);
    // Only a turned copy is released here; the caller keeps its own surface.
    if (picture != surface) picture->Release();
    return made;
}

// The sound and the end work on the AVI back end's state as they do there.
int mpegWriteAudio(void* state, const BYTE* data, unsigned long bytes, LONGLONG start, LONGLONG duration) {
    return kAviSaveBackEnd.WriteAudio(state, data, bytes, start, duration);
}

int mpegEnd(void* state, int flag) {
    return kAviSaveBackEnd.End(state, flag);
}

}  // namespace

// All four functions share the state made by StartStreamSave, so the writes and the end must stay
// in step with the AVI back end.
const SaveBackEnd kMpegSaveBackEnd{mpegBegin, mpegWriteVideo, mpegWriteAudio, mpegEnd};

}  // namespace medialib
