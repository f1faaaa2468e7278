// Encoder and filter insertion for the save graphs: records, the maker's encoders, the AVI writer, and the
// decoder helpers of the source and player graphs.
#include "medialib/save/save_graph_inserts.h"

#include <cstring>

#include "medialib/factory_calls.h"
#include "medialib/graph_helpers.h"
#include "medialib/library_state.h"
#include "medialib/media_type_detect.h"
#include "medialib/platform_caps.h"
#include "medialib/trace.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/maker_filters.h"

namespace medialib {

namespace com = platform::com;
namespace dshow = platform::dshow;

// Builds the pieces of DirectShow save and playback graphs: it creates filters by class id, adds
// them under fixed names, hands them settings and has them connected. The Insert...Encoder and
// InsertMpeg4Codec functions take a save record, a builder, a source and a sink; the record
// becomes a settings block or interface call where the filter needs one, and RenderStream then
// joins source, filter and sink. The writer and muxer functions instead return a configured
// file-writing filter. The decoder helpers work directly on a graph and choose filters by the
// detected media type. A filter must be in the graph before it is connected, and local references
// are released once the graph holds its own.
bool CreateWriteStream(dshow::IAMMultiMediaStream** stream, ICaptureGraphBuilder** builder) {
    *stream = nullptr;
    *builder = nullptr;
    // The && chain fixes the order: the builder is tried only once the stream exists, and
    // Initialize runs only when both do. On false, whatever was already made stays in its out
    // pointer, so the caller has to release non-null pointers after a failure too.
    return SUCCEEDED(com::CoCreateInstance(dshow::CLSID_AMMultiMediaStream, nullptr,
                                           com::CLSCTX_INPROC_SERVER, dshow::IID_IAMMultiMediaStream,
                                           reinterpret_cast<void**>(stream))) &&
           SUCCEEDED(com::CoCreateInstance(dshow::CLSID_CaptureGraphBuilder, nullptr,
                                           com::CLSCTX_INPROC_SERVER, dshow::IID_ICaptureGraphBuilder,
                                           reinterpret_cast<void**>(builder))) &&
           SUCCEEDED((*stream)->Initialize(dshow::STREAMTYPE_WRITE, 0, nullptr));
}

// Asks the stream for its DirectDraw interface and proposes a surface description through it. A
// null stream or one without that interface gives false before any format is built.
bool SetRgb24Format(dshow::IMediaStream* video, DWORD width, DWORD height) {
    dshow::IDirectDrawMediaStream* draw = nullptr;
    if (!video ||
        FAILED(video->QueryInterface(dshow::IID_IDirectDrawMediaStream, reinterpret_cast<void**>(&draw))))
        return false;
    platform::ddraw::DDSURFACEDESC format{};
    format.dwSize = sizeof format;
    // These flags tell DirectDraw which members of the description are valid. A member filled in
    // without its flag would be ignored, so a new field below needs its flag here.
    format.dwFlags =
        platform::ddraw::DDSD_WIDTH | platform::ddraw::DDSD_HEIGHT | platform::ddraw::DDSD_PIXELFORMAT;
    format.dwWidth = width;
    format.dwHeight = height;
    format.ddpfPixelFormat.dwSize = sizeof format.ddpfPixelFormat;
    format.ddpfPixelFormat.dwFlags = platform::ddraw::DDPF_RGB;
    format.ddpfPixelFormat.dwRGBBitCount = 24;
    // The masks put red in the highest byte and blue in the lowest, so a pixel lies in
    // little-endian memory as blue, green, red.
    format.ddpfPixelFormat.dwRBitMask = 0xFF0000;
    format.ddpfPixelFormat.dwGBitMask = 0x00FF00;
    format.ddpfPixelFormat.dwBBitMask = 0x0000FF;
    const bool ok = draw && SUCCEEDED(draw->SetFormat(&format, nullptr));
    com::SafeRelease(draw);
    return ok;
}

namespace {

constexpr HRESULT kCannotConnect = static_cast<HRESULT>(0x80040217);  // VFW_E_CANNOT_CONNECT

constexpr CLSID CLSID_LumoraLpcmDecoder{
    0x5637A5F0, 0x48A3, 0x4A5C, {0x80, 0x54, 0xD9, 0xEA, 0x26, 0x9A, 0x42, 0x1C}};
constexpr CLSID CLSID_LumoraMpeg4Decoder{
    0x90348BBC, 0xD453, 0x4D8D, {0x34, 0x24, 0x34, 0x93, 0x89, 0x06, 0x33, 0x33}};
constexpr CLSID CLSID_LumoraMpegSplitter{
    0xD5F9370B, 0xE232, 0x464F, {0xBE, 0x29, 0xA8, 0x85, 0xB1, 0x24, 0x80, 0x93}};
constexpr CLSID CLSID_LumoraMpegVideoDecoder{
    0xF50B3F10, 0x19C4, 0x11CF, {0xAA, 0x9A, 0x02, 0x60, 0x8C, 0x9B, 0xAB, 0xA2}};
constexpr CLSID CLSID_LumoraMp4Splitter{
    0xF4670DEF, 0x0302, 0x4F5E, {0xBA, 0x74, 0x84, 0x3F, 0x2E, 0xC2, 0xB7, 0xC7}};
constexpr CLSID CLSID_LumoraMpegAudioDecoder{
    0x46600715, 0x482C, 0x4B3C, {0xA8, 0x30, 0x84, 0xC0, 0xF2, 0x0F, 0xC2, 0x8D}};

// The offset is in bytes. memcpy is used because a byte array promises no alignment for wider
// types, so storing through a cast pointer would not be valid. Nothing checks the range: the
// caller must keep offset + 4 within the block.
void put32(uint8_t* block, size_t offset, int32_t value) {
    std::memcpy(block + offset, &value, 4);
}
void putFloat(uint8_t* block, size_t offset, float value) {
    std::memcpy(block + offset, &value, 4);
}
// Takes eight bytes, so the next free offset is offset + 8: in the DivX block the doubles at 240
// and 248 sit directly side by side.
void putDouble(uint8_t* block, size_t offset, double value) {
    std::memcpy(block + offset, &value, 8);
}

// The caller owns the returned reference and must release it. Null covers every creation failure,
// such as a filter that is not registered on the machine.
IBaseFilter* createFilter(const CLSID& clsid) {
    IBaseFilter* f = nullptr;
    if (FAILED(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, dshow::IID_IBaseFilter,
                                     reinterpret_cast<void**>(&f))))
        return nullptr;
    return f;
}

// Adds the filter to the builder's graph; a failed add takes it out again.
bool addToGraph(ICaptureGraphBuilder* builder, IBaseFilter* filter, LPCWSTR name) {
    IGraphBuilder* graph = nullptr;
    // A builder that has no graph yet counts as a failure. On success GetFiltergraph hands out a
    // reference, which is why the graph is released below on both outcomes of the add.
    if (FAILED(builder->GetFiltergraph(&graph)) || !graph) return false;
    const bool added = SUCCEEDED(graph->AddFilter(filter, name));
    if (!added) graph->RemoveFilter(filter);
    graph->Release();
    return added;
}

// Undoes addToGraph for a filter that could not be connected. The caller's own reference to the
// filter is untouched and still has to be released.
void removeFromGraph(ICaptureGraphBuilder* builder, IBaseFilter* filter) {
    IGraphBuilder* graph = nullptr;
    if (FAILED(builder->GetFiltergraph(&graph)) || !graph) return;
    graph->RemoveFilter(filter);
    graph->Release();
}

// Guards the video insertions whose settings carry the picture size: 0 in either dimension makes
// them answer 0 before a filter is created.
bool sizeUsable(const tagSAVEASSTRUCT* r) {
    return r->wWidth >= 1 && r->wHeight >= 1;
}

// The shared shape of the MPEG-4 encoder and codec insertions.
template <size_t N>
int insertWithSettings(const CLSID& clsid, LPCWSTR name, const std::array<uint8_t, N>& settings,
                       ICaptureGraphBuilder* builder, com::IUnknown* source, IBaseFilter* sink,
                       const char* connectTrace) {
    // The steps depend on each other: create, add, configure, connect. N is deduced from the
    // record, so the 52-byte and 32-byte blocks share this code while keeping their exact sizes.
    IBaseFilter* filter = createFilter(clsid);
    if (!filter) return 0;
    if (!addToGraph(builder, filter, name)) {
        filter->Release();
        return 0;
    }
    dshow::ILumoraEncoderSettings* config = nullptr;
    if (FAILED(filter->QueryInterface(dshow::IID_LumoraEncoderSettings, reinterpret_cast<void**>(&config))) ||
        !config) {
        // Only the local reference is dropped here. The filter was already added, so it stays in
        // the graph although the answer is 0.
        filter->Release();
        return 0;
    }
    // The settings go in before RenderStream, because connecting negotiates the media types and
    // the encoder should know its picture size by then.
    config->SetSettings(settings.data());
    // The null category means no restriction on the kind of output pin. The result affects only
    // the trace: 1 means that the filter was added and given its settings, not that it was
    // connected.
    if (builder->RenderStream(nullptr, source, filter, sink) == kCannotConnect) TraceMessage(connectTrace);
    config->Release();
    filter->Release();
    return 1;
}

}  // namespace

