// The RIFF reader over hostile bytes: walks every chunk of every list the way the AVI and WAVE probes
// do, reading each chunk's data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/mmio.h"

using namespace platform::audio;

namespace {

void walk(HMMIO h, const MMCKINFO* parent, int depth) {
    // Nesting and the 64 chunks per level are both capped, since small hostile chunks could
    // otherwise cost much stack or time.
    if (depth > 8) return;
    for (int i = 0; i < 64; ++i) {
        MMCKINFO ck{};
        if (mmioDescend(h, &ck, parent, 0) != 0) return;
        if (ck.ckid == FOURCC_RIFF || ck.ckid == FOURCC_LIST) {
            walk(h, &ck, depth + 1);
        } else {
            char buffer[64];
            // The declared size can be far larger than the data, so the read is cut to the buffer.
            mmioRead(h, buffer, static_cast<LONG>(ck.cksize < sizeof buffer ? ck.cksize : sizeof buffer));
        }
        // Moves to the end of the chunk however much of it was read, so the next descend finds its
        // sibling and not its contents.
        if (mmioAscend(h, &ck, 0) != 0) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The memory reader takes a non-const buffer, so it works on a copy of the input; the copy
    // must outlive the handle.
    std::vector<char> copy(data, data + size);
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = copy.data();
    info.cchBuffer = static_cast<LONG>(copy.size());
    HMMIO h = mmioOpenW(nullptr, &info, MMIO_READ);
    if (!h) return 0;
    walk(h, nullptr, 0);
    // The searches the probes make.
    static const FOURCC forms[] = {mmioFOURCC('A', 'V', 'I', ' '), mmioFOURCC('W', 'A', 'V', 'E')};
    for (FOURCC form : forms) {
        // The walk, or the previous form's search, left the position elsewhere; each search starts
        // from the front.
        mmioSeek(h, 0, 0);
        MMCKINFO riff{};
        riff.fccType = form;
        if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == 0) {
            MMCKINFO list{};
            list.fccType = mmioFOURCC('h', 'd', 'r', 'l');
            // The result is ignored on purpose: a WAVE form has no such list, and the format chunk
            // is looked for either way.
            mmioDescend(h, &list, &riff, MMIO_FINDLIST);
            MMCKINFO fmt{};
            fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
            if (mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) == 0) {
                char format[18];
                mmioRead(h, format, 18);
            }
        }
    }
    mmioClose(h, 0);
    return 0;
}
