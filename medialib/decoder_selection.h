// Steering of decoder choice: the competing decoders withheld while a source builds its graph (only
// from this process's filter catalogue, never by running other servers' registration code), the
// MPEG-4 decoder exchange in a built graph, and the DV tests.
#pragma once

#include "medialib/factory_calls.h"
#include "platform/dshow/interfaces.h"
#include "platform/dshow/multimedia_stream.h"

namespace medialib {

constexpr int kCompetingDecoderCount = 19;
extern const CLSID kCompetingDecoders[kCompetingDecoderCount];
constexpr CLSID CLSID_DivXDecoderFilter{
    0x78766964, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr CLSID CLSID_Mpeg4Decoder{
    0x82CCD3E0, 0xF71A, 0x11D0, {0x9F, 0xE5, 0x00, 0x60, 0x97, 0x78, 0xEA, 0x66}};

// The rows withheld now (1-based slots of the table; true when withheld).
bool CompetingDecoderWithheld(int row);

int ExchangeMpeg4Decoder(platform::dshow::IAMMultiMediaStream* stream);
int GetDvType(platform::dshow::IFilterGraph* graph);

}  // namespace medialib