std::array<uint8_t, 52> Mpeg4EncoderSettings(const tagSAVEASSTRUCT& r, int mode) {
    // The braces zero the whole block, so offsets not written below, such as 0 and 32 to 40, reach
    // the filter as 0. The last write covers bytes 48 to 51 and ends exactly at the block's size.
    std::array<uint8_t, 52> b{};
    put32(b.data(), 4, r.wWidth);
    put32(b.data(), 8, r.wHeight);
    // The cast cuts off the fraction, so 29.97 is stored as 29. Mpeg4CodecSettings rounds instead
    // and would store 30.
    put32(b.data(), 12, static_cast<int32_t>(r.dFrameRate));
    putFloat(b.data(), 16, 0.0f);
    put32(b.data(), 20, 1);
    // Scaled by 1000: a wQuality of 1500 is stored as 1500000. There is no fallback here, so 0
    // stays 0.
    put32(b.data(), 24, static_cast<int32_t>(r.wQuality) * 1000);
    put32(b.data(), 28, 2);
    put32(b.data(), 44, 3);
    put32(b.data(), 48, mode);
    return b;
}

// A different layout from the 52-byte encoder record, although the first offsets agree: here 12
// holds a constant and the frame rate moves to 16. The two cannot be swapped.
std::array<uint8_t, 32> Mpeg4CodecSettings(const tagSAVEASSTRUCT& r) {
    std::array<uint8_t, 32> b{};
    put32(b.data(), 4, r.wWidth);
    put32(b.data(), 8, r.wHeight);
    put32(b.data(), 12, 10);
    // Adding 0.5 before the cut rounds a positive rate to the nearest whole number: 29.97 becomes
    // 30.47 and is stored as 30, while 12.4 becomes 12.9 and is stored as 12.
    put32(b.data(), 16, static_cast<int32_t>(r.dFrameRate + 0.5));
    put32(b.data(), 20, 1);
    // A wQuality of 0 selects 500000; other values are multiplied by 1000, so 800 gives 800000.
    put32(b.data(), 24, r.wQuality ? static_cast<int32_t>(r.wQuality) * 1000 : 500000);
    put32(b.data(), 28, 2);
    return b;
}

