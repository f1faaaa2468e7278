// The library's still-picture grabs: the latest streamed picture as a packed DIB.
#include "platform/grabora/grabora.h"
#include "platform/grabora/picture.h"
#include "platform/grabora/session.h"
#include "platform/win32/memory.h"

namespace platform::grabora {

using namespace platform::win32;

// Answers still requests from the last picture kept in the session. Each call holds the frame
// mutex throughout, so size and pixels come from one picture, but a size query and the fill that
// follows are separate calls and may meet different pictures.
int GraboraCanGrabDib() {
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    return s.latest.width > 0 ? 1 : 0;
}

int GraboraGrabDib(HGLOBAL* dib) {
    if (!dib) return 0;
    *dib = nullptr;
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    const size_t bytes = packedDibBytes(s.latest.width, s.latest.height);
    if (!bytes) return 0;
    HGLOBAL block = GlobalAlloc(GHND, bytes);
    if (!block) return 0;
    writePackedDib(s.latest, static_cast<uint8_t*>(GlobalLock(block)));
    GlobalUnlock(block);
    *dib = block;
    return 1;
}

int GraboraGrabPackedDib(DWORD* size, BYTE* buffer) {
    if (!size) return -1;
    Session& s = session();
    std::lock_guard<std::mutex> f(s.frameMutex);
    const size_t bytes = packedDibBytes(s.latest.width, s.latest.height);
    if (!bytes) return -1;
    if (!buffer) {
        *size = static_cast<DWORD>(bytes);
        return 0;
    }
    // A buffer that was big enough at the size query can be too small by now. The needed size is
    // written back before failing, so the caller can enlarge the buffer and call again.
    if (*size < bytes) {
        *size = static_cast<DWORD>(bytes);
        return -1;
    }
    writePackedDib(s.latest, buffer);
    *size = static_cast<DWORD>(bytes);
    return 0;
}

}  // namespace platform::grabora
