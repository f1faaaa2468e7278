// The video media types the write side's filters take (the MJPEG compressor, the AVI multiplexer).
#pragma once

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

}  // namespace platform::dshow::write_side