std::vector<uint8_t> DivxSettingsBlock(const tagSAVEASSTRUCT& r) {
    // The vector starts zeroed at the full block size, so the many offsets without a write below
    // are handed over as 0.
    std::vector<uint8_t> b(kDivxSettingsSize, 0);
    uint8_t* p = b.data();
    // Defaults (640 x 480, 780,000 bit/s, the three file names), then the caller's values.
    put32(p, 268, 640);
    put32(p, 272, 480);
    // Offsets 12, 268 and 272 are written again further down. The later write wins, so these
    // defaults never reach the encoder, and moving this group below the caller's values would undo
    // them.
    put32(p, 12, 780000);
    put32(p, 40, 300);
    put32(p, 44, 50);
    put32(p, 88, 5);
    put32(p, 236, 1);
    putDouble(p, 240, 1.0);
    putDouble(p, 248, -1.0);
    putDouble(p, 320, 0.3);
    put32(p, 420, 1);
    put32(p, 428, 1);
    // sizeof a literal counts its closing zero, so the names are stored terminated. The name
    // offsets 460, 1228 and 1484 leave 768, 256 and 260 bytes of room within the 1744-byte block.
    std::memcpy(p + 460, "c:\\divx.log", sizeof "c:\\divx.log");
    std::memcpy(p + 1228, "c:\\mvinfo.bin", sizeof "c:\\mvinfo.bin");
    std::memcpy(p + 1484, "c:\\newrc.txt", sizeof "c:\\newrc.txt");
    put32(p, 8, 2);
    // Has a floor of 10 before scaling: a wQuality of 4 gives 10000, and 1500 gives 1500000.
    put32(p, 12, (r.wQuality > 10 ? r.wQuality : 10) * 1000);
    put32(p, 48, 3650400);
    put32(p, 52, 1048576);
    put32(p, 56, 786432);
    // Both dimensions must lie in range: 640 x 480 gives 1, while 641 x 480 or a width of 0 gives
    // 0.
    const bool small = r.wWidth >= 1 && r.wWidth <= 640 && r.wHeight >= 1 && r.wHeight <= 480;
    put32(p, 264, small ? 1 : 0);
    put32(p, 268, r.wWidth);
    put32(p, 272, r.wHeight);
    return b;
}

