// LockedDib: GlobalLock plus the picture library's checked parse over the block's own size.
#include "medialib/dib_lock.h"

#include "platform/win32/memory.h"

using namespace platform::win32;

namespace medialib {

LockedDib::LockedDib(HGLOBAL dib, bool checkHeader) {
    if (!dib) return;
    bytes_ = static_cast<BYTE*>(GlobalLock(dib));
    if (!bytes_) return;
    dib_ = dib;
    size_ = GlobalSize(dib);
    if (checkHeader) view_ = platform::qwikit::DibView::Parse({bytes_, size_});
}

LockedDib::~LockedDib() {
    if (dib_) GlobalUnlock(dib_);
}

}  // namespace medialib
