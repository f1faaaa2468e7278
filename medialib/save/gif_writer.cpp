// The animated GIF back end (file type 12): GIF87a on the 256-entry cube palette, one image per pushed
// picture reduced to 216 colours with error diffusion, a frame delay from the frame rate.
#include <cstring>
#include <new>
#include <vector>

#include "medialib/dib_helpers.h"
#include "medialib/dib_lock.h"
#include "medialib/save/gif_lzw.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_output.h"
#include "medialib/surface_helpers.h"
#include "platform/win32/memory.h"

namespace medialib {

namespace {

constexpr BYTE kScreenFlags = 0xF7;  // global table of 256 entries, 8-bit colour resolution
constexpr int kMinCodeSize = 8;

struct GifSaveState {
    SaveOutput* output;
    double frameRate;
    WORD delay;               // hundredths of a second
    std::vector<BYTE> image;  // one image's bytes, reused
};

void put16(std::vector<BYTE>& v, unsigned value) {
    v.push_back(static_cast<BYTE>(value));
    v.push_back(static_cast<BYTE>(value >> 8));
}

// 100 / frames per second, truncated, in 16 bits.
WORD delayOf(double rate) {
    if (!(rate > 0)) return 0;
    const double d = 100.0 / rate;
    return d >= 65535 ? WORD{65535} : static_cast<WORD>(d);
}

void* gifBegin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    if (!record || !output || !output->create()) return nullptr;
    auto* s = new (std::nothrow) GifSaveState{output, record->dFrameRate, delayOf(record->dFrameRate), {}};
    if (!s) return nullptr;
    std::vector<BYTE> head{'G', 'I', 'F', '8', '7', 'a'};
    put16(head, record->wWidth);
    put16(head, record->wHeight);
    head.push_back(kScreenFlags);
    head.push_back(0);  // background
    head.push_back(0);  // aspect
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) head.push_back(static_cast<BYTE>(GifCubePalette(i, c)));
    if (!output->write(head.data(), static_cast<DWORD>(head.size()))) {
        delete s;
        return nullptr;
    }
    return s;
}

// Writes one image of an 8-bit DIB: 1, or 0 for a refused picture or a failed write.
int writeImage(GifSaveState* s, HGLOBAL dib8) {
    if (!s || !s->output->isOpen() || !dib8) return 0;
    LockedDib dib(dib8);
    const platform::qwikit::DibView* v = dib.view();
    if (!v || v->bitCount() != 8 || v->width() > 0xFFFF || v->height() > 0xFFFF) return 0;
    std::vector<BYTE>& out = s->image;
    out.clear();
    const BYTE control[] = {
        0x21, 0xF9, 0x04, 0x80, static_cast<BYTE>(s->delay), static_cast<BYTE>(s->delay >> 8), 0x00, 0x00};
    out.insert(out.end(), control, control + sizeof control);
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(v->width()));
    put16(out, static_cast<unsigned>(v->height()));
    out.push_back(0x00);
    out.push_back(kMinCodeSize);
    std::vector<const uint8_t*> rows(static_cast<size_t>(v->height()));
    for (int y = 0; y < v->height(); ++y) rows[static_cast<size_t>(y)] = v->row(y);
    GifLzwEncoder(kMinCodeSize).encode(rows.data(), v->width(), v->height(), out);
    return s->output->write(out.data(), static_cast<DWORD>(out.size())) ? 1 : 0;
}

int gifWriteVideo(void* state, platform::ddraw::IDirectDrawSurface* surface, unsigned long count, LONGLONG,
                  LONGLONG) {
    auto* s = static_cast<GifSaveState*>(state);
    if (!s || !surface) return 0;
    HGLOBAL dib24 = SurfaceToDib(surface);
    HGLOBAL dib8 = dib24 ? DibTo216Colors(dib24) : nullptr;
    if (dib24) platform::win32::GlobalFree(dib24);
    int written = 0;
    for (unsigned long i = 0; i < count && dib8; ++i) {
        if (!writeImage(s, dib8)) break;
        ++written;
    }
    if (dib8) platform::win32::GlobalFree(dib8);
    return written;
}

int gifEnd(void* state, int) {
    auto* s = static_cast<GifSaveState*>(state);
    if (!s) return 0;
    const BYTE trailer = 0x3B;
    const bool ok = s->output->isOpen() && s->output->write(&trailer, 1);
    delete s;
    return ok ? 1 : 0;
}

}  // namespace

const SaveBackEnd kGifSaveBackEnd{gifBegin, gifWriteVideo, nullptr, gifEnd};

}  // namespace medialib