int32_t MpaBitRateIndex(DWORD kbps) {
    struct Row {
        DWORD rate;
        int32_t index;
    };
    // 256 has no row of its own, but the fallback gives it 12, which fits between 224 (11) and 320
    // (13). Unlisted rates such as 100 get the same 12, so the function never reports an unknown
    // rate.
    static constexpr Row kRows[] = {{48, 2},  {56, 3},  {64, 4},   {80, 5},   {96, 6},   {112, 7},
                                    {128, 8}, {160, 9}, {192, 10}, {224, 11}, {320, 13}, {384, 14}};
    for (const Row& row : kRows)
        if (row.rate == kbps) return row.index;
    return 12;
}

int InsertMpeg4Encoder(const tagSAVEASSTRUCT* r, ICaptureGraphBuilder* builder, com::IUnknown* source,
                       IBaseFilter* sink, int mode) {
    if (!r || !builder || !source || !sink || !sizeUsable(r)) return 0;
    return insertWithSettings(dshow::CLSID_LumoraMpeg4Encoder, u"Lumora MPEG4 Encoder",
                              Mpeg4EncoderSettings(*r, mode), builder, source, sink,
                              "MPEG-4 compressor can not be connected!!!");
}

// Overwrites just these five fields and leaves the other bytes as the caller had them. The block
// must reach at least to byte 56, where the last write ends. Unlike in the MPEG-4 records,
// wQuality is stored unscaled.
void H264EncoderSettings(const tagSAVEASSTRUCT& r, uint8_t* b) {
    put32(b, 0, r.wWidth);
    put32(b, 4, r.wHeight);
    put32(b, 40, 1);
    put32(b, 44, r.wQuality);
    putFloat(b, 52, 0.0f);
}

int InsertH264Encoder(const tagSAVEASSTRUCT* r, ICaptureGraphBuilder* builder, com::IUnknown* source,
                      IBaseFilter* sink) {
    if (!r || !builder || !source || !sink || !sizeUsable(r)) return 0;
    IBaseFilter* filter = createFilter(dshow::CLSID_LumoraH264Encoder);
    if (!filter) return 0;
    if (!addToGraph(builder, filter, u"Lumora H.264 Encoder")) {
        filter->Release();
        return 0;
    }
    dshow::ILumoraH264Settings* config = nullptr;
    if (FAILED(filter->QueryInterface(dshow::IID_LumoraH264Settings, reinterpret_cast<void**>(&config))) ||
        !config) {
        filter->Release();
        return 0;
    }
    // Zeroed first because the result of GetSettings is not tested: if the call writes nothing,
    // the block holds zeros and not stack contents.
    uint8_t settings[dshow::kH264SettingsSize]{};
    // Read, change, write back: the encoder's own values survive in the fields that
    // H264EncoderSettings does not touch. Filling the block after SetSettings would have no effect
    // on the encoder.
    config->GetSettings(settings);
    H264EncoderSettings(*r, settings);
    config->SetSettings(settings);
    if (builder->RenderStream(nullptr, source, filter, sink) == kCannotConnect)
        TraceMessage("H.264 Encoder can not be connected!!!");
    config->Release();
    filter->Release();
    return 1;
}

// The encoder runs with its own defaults. The record is only tested for null, and no picture size
// is required, as this is an audio filter.
int InsertAacEncoder(const tagSAVEASSTRUCT* r, ICaptureGraphBuilder* builder, com::IUnknown* source,
                     IBaseFilter* sink) {
    if (!r || !builder || !source || !sink) return 0;
    IBaseFilter* filter = createFilter(dshow::CLSID_LumoraAacEncoder);
    if (!filter) return 0;
    if (!addToGraph(builder, filter, u"Lumora AAC Encoder")) {
        filter->Release();
        return 0;
    }
    if (builder->RenderStream(nullptr, source, filter, sink) == kCannotConnect)
        TraceMessage("AAC compressor can not be connected!!!");
    filter->Release();
    return 1;
}

