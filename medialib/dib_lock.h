// A packed DIB in global memory, locked and checked for as long as the object lives.
#pragma once

#include <optional>

#include "platform/qwikit/dib.h"
#include "platform/win32/windef.h"

namespace medialib {

class LockedDib {
  public:
    // checkHeader false only locks (for callers that read the first 40 bytes alone).
    explicit LockedDib(HGLOBAL dib, bool checkHeader = true);
    ~LockedDib();
    LockedDib(const LockedDib&) = delete;
    LockedDib& operator=(const LockedDib&) = delete;

    // Null unless the block is locked and (when checked) its header, palette and rows lie inside it.
    const platform::qwikit::DibView* view() const { return view_ ? &*view_ : nullptr; }
    BYTE* bytes() const { return bytes_; }
    SIZE_T size() const { return size_; }
    // Row y from the top, writable: the block is ours while locked.
    BYTE* row(int y) const { return const_cast<BYTE*>(view_->row(y)); }
    platform::qwikit::DibHeader* header() const {
        return reinterpret_cast<platform::qwikit::DibHeader*>(bytes_);
    }

  private:
    HGLOBAL dib_ = nullptr;
    BYTE* bytes_ = nullptr;
    SIZE_T size_ = 0;
    std::optional<platform::qwikit::DibView> view_;
};

}  // namespace medialib
