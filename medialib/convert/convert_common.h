// What the conversions share: the stream they read, the end of their save and the progress rule.
#pragma once

#include "medialib/kinetra.h"
#include "medialib/kinetra_save.h"
#include "medialib/stream_source.h"

namespace medialib {

// Status codes of the Mi functions.
constexpr HRESULT kMiOk = 0;
constexpr HRESULT kMiFalse = 1;
constexpr HRESULT kMiNotImpl = static_cast<HRESULT>(0x80004001);
constexpr HRESULT kMiFail = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kMiInvalidArg = static_cast<HRESULT>(0x80070057);

// A stream handle closed when it goes.
class ConvertStream {
  public:
    explicit ConvertStream(const WCHAR* path) : h_(KtrCreateStream(path)) {}
    ~ConvertStream() { close(); }
    ConvertStream(const ConvertStream&) = delete;
    ConvertStream& operator=(const ConvertStream&) = delete;
    StreamHandle handle() const { return h_; }
    explicit operator bool() const { return h_ != 0; }
    // The stream's information (the full 384-byte record); false when it cannot be read.
    bool info(tagSTREAM_INFO* out) const;
    CStreamSource* source() const { return h_ ? KtrGetStreamSourceFromStreamHandle(h_) : nullptr; }
    void close() {
        if (h_) KtrCloseStream(h_);
        h_ = 0;
    }

  private:
    StreamHandle h_;
};

// Ends a save: kept (1 when it closed well), or abandoned so that nothing stays under its name.
int EndConvertSave(void* save, bool keep);

// Percentages reported once each, rising, 0-100.
class ProgressReport {
  public:
    ProgressReport(SaveProgressProc callback, long user) : callback_(callback), user_(user) {}
    // False when the callback cancels.
    bool report(double percent, bool clampTop = true);

  private:
    SaveProgressProc callback_;
    long user_;
    int last_ = -1;
};

// 1 when `path`'s extension is `ext` (without regard to case).
bool HasExtension(const WCHAR* path, const char16_t* ext);
// The path's length, stopping past `limit`.
size_t BoundedLength(const WCHAR* s, size_t limit);
void CopyPath(WCHAR* to, const WCHAR* from);

}  // namespace medialib