int InsertMpeg4Codec(const tagSAVEASSTRUCT* r, ICaptureGraphBuilder* builder, com::IUnknown* source,
                     IBaseFilter* sink) {
    if (!r || !builder || !source || !sink || !sizeUsable(r)) return 0;
    return insertWithSettings(dshow::CLSID_LumoraMpeg4Codec, u"Lumora MPEG-4 Codec", Mpeg4CodecSettings(*r),
                              builder, source, sink, "MPEG-4 compressor can not be connected!!!");
}

int InsertDivxEncoder(const tagSAVEASSTRUCT* r, ICaptureGraphBuilder* builder, com::IUnknown* source,
                      IBaseFilter* sink) {
    if (!r || !builder || !source || !sink) return 0;
    IBaseFilter* filter = createFilter(dshow::CLSID_DivxEncoder);
    if (!filter) return 1;
    if (addToGraph(builder, filter, u"DivX Encoder")) {
        dshow::IDivxEncoderSettings* config = nullptr;
        if (SUCCEEDED(
                filter->QueryInterface(dshow::IID_DivxEncoderSettings, reinterpret_cast<void**>(&config))) &&
            config) {
            // The named vector keeps the block alive while SetSettings reads it through the raw
            // pointer.
            const std::vector<uint8_t> block = DivxSettingsBlock(*r);
            config->SetSettings(block.data());
            if (builder->RenderStream(nullptr, source, filter, sink) == kCannotConnect)
                TraceMessage("DivX compressor can not be connected!!!");
            config->Release();
        }
    }
    filter->Release();
    return 1;
}

int InsertMp3Encoder(const tagSAVEASSTRUCT* r, ICaptureGraphBuilder* builder, com::IUnknown* source,
                     IBaseFilter* sink) {
    if (!r || !builder || !source || !sink) return 0;
    IBaseFilter* wrapper = createFilter(dshow::CLSID_ACMWrapper);
    IBaseFilter* encoder = createFilter(dshow::CLSID_LumoraMp3Encoder);
    // The encoder is used only together with the wrapper. Either one may be null here, so the one
    // that was made is released and nothing has entered the graph yet.
    if (!wrapper || !encoder) {
        com::SafeRelease(wrapper);
        com::SafeRelease(encoder);
        return 0;
    }
    Mp3EncoderSettings settings;
    settings.wfxAudio = r->wfxAudio;
    settings.dwParam1 = r->dwParam1;
    // Passes the wave format and dwParam1 from the save record to the encoder before it is
    // connected.
    ConfigureMp3Encoder(encoder, &settings);
    addToGraph(builder, wrapper, u"ACM Wrapper");
    addToGraph(builder, encoder, u"Lumora MP3 Encoder");
    // Only the encoder is named in the call. The wrapper has to be in the graph beforehand,
    // because DirectShow's automatic connection can try filters that are already there to bridge
    // two pins.
    const HRESULT hr = builder->RenderStream(nullptr, source, encoder, sink);
    if (hr == kCannotConnect) TraceMessage("MP3 Encoder compressor can not be connected!!!");
    // Stricter than the other encoder insertions: any failed connection takes both filters out
    // again and gives 0, so a caller finds the graph without them.
    if (FAILED(hr)) {
        removeFromGraph(builder, encoder);
        removeFromGraph(builder, wrapper);
    }
    wrapper->Release();
    encoder->Release();
    return SUCCEEDED(hr) ? 1 : 0;
}

