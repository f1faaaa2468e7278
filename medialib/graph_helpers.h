// DirectShow graph helpers the DirectShow back ends share: finding filters and renderers, reading the
// format names and aspect ratio a splitter offers, and re-routing a multimedia stream's sink input
// through a filter placed before it.
#pragma once

#include "platform/dshow/interfaces.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/multimedia_stream.h"

namespace medialib {

using platform::dshow::IAMMultiMediaStream;
using platform::dshow::IBaseFilter;
using platform::dshow::IFilterGraph;
using platform::dshow::IGraphBuilder;

// The first filter of the graph of that class (a reference), or null.
IBaseFilter* FindFilterByClassId(IFilterGraph* graph, const CLSID& clsid);
// The filter of that name (a reference), or null.
IBaseFilter* FindFilterByName(IFilterGraph* graph, LPCWSTR name);

void CountPins(IBaseFilter* filter, int* inputs, int* outputs);
// The filter that parses the file's byte stream (its input is connected with a stream type), a
// reference, or null.
IBaseFilter* FindStreamParser(IFilterGraph* graph);
// Output pins of `filter` whose first media type is video and audio.
void CountOutputStreams(IBaseFilter* filter, int* video, int* audio);
// A new graph in which the file is rendered from its source, and (a reference) the filter that parses
// it; null when the file does not render. The caller releases both.
IGraphBuilder* RenderFileForParser(LPCWSTR path, IBaseFilter** parser);
// Names of a movie parser's first picture track ("Photo - " and its codec's four characters) and first
// sound track (the audio name table); 1 when either was found.
int GetMovieTrackNames(IBaseFilter* parser, WCHAR* videoName, WCHAR* audioName);
HRESULT FindRendererForMajorType(IFilterGraph* graph, const GUID& majorType, IBaseFilter** filter);

// Walks the output pins of `filter` and every media type each offers (outputs may be null).
int GetStreamFormatNames(IBaseFilter* filter, int* aspectX, int* aspectY, WCHAR* audioName,
                         platform::dshow::WAVEFORMATEX* audioFormat);
int GetPictureAspect(IBaseFilter* filter, int* aspectX, int* aspectY);
int GetCodecNames(IBaseFilter* filter, WCHAR* videoName, WCHAR* audioName, LONGLONG* frameDuration);
// The name the audio name table gives a subtype; null when none.
const char* AudioSubtypeName(const GUID& subtype);

// The mixing renderer of the graph's picture set to letter box (with the library's aspect mode 1).
HRESULT SetRendererAspectMode(IGraphBuilder* graph);
// The device of a category ("Audio Compressor", "Video Compressor", "Audio Renderers") by friendly
// name: its display name (task memory) and/or the filter bound from it; 1 when a filter was bound.
int FindCategoryFilter(LPCWSTR categoryName, LPCWSTR friendlyName, IBaseFilter** filter,
                       platform::com::LPOLESTR* displayName);
// Renders source -> the named filter (added under the category name) -> sink, or source -> sink when no
// filter of that name is installed.
HRESULT RenderThroughNamedFilter(LPCWSTR friendlyName, LPCWSTR categoryName,
                                 platform::dshow::ICaptureGraphBuilder* builder,
                                 platform::com::IUnknown* source, IBaseFilter* sink);

HRESULT InsertFilterBeforeStreamSink(IAMMultiMediaStream* stream);
HRESULT InsertFilterPairBeforeStreamSink(IAMMultiMediaStream* stream, IBaseFilter* outPinFilter,
                                         IBaseFilter* inPinFilter);
HRESULT InsertAcmWrapper(IAMMultiMediaStream* stream);

// The maker's transform (deinterlacer) and its control interface.
constexpr CLSID CLSID_LumoraDeinterlace{
    0x6F07F8ED, 0xC91F, 0x4C9F, {0x93, 0x1F, 0x37, 0xD1, 0x08, 0x54, 0x5C, 0xDB}};
constexpr IID IID_LumoraDeinterlaceControl{
    0x6F07F8FE, 0xC91F, 0x4C9F, {0x93, 0x1F, 0x37, 0xD1, 0x08, 0x54, 0x5C, 0xDB}};

}  // namespace medialib
