// The FlashPix plug-in's record: the host's stream, the toolkit image over a temporary copy, and the
// component description handed to the toolkit on every row call.
#pragma once

#include <cstdint>

#include "imaging/plugins/common/plug_common.h"
#include "imaging/plugins/fpx/temp_file.h"
#include "platform/fpx/fpx_toolkit.h"
#include "platform/pixfileio/pixfileio.h"

namespace imaging::plugins::fpx {

namespace pfio = platform::pixfileio;

constexpr int32_t kFormatId = 10;
constexpr size_t kRecordBytes = 1568;
constexpr uint32_t kMemoryLimit = 20000000;
constexpr int32_t kCopyPiece = 4096;
constexpr int32_t kDefaultQuality = 90;
constexpr int32_t kErrLimit = -10;  // the toolkit refused its memory limit

struct FpxRecord {
    pfio::PlugStruct base;
    int32_t reading;
    pfio::StreamProcs* stream;
    pfio::ImageInfo info;
    int32_t width, height;
    FPXImageHandle* image;
    LastError error;
    TempFile temp;
    int32_t rows;  // moved since the start
    FPXImageDesc desc;
};

inline FpxRecord* Rec(pfio::PlugStruct* p) {
    return reinterpret_cast<FpxRecord*>(p);
}

bool ProbeFpx(pfio::StreamProcs* stream);
// The stream's bytes into the temporary file; 0 or the code.
int32_t CopyStreamToTempFile(FpxRecord* r);
// The finished temporary file into the stream; 0 or the code.
int32_t CopyTempFileToStream(FpxRecord* r);

}  // namespace imaging::plugins::fpx
