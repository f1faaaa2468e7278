// Steering of decoder choice: competing decoders withheld while a source builds its graph.
#include "medialib/decoder_selection.h"

#include "medialib/graph_helpers.h"
#include "medialib/library_state.h"
#include "medialib/media_type_detect.h"
#include "medialib/platform_caps.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/guids.h"

namespace medialib {

namespace dshow = platform::dshow;
using platform::com::IPin;

// Hides a fixed table of decoder classes from the process's filter catalogue, puts them back, and
// examines or alters DirectShow graphs. UnregisterCompetingDecoders and RestoreCompetingDecoders
// work through the marks in gWithheld, so the restore touches only rows that were switched off
// here. ExchangeMpeg4Decoder replaces one decoder inside a graph that is already connected.
// IsDvFile renders a file into a temporary graph, lets GetDvType classify it, and records the
// outcome in the library state's DvSourceFlag.
const CLSID kCompetingDecoders[kCompetingDecoderCount] = {
    {0x3D5455E5, 0xD8E8, 0x4B4C, {0x84, 0xAF, 0x47, 0x03, 0xC5, 0x54, 0x20, 0x42}},
    {0x9BC1B780, 0x85E3, 0x11D2, {0x98, 0xD0, 0x00, 0x80, 0xC8, 0x4E, 0x9C, 0x39}},
    {0x4FED19D5, 0xCD87, 0x459E, {0x97, 0xE6, 0x56, 0x6B, 0xA0, 0xE2, 0xC6, 0x7F}},
    {0x7E2E0DC1, 0x31FD, 0x11D2, {0x9C, 0x21, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}},
    {0xAE5BBD91, 0x4F16, 0x4435, {0x8C, 0x5F, 0x02, 0x56, 0x63, 0xA7, 0x6B, 0x48}},
    {0x604C9C22, 0xF099, 0x4482, {0xA4, 0x16, 0xA0, 0x2D, 0xC1, 0xFB, 0x26, 0x4C}},
    {0xA136226E, 0xCB5C, 0x42C4, {0xB1, 0xD1, 0xDB, 0xB8, 0xAD, 0xC7, 0x55, 0x9D}},
    {0xA136228E, 0xCB5C, 0x42C4, {0xB1, 0xD1, 0xDB, 0xB8, 0xAD, 0xC7, 0x55, 0x9D}},
    {0x138130AF, 0xA79B, 0x45D5, {0xB4, 0xAA, 0x87, 0x69, 0x74, 0x57, 0xBA, 0x87}},
    {0xCB51EFC1, 0x40D6, 0x11D3, {0xB2, 0x65, 0x00, 0xA0, 0xC9, 0xA3, 0xA5, 0x6F}},
    {0x1E8C9339, 0x5CBC, 0x41AC, {0x9D, 0xBB, 0x07, 0x60, 0x11, 0xA7, 0x9F, 0xB0}},
    {0x51653990, 0x57B4, 0x11CF, {0x8E, 0xB1, 0x02, 0x60, 0x8C, 0x9B, 0xAB, 0xA2}},
    {0x0F40E1E5, 0x4F79, 0x4988, {0xB1, 0xA9, 0xCC, 0x98, 0x79, 0x4E, 0x6B, 0x55}},
    {0x04FE9017, 0xF873, 0x410E, {0x87, 0x1E, 0xAB, 0x91, 0x66, 0x1A, 0x4E, 0xF7}},
    {0x0B390488, 0xD80F, 0x4A68, {0x84, 0x08, 0x48, 0xDC, 0x19, 0x9F, 0x0E, 0x97}},
    {0x996B7CE8, 0xFE76, 0x4DA3, {0x98, 0xCF, 0x4E, 0x00, 0x46, 0x13, 0x70, 0x19}},
    {0x05F983EC, 0x637F, 0x4133, {0xB4, 0x89, 0x5E, 0x03, 0x91, 0x49, 0x29, 0xD7}},
    {0x4DB2B5D9, 0x4556, 0x4340, {0xB1, 0x89, 0xAD, 0x20, 0x11, 0x0D, 0x95, 0x3F}},
    CLSID_DivXDecoderFilter,
};

namespace {

// Rows whose class this process's catalogue had installed and that are withheld until the restore.
bool gWithheld[kCompetingDecoderCount] = {};

// A class that was not installed gets no mark, so the restore will not add it to the catalogue.
// The mark is only set here, never cleared, so withholding a row twice does not lose it.
void withhold(int row) {
    const CLSID& c = kCompetingDecoders[row];
    if (!dshow::isFilterInstalled(c)) return;
    if (dshow::setFilterInstalled(c, false)) gWithheld[row] = true;
}

bool divxSixOrLater() {
    uint64_t v = 0;
    // The top 16 bits of the version hold the major number: 6.0 gives 6 and passes, 5.2 gives 5
    // and does not.
    if (FAILED(GetFileVersion64(u"divxdec.ax", &v)) || (v >> 48) <= 5) return false;
    platform::com::IUnknown* probe = nullptr;
    // The instance is only a probe that shows the class can be created, and it is released at
    // once.
    HRESULT hr = platform::com::CoCreateInstance(dshow::CLSID_MP4Decoder, nullptr,
                                                 platform::com::CLSCTX_INPROC_SERVER | 0x4,
                                                 dshow::IID_IBaseFilter, reinterpret_cast<void**>(&probe));
    if (FAILED(hr) || !probe) return false;
    probe->Release();
    return true;
}

// The returned pins keep the reference that Next gave them, so the caller must release each one.
// Pins of the other direction are released here, and a failed enumeration gives an empty list.
std::vector<IPin*> inputPins(IBaseFilter* f) {
    std::vector<IPin*> out;
    dshow::IEnumPins* e = nullptr;
    if (FAILED(f->EnumPins(&e)) || !e) return out;
    IPin* p = nullptr;
    ULONG got = 0;
    while (e->Next(1, &p, &got) == S_OK && got == 1) {
        dshow::PIN_DIRECTION d{};
        if (SUCCEEDED(p->QueryDirection(&d)) && d == dshow::PINDIR_INPUT)
            out.push_back(p);
        else
            p->Release();
    }
    e->Release();
    return out;
}

}  // namespace

// Rows count from 1 here but from 0 inside: row 19 reads gWithheld[18], while 0 and 20 answer
// false before the array is touched.
bool CompetingDecoderWithheld(int row) {
    return row >= 1 && row <= kCompetingDecoderCount && gWithheld[row - 1];
}

void UnregisterCompetingDecoders() {
    for (int row = 0; row < 18; ++row) withhold(row);
    // The last row, CLSID_DivXDecoderFilter, is the only one that depends on a further test.
    if (divxSixOrLater()) withhold(18);
}

void RestoreCompetingDecoders() {
    for (int row = 0; row < kCompetingDecoderCount; ++row) {
        if (gWithheld[row]) dshow::setFilterInstalled(kCompetingDecoders[row], true);
        // Clearing the mark makes a second restore do nothing.
        gWithheld[row] = false;
    }
}

// The result 1 does not prove an exchange: it is also returned when the graph holds no filter of
// that name or when the filter's first input is unconnected. A null stream, a missing graph or a
// decoder that cannot be created gives 0.
int ExchangeMpeg4Decoder(dshow::IAMMultiMediaStream* stream) {
    if (!stream) return 0;
    dshow::IGraphBuilder* graph = nullptr;
    if (FAILED(stream->GetFilterGraph(&graph)) || !graph) return 0;
    IBaseFilter* dmo = FindFilterByName(graph, u"Mpeg4 Decoder DMO");
    if (!dmo) {
        graph->Release();
        return 1;
    }
    IBaseFilter* decoder = nullptr;
    // The replacement is created before the graph is changed, so a failure leaves the existing
    // decoder connected.
    if (FAILED(platform::com::CoCreateInstance(CLSID_Mpeg4Decoder, nullptr,
                                               platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IBaseFilter,
                                               reinterpret_cast<void**>(&decoder)))) {
        dmo->Release();
        graph->Release();
        return 0;
    }
    auto ins = inputPins(dmo);
    IPin* upstream = nullptr;
    // The upstream pin must be fetched before RemoveFilter, which breaks the filter's connections.
    if (!ins.empty()) ins[0]->ConnectedTo(&upstream);
    if (upstream) {
        graph->RemoveFilter(dmo);
        graph->AddFilter(decoder, nullptr);
        // The new decoder is already in the graph, so Render can try it while rebuilding the path
        // from the upstream pin.
        graph->Render(upstream);
        upstream->Release();
    }
    for (IPin* p : ins) p->Release();
    decoder->Release();
    dmo->Release();
    graph->Release();
    return 1;
}

// The type follows from enumeration order: the filter right after the DV codec decides, giving 1
// for the DV splitter and 2 for another filter. The result is -1 if there is no codec or nothing
// follows it.
int GetDvType(dshow::IFilterGraph* graph) {
    if (!graph) return -1;
    dshow::IEnumFilters* e = nullptr;
    if (FAILED(graph->EnumFilters(&e)) || !e) return -1;
    IBaseFilter* f = nullptr;
    ULONG got = 0;
    bool decoderSeen = false;
    int type = -1;
    while (e->Next(1, &f, &got) == S_OK && got == 1) {
        CLSID c{};
        f->GetClassID(&c);
        f->Release();
        if (decoderSeen) {
            type = c == dshow::CLSID_DVSplitter ? 1 : 2;
            break;
        }
        decoderSeen = c == dshow::CLSID_DVVideoCodec;
    }
    e->Release();
    return type;
}

int IsDvFile(LPCWSTR path, WCHAR* videoFormatName) {
    if (!path || !*path || DetectMediaType(path) != kMediaAvi) return 0;
    LibraryState& s = libraryState();
    // The flag alone cannot answer a caller who wants the name, because the name depends on the
    // type and only a yes or no is stored.
    if (s.DvSourceFlag && !videoFormatName) return 1;
    dshow::IGraphBuilder* graph = nullptr;
    if (FAILED(platform::com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr,
                                               platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IGraphBuilder,
                                               reinterpret_cast<void**>(&graph)))) {
        s.DvSourceFlag = 0;
        return 0;
    }
    // Only the splitters and decoders matter here: nothing is played.
    dshow::ExcludeFilterFromGraph(graph, dshow::CLSID_DSoundRender);
    HRESULT hr = graph->RenderFile(path, nullptr);
    int type = FAILED(hr) ? -1 : GetDvType(graph);
    graph->Release();
    if (type <= 0) {
        s.DvSourceFlag = 0;
        return 0;
    }
    // The buffer needs room for 27 characters, 26 of text and the terminator; its size is not
    // checked here.
    if (videoFormatName) {
        const char16_t* name = type == 1 ? u"DV Video Encoder -- type 1" : u"DV Video Encoder -- type 2";
        size_t i = 0;
        for (; name[i]; ++i) videoFormatName[i] = name[i];
        videoFormatName[i] = 0;
    }
    s.DvSourceFlag = 1;
    return 1;
}

}  // namespace medialib