int InsertMpaEncoder(const tagSAVEASSTRUCT* r, ICaptureGraphBuilder* builder, com::IUnknown* source,
                     IBaseFilter* sink) {
    if (!r || !builder || !source || !sink) return 0;
    IBaseFilter* filter = createFilter(dshow::CLSID_LumoraMpaEncoder);
    if (!filter) {
        TraceMessage("Can not find MPA Encoder!!!");
        return 0;
    }
    TraceMessage("DSVideoPatch 1 done!!!");
    if (!addToGraph(builder, filter, u"Lumora MPEG2Audio Encoder")) {
        filter->Release();
        return 0;
    }
    TraceMessage("DSVideoPatch 2 done!!!");
    // Both pointers start null because the query results are not examined; the null test below
    // decides, and it releases whichever interface was obtained.
    dshow::ILumoraMpaMode* mode = nullptr;
    dshow::ILumoraMpaBitRate* rate = nullptr;
    filter->QueryInterface(dshow::IID_LumoraMpaMode, reinterpret_cast<void**>(&mode));
    TraceMessage("DSVideoPatch 3 done!!!");
    filter->QueryInterface(dshow::IID_LumoraMpaBitRate, reinterpret_cast<void**>(&rate));
    TraceMessage("DSVideoPatch 4 done!!!");
    if (!mode || !rate) {
        com::SafeRelease(mode);
        com::SafeRelease(rate);
        filter->Release();
        return 0;
    }
    mode->SetMode(1);
    TraceMessage("DSVideoPatch 5 done!!!");
    // The index needs a variable of its own because SetBitRateIndex takes an address. A dwParam1
    // of 192 arrives as 10.
    const LONG index = MpaBitRateIndex(r->dwParam1);
    rate->SetBitRateIndex(&index);
    TraceMessage("DSVideoPatch 6 done!!!");
    const HRESULT hr = builder->RenderStream(nullptr, source, filter, sink);
    TraceMessage("DSVideoPatch 7 done!!!");
    if (hr == kCannotConnect) TraceMessage("MPA compressor can not be connected!!!");
    TraceMessage("DSVideoPatch 8 done!!!");
    mode->Release();
    rate->Release();
    filter->Release();
    TraceMessage("DSVideoPatch 10 done!!!");
    // Reached whether or not RenderStream succeeded; a failed connection shows only in the trace.
    return 1;
}

