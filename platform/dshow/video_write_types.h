// The video media types the write side's filters take (the MJPEG compressor, the AVI multiplexer).
#pragma once

#include <cstring>

#include "platform/dshow/ffmpeg_encoders.h"
#include "platform/dshow/media_filters.h"

namespace platform::dshow::write_side {

inline const VIDEOINFOHEADER* videoHeader(const CMediaType& mt) {
    if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

inline bool sensibleSize(const VIDEOINFOHEADER* v) {
    return v && v->bmiHeader.biWidth > 0 && v->bmiHeader.biHeight > 0 && v->bmiHeader.biWidth <= 16384 &&
           v->bmiHeader.biHeight <= 16384;
}

inline bool isRgb(const CMediaType& mt) {
    const VIDEOINFOHEADER* v = videoHeader(mt);
    return mt.majortype == MEDIATYPE_Video &&
           (mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_RGB32) && sensibleSize(v) &&
           v->bmiHeader.biBitCount == (mt.subtype == MEDIASUBTYPE_RGB24 ? 24 : 32);
}

inline bool isYuv(const CMediaType& mt) {
    return mt.majortype == MEDIATYPE_Video &&
           (mt.subtype == MEDIASUBTYPE_I420 || mt.subtype == MEDIASUBTYPE_IYUV ||
            mt.subtype == MEDIASUBTYPE_YUY2);
}

inline const char* videoCodecOf(const CMediaType& mt) {
    if (mt.subtype == MEDIASUBTYPE_MJPG) return "mjpeg";
    if (mt.subtype == MEDIASUBTYPE_I420) return "I420";
    if (mt.subtype == MEDIASUBTYPE_IYUV) return "IYUV";
    if (mt.subtype == MEDIASUBTYPE_YUY2) return "YUY2";
    return "rawvideo";
}

// One input picture of the type `v` through `encoder`, what it makes delivered on `out` with the input's
// times. A sample shorter than the type's pictures is refused. Sync points are the encoder's key frames,
// or every picture with `everyPictureKey`.
inline HRESULT encodeAndDeliver(VideoEncoder& encoder, IMediaSample* sample, const VIDEOINFOHEADER* v,
                                CBaseOutputPin* out, bool everyPictureKey) {
    const size_t need = static_cast<size_t>(((v->bmiHeader.biWidth * v->bmiHeader.biBitCount / 8) + 3) & ~3) *
                        static_cast<size_t>(v->bmiHeader.biHeight);
    if (static_cast<size_t>(sample->GetActualDataLength()) < need) return VFW_E_BUFFER_OVERFLOW;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    EncodedPacket packet;
    bool produced = false;
    if (!encoder.encode(p, &packet, &produced)) return E_FAIL;
    if (!produced) return S_OK;
    IMediaSample* made = nullptr;
    HRESULT hr = out->GetDeliveryBuffer(&made, static_cast<LONG>(packet.data.size()));
    if (FAILED(hr)) return hr;
    BYTE* q = nullptr;
    made->GetPointer(&q);
    std::memcpy(q, packet.data.data(), packet.data.size());
    made->SetActualDataLength(static_cast<LONG>(packet.data.size()));
    REFERENCE_TIME a, b;
    if (SUCCEEDED(sample->GetTime(&a, &b))) made->SetTime(&a, &b);
    made->SetSyncPoint(everyPictureKey || packet.key ? TRUE : FALSE);
    hr = out->Deliver(made);
    made->Release();
    return hr;
}

}  // namespace platform::dshow::write_side
