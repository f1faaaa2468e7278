// Encoder and filter insertion for the save graphs: the maker's and the DivX filters put into a graph by
// class id under fixed names, configured with fixed records, and connected source -> filter -> sink.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "medialib/kinetra_save.h"
#include "platform/dshow/interfaces.h"
#include "platform/dshow/multimedia_stream.h"

namespace medialib {

using platform::dshow::IBaseFilter;
using platform::dshow::ICaptureGraphBuilder;
using platform::dshow::IGraphBuilder;
using platform::dshow::IPin;

// A multimedia stream made for writing and a capture graph builder (each null when it cannot be made;
// the caller releases both): true when both are there and the stream is initialised.
bool CreateWriteStream(platform::dshow::IAMMultiMediaStream** stream, ICaptureGraphBuilder** builder);
// The picture stream takes width x height pictures of 24-bit RGB: true when it accepts them.
bool SetRgb24Format(platform::dshow::IMediaStream* video, DWORD width, DWORD height);

// The records handed to the filters (little-endian, zeroed before filling).
std::array<uint8_t, 52> Mpeg4EncoderSettings(const tagSAVEASSTRUCT& record, int mode);
std::array<uint8_t, 32> Mpeg4CodecSettings(const tagSAVEASSTRUCT& record);
constexpr size_t kDivxSettingsSize = 1744;
std::vector<uint8_t> DivxSettingsBlock(const tagSAVEASSTRUCT& record);
// The MPEG audio encoder's bit-rate index of dwParam1 (kbit/s); 12 for a rate of no table row.
int32_t MpaBitRateIndex(DWORD kbitPerSecond);

// 1 inserted and configured, 0 not (see each for what stays in the graph).
int InsertMpeg4Encoder(const tagSAVEASSTRUCT* record, ICaptureGraphBuilder* builder,
                       platform::com::IUnknown* source, IBaseFilter* sink, int mode);
int InsertMpeg4Codec(const tagSAVEASSTRUCT* record, ICaptureGraphBuilder* builder,
                     platform::com::IUnknown* source, IBaseFilter* sink);
int InsertDivxEncoder(const tagSAVEASSTRUCT* record, ICaptureGraphBuilder* builder,
                      platform::com::IUnknown* source, IBaseFilter* sink);
int InsertMp3Encoder(const tagSAVEASSTRUCT* record, ICaptureGraphBuilder* builder,
                     platform::com::IUnknown* source, IBaseFilter* sink);
int InsertMpaEncoder(const tagSAVEASSTRUCT* record, ICaptureGraphBuilder* builder,
                     platform::com::IUnknown* source, IBaseFilter* sink);
// The H.264 encoder's record as the insertion leaves it: the encoder's own 60 bytes in `record`, with
// width at 0, height at 4, 1 at 40, wQuality (kbit/s) at 44 and 0.0f at 52.
void H264EncoderSettings(const tagSAVEASSTRUCT& record, uint8_t* settings);
int InsertH264Encoder(const tagSAVEASSTRUCT* record, ICaptureGraphBuilder* builder,
                      platform::com::IUnknown* source, IBaseFilter* sink);
int InsertAacEncoder(const tagSAVEASSTRUCT* record, ICaptureGraphBuilder* builder,
                     platform::com::IUnknown* source, IBaseFilter* sink);
// The maker's MPEG-4 multiplexer writing `path`: the filter (a reference) or null.
IBaseFilter* InsertMpeg4Muxer(IGraphBuilder* graph, LPCWSTR path);
// The maker's AVI writer writing `path` in `mode` (0-2; another value gives 0): the filter (a reference)
// or null.
IBaseFilter* InsertAviWriter(IGraphBuilder* graph, LPCWSTR path, int mode);

// The first pin of the filter in that direction (0 input, 1 output), a reference, or null.
IPin* FindPinByDirection(IBaseFilter* filter, int direction);
// The maker's LPCM decoder in place of its MPEG audio decoder; 1 when added.
int ReplaceMpegAudioDecoder(IGraphBuilder* graph);
// The "Default DirectSound Device" of the "Audio Renderers" category, added under that name.
void InsertDefaultAudioRenderer(IGraphBuilder* graph);
// The maker's splitters and decoders for MPEG and MPEG-4 playback of `path`; 1 or 0.
int InsertMakerDecoders(IGraphBuilder* graph, LPCWSTR path);

}  // namespace medialib