IBaseFilter* InsertAviWriter(IGraphBuilder* graph, LPCWSTR path, int mode) {
    if (!graph || !path || !*path) return nullptr;
    IBaseFilter* writer = createFilter(dshow::CLSID_LumoraAviWriter);
    if (!writer) {
        TraceMessage("Can not find AVI Writer!!!");
        return nullptr;
    }
    if (FAILED(graph->AddFilter(writer, u"Lumora AVI Writer"))) {
        graph->RemoveFilter(writer);
        writer->Release();
        return nullptr;
    }
    dshow::IFileSinkFilter* sink = nullptr;
    writer->QueryInterface(dshow::IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
    TraceMessage("AVI W 1 done!");
    dshow::ILumoraAviWriterMode* settings = nullptr;
    writer->QueryInterface(dshow::IID_LumoraAviWriterMode, reinterpret_cast<void**>(&settings));
    TraceMessage("AVI W 4 done!");
    // Both interfaces are required: one names the output file, the other sets the mode. Without
    // either, the writer is taken out of the graph before the last local reference goes.
    if (!sink || !settings) {
        TraceMessage("Lumora AVI Writer is wrong!!!");
        com::SafeRelease(sink);
        com::SafeRelease(settings);
        graph->RemoveFilter(writer);
        writer->Release();
        return nullptr;
    }
    // Modes outside 0 to 2 fall back to 0, so 3 and -1 both become 0. The file name is set only
    // after the mode was accepted.
    HRESULT hr = settings->SetMode(mode >= 0 && mode <= 2 ? mode : 0);
    TraceMessage("AVI W 5 done!");
    if (SUCCEEDED(hr)) {
        // The type is given explicitly as an AVI byte stream. It lives on the stack and holds no
        // format block, so there is nothing to free afterwards.
        dshow::AM_MEDIA_TYPE type{};
        type.majortype = dshow::MEDIATYPE_Stream;
        type.subtype = dshow::MEDIASUBTYPE_Avi;
        hr = sink->SetFileName(path, &type);
        TraceMessage(SUCCEEDED(hr) ? "AVI W 2 done!" : "AVI W 3 done!");
    }
    sink->Release();
    settings->Release();
    if (FAILED(hr)) {
        graph->RemoveFilter(writer);
        writer->Release();
        return nullptr;
    }
    // The graph holds its own reference from AddFilter, so the one returned here belongs to the
    // caller and must be released separately.
    return writer;
}

IBaseFilter* InsertMpeg4Muxer(IGraphBuilder* graph, LPCWSTR path) {
    if (!graph || !path || !*path) return nullptr;
    IBaseFilter* muxer = createFilter(dshow::CLSID_LumoraMpeg4Muxer);
    if (!muxer) return nullptr;
    if (FAILED(graph->AddFilter(muxer, u"Lumora MPEG-4 Muxer"))) {
        graph->RemoveFilter(muxer);
        muxer->Release();
        return nullptr;
    }
    dshow::IFileSinkFilter* sink = nullptr;
    muxer->QueryInterface(dshow::IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
    dshow::ILumoraMpeg4MuxerSettings* settings = nullptr;
    muxer->QueryInterface(dshow::IID_LumoraMpeg4MuxerSettings, reinterpret_cast<void**>(&settings));
    // A missing interface is turned into a failure code, so that it and a refused SetValue or
    // SetFileName share the single cleanup path below.
    HRESULT hr = sink && settings ? settings->SetValue(1) : E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        dshow::AM_MEDIA_TYPE type{};
        type.majortype = dshow::MEDIATYPE_Stream;
        type.subtype = dshow::FourccGuid(dshow::Fourcc('M', 'P', '4', 'V'));
        hr = sink->SetFileName(path, &type);
    }
    com::SafeRelease(sink);
    com::SafeRelease(settings);
    if (FAILED(hr)) {
        graph->RemoveFilter(muxer);
        muxer->Release();
        return nullptr;
    }
    return muxer;
}

IPin* FindPinByDirection(IBaseFilter* filter, int direction) {
    if (!filter) return nullptr;
    dshow::IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    IPin* found = nullptr;
    IPin* p = nullptr;
    // Next is compared with S_OK because it reports the end with S_FALSE, which SUCCEEDED would
    // accept. Each pin arrives with a reference: a pin that does not match is released at once,
    // and the match keeps its reference for the caller.
    while (!found && pins->Next(1, &p, nullptr) == S_OK) {
        dshow::PIN_DIRECTION d;
        if (SUCCEEDED(p->QueryDirection(&d)) && static_cast<int>(d) == direction)
            found = p;
        else
            p->Release();
    }
    pins->Release();
    return found;
}

int ReplaceMpegAudioDecoder(IGraphBuilder* graph) {
    if (!graph) return 0;
    // The new decoder is created before the old one is looked up, so a machine without it keeps
    // its graph unchanged.
    IBaseFilter* lpcm = createFilter(CLSID_LumoraLpcmDecoder);
    if (!lpcm) return 0;
    if (IBaseFilter* old = FindFilterByName(graph, u"Lumora Mpeg Audio Decoder")) {
        graph->RemoveFilter(old);
        old->Release();
    }
    const bool added = SUCCEEDED(graph->AddFilter(lpcm, u"Lumora LPCM Decoder"));
    if (!added) graph->RemoveFilter(lpcm);
    lpcm->Release();
    return added ? 1 : 0;
}

void InsertDefaultAudioRenderer(IGraphBuilder* graph) {
    if (!graph) return;
    IBaseFilter* renderer = nullptr;
    // A failed lookup ends quietly, and the function reports nothing to its caller, so the graph
    // may be left without this renderer.
    if (!FindCategoryFilter(u"Audio Renderers", u"Default DirectSound Device", &renderer, nullptr) ||
        !renderer)
        return;
    if (FAILED(graph->AddFilter(renderer, u"Default DirectSound Device"))) {
        TraceMessage("Insert Microsoft Default Audio Render!");
        graph->RemoveFilter(renderer);
    }
    renderer->Release();
}

// Works in stages: an MPEG-4 decoder for any path, then a test of the media type, then either the
// deinterlacer or a set of splitter, video and audio decoder.
int InsertMakerDecoders(IGraphBuilder* graph, LPCWSTR path) {
    if (!graph || !path || !*path) return 0;
    int answer = 0;
    if (IBaseFilter* decoder = createFilter(CLSID_LumoraMpeg4Decoder)) {
        if (SUCCEEDED(graph->AddFilter(decoder, u"Lumora MPEG-4 Decoder"))) {
            answer = 1;
        } else {
            TraceMessage("Insert Lumora MPEG-4 Decoder failed!");
            graph->RemoveFilter(decoder);
        }
        decoder->Release();
    }
    const int type = DetectMediaType(path);
    // Type 8 goes on only when IsDvFile confirms it; 9 and 14 go on directly. Other types end
    // here, with 1 if the MPEG-4 decoder was added and 0 if not.
    if (type == 8) {
        if (!IsDvFile(path, nullptr)) return answer;
    } else if (type != 9 && type != 14) {
        return answer;
    }
    InsertDefaultAudioRenderer(graph);
    LibraryState& state = libraryState();
    // The flag is library-wide state. Clearing it for types 9 and 14 keeps a value left from an
    // earlier file from sending them into the deinterlacer branch.
    if (type != 8) state.DvSourceFlag = 0;
    if (state.DvSourceFlag) {
        IBaseFilter* deinterlace = createFilter(CLSID_LumoraDeinterlace);
        if (!deinterlace) return 0;
        int ok = 0;
        if (SUCCEEDED(graph->AddFilter(deinterlace, u"Lumora Deinterlace"))) {
            void* control = nullptr;
            if (SUCCEEDED(deinterlace->QueryInterface(IID_LumoraDeinterlaceControl, &control)) && control) {
                using Call = HRESULT (*)(void*, LONG);
                // The interface is called through its raw function table. Slots 0 to 2 belong to
                // IUnknown, so table[3] is its first own method and table[5] its third; both take
                // the object pointer as first argument.
                void** table = *static_cast<void***>(control);
                const bool first = SUCCEEDED(reinterpret_cast<Call>(table[3])(control, 4));
                const bool third = SUCCEEDED(reinterpret_cast<Call>(table[5])(control, 0));
                // Both calls are made before their results are combined, so a failure of the first
                // does not skip the third.
                ok = first && third ? 1 : 0;
                static_cast<com::IUnknown*>(control)->Release();
            }
        }
        deinterlace->Release();
        // This branch reports the deinterlacer alone; the 1 from the MPEG-4 decoder above is not
        // carried over.
        return ok;
    }
    // Must come before the set below is added: it removes a filter by the name "Lumora Mpeg Audio
    // Decoder", which is the name the new audio decoder gets.
    ReplaceMpegAudioDecoder(graph);
    const bool mp4 = type == 14;
    IBaseFilter* splitter = createFilter(mp4 ? CLSID_LumoraMp4Splitter : CLSID_LumoraMpegSplitter);
    IBaseFilter* video = createFilter(mp4 ? CLSID_LumoraMpeg4Decoder : CLSID_LumoraMpegVideoDecoder);
    IBaseFilter* audio = createFilter(CLSID_LumoraMpegAudioDecoder);
    // If one of the three cannot be created, none is added and answer keeps its value from the
    // first decoder.
    if (splitter && video && audio) {
        bool all = true;
        if (mp4) {
            // AddFilter stands left of && so that it runs even when all is already false; the
            // other way round, a failure would skip the remaining adds.
            all = SUCCEEDED(graph->AddFilter(video, u"Lumora MPEG-4 Video Decoder")) && all;
            all = SUCCEEDED(graph->AddFilter(splitter, u"Lumora MPEG-4 Splitter")) && all;
            dshow::IFileSourceFilter* load = nullptr;
            if (all &&
                SUCCEEDED(splitter->QueryInterface(dshow::IID_IFileSourceFilter,
                                                   reinterpret_cast<void**>(&load))) &&
                load) {
                // The MPEG-4 splitter opens the file itself, so it gets the path here, once it is
                // in the graph. The result of Load does not enter the answer.
                load->Load(path, nullptr);
                load->Release();
            }
        } else {
            all = SUCCEEDED(graph->AddFilter(splitter, u"Lumora Mpeg Splitter")) && all;
            all = SUCCEEDED(graph->AddFilter(video, u"Lumora Mpeg Video Decoder")) && all;
        }
        all = SUCCEEDED(graph->AddFilter(audio, u"Lumora Mpeg Audio Decoder")) && all;
        if (all) {
            answer = 1;
        } else {
            // The three stand or fall together: one failed add takes the whole set out. The MPEG-4
            // decoder from the start of the function stays, and so does its 1 in answer.
            graph->RemoveFilter(splitter);
            graph->RemoveFilter(video);
            graph->RemoveFilter(audio);
        }
    }
    // Reached with any mix of null and valid pointers, hence SafeRelease. Filters that were added
    // live on through the graph's references.
    com::SafeRelease(splitter);
    com::SafeRelease(video);
    com::SafeRelease(audio);
    return answer;
}

}  // namespace medialib
