// Fuzz target: a picture clip prepared from the host reader's DIB, as the clip thread prepares it. Eighteen
// leading bytes choose the play area (small), the depth, the crop, brightness, contrast and tone, the
// clip's angle and, now and then, a pan/crop (windows, angles); the rest is the DIB's global block. The
// clip must come out prepared or boxed, never anything else.
// Below 1,000 inputs a second (about 80 on the shared build machine): every input prepares its clip
// through a player of its own, which binds the title libraries and starts and joins its clip thread.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "medialib/kinetra.h"
#include "platform/user/screen.h"
#include "platform/win32/memory.h"
#include "slideshow/model/effect_clip.h"
#include "slideshow/model/player/offline_prepare.h"
#include "slideshow/model/timeline.h"

using namespace platform::win32;
using namespace SLIDESHOW;

namespace {

constexpr const char* kName = "slideshow_reader_dib";
const uint8_t* g_block = nullptr;
size_t g_blockSize = 0;

HGLOBAL reader(const char16_t*) {
    HGLOBAL h = GlobalAlloc(GHND, g_blockSize);
    if (h && g_blockSize) {
        std::memcpy(GlobalLock(h), g_block, g_blockSize);
        GlobalUnlock(h);
    }
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The media library (and its DirectDraw object) stays up for the whole run. The screen is just larger
    // than any play area: every input's player makes screen-sized surfaces, which at 1024 x 768 cost more
    // than the rest of the input.
    static const bool ready = [] {
        platform::user::ScreenConfig screen;
        screen.width = screen.height = 64;
        screen.workArea = RECT{0, 0, 64, 64};
        screen.taskBar = RECT{0, 64, 64, 64};
        platform::user::setScreen(screen);
        KtrInitialize(nullptr);
        return true;
    }();
    if (!ready || size < 18) return 0;
    fuzz::Bytes in(data, 18);
    OfflinePrepareOptions options;
    options.play = SIZE{1 + in.u8() % 48, 1 + in.u8() % 48};
    options.depth = in.u8() & 1 ? 32 : 24;
    options.reader = reader;
    const RECT crop{static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()),
                    static_cast<int8_t>(in.u8())};
    const WORD bright = static_cast<WORD>(static_cast<int8_t>(in.u8()));
    const WORD contrast = static_cast<WORD>(static_cast<int8_t>(in.u8()));
    const WORD tone = static_cast<WORD>(static_cast<int8_t>(in.u8()));
    const LONG angle = static_cast<int16_t>(in.u16()) % 721;
    const uint8_t panCrop = in.u8();
    PanCropParams block{};
    block.rtBegin = RECT{0, 0, 1 + in.u8(), 1 + in.u8()};
    block.rtEnd = RECT{in.u8(), in.u8(), 200, 150};
    block.lBeginAngle = static_cast<int8_t>(panCrop) * 10;
    g_block = data + 18;
    g_blockSize = size - 18;

    auto timeLine = std::make_unique<CSLWTimeLine>();
    auto* track = new CSLWTLVideoTrack;
    auto* clip = new CSLWTLVideoClip;
    clip->PutdwStartTime(0);
    clip->PutdwEndTime(1000);
    clip->PutszVideoFile(u"C:\\reader\\picture.jpg");
    clip->PutrtCrop(crop);
    clip->PutwBright(bright);
    clip->PutwContrast(contrast);
    clip->PutwColorTone(tone);
    clip->PutlAngle(angle);
    if (panCrop & 1) {
        auto* effect = new CSLWTLEffectClip;
        effect->PutdwStartTime(0);
        effect->PutdwEndTime(1000);
        LUMEFFECT::tag_EffectDesc desc{};
        std::memcpy(desc.szName, u"PCPanCrop", sizeof u"PCPanCrop");
        desc.type = LUMEFFECT::kPanCrop;
        desc.pParam = &block;
        effect->SetEffectDesc(desc);
        clip->PutpPanCrop(effect);
    }
    track->AddVideoClip(clip);
    timeLine->AddVideoTrack(track);

    OfflinePreparedClip out;
    const bool ok = PrepareClipOffline(timeLine.get(), 0, options, &out);
    if (ok == out.boxed) fuzz::Fail(kName, "a clip neither prepared nor boxed");
    for (IDirectDrawSurface* s : {out.surface, out.beginFrame, out.endFrame})
        if (s) s->Release();
    return 0;
}
