// The MP4 engine's binding, its frame-rate probe and the planar conversion for its encoder.
#include "medialib/mp4_engine_binding.h"

#include "medialib/media_type_detect.h"
#include "medialib/source_factory.h"
#include "platform/base/utf16.h"
#include "platform/win32/module.h"

namespace w32 = platform::win32;

namespace medialib {

// Loads the MP4 engine into one shared binding, finds its functions by name, reads a file's frame
// rate through them and converts BGR pictures to planar YUV. LoadMp4Engine stores the address of
// name i in slot i, and callers fetch it by Mp4Entry value, so this list and that enum must keep
// the same order. A changed position would call a function through the wrong signature.
const char* const kMp4EntryNames[kMp4EntryCount] = {
    "MediaFileMgr_CreateMediaFileMgr",
    "MediaFileMgr_DestroyMediaFileMgr",
    "MediaFileMgr_GetFDecoder",
    "MediaFileMgr_GetFEncoder",
    "MediaFileMgr_GetMediaFileTypeByExtName",
    "MediaFileMgr_ReleaseFDecoder",
    "MediaFileMgr_ReleaseFEncoder",
    "MediaFileMgr_GetFirstFrame",
    "MFDecoder_OpenFile",
    "MFDecoder_CloseFile",
    "MFDecoder_GetFParam",
    "MFDecoder_GetVParam",
    "MFDecoder_GetAParam",
    "MFDecoder_GetSupportedColorSpace",
    "MFDecoder_SetColorSpace",
    "MFDecoder_GetCurrentUsedColorSpace",
    "MFDecoder_DecodeVF",
    "MFDecoder_DecodeAF",
    "MFDecoder_GetUserInfo",
    "MFDecoder_GetRotateFlag",
    "MFEncoder_CreateFile",
    "MFEncoder_CloseFile",
    "MFEncoder_SetFParam",
    "MFEncoder_SetVParam",
    "MFEncoder_SetAParam",
    "MFEncoder_GetSupportedColorSpace",
    "MFEncoder_SetColorSpace",
    "MFEncoder_GetCurrentUsedColorSpace",
    "MFEncoder_EncodeVF",
    "MFEncoder_EncodeAF",
    "MFEncoder_GetEncodedVFTime",
    "MFEncoder_GetEncodedAFTime",
    "MFEncoder_SetUserInfo",
    "MFEncoder_SetRotateFlag",
    "MFEncoder_SetLumoraFlag",
    "MFDecoder_GetLumoraFlag",
};

namespace {

// Shared by all users without a count of them.
Mp4EngineBinding gEngine;

}  // namespace

const Mp4EngineBinding& mp4Engine() {
    return gEngine;
}

int LoadMp4Engine() {
    if (gEngine.module) return 1;
    gEngine = Mp4EngineBinding{};
    // By absolute path from the library's folder only.
    gEngine.module = LoadFromLibraryFolder(u"Fendrak.dll");
    if (!gEngine.module) return 0;
    // A name the module lacks leaves a null slot and does not fail the load, so callers test the
    // pointers they fetch before using them.
    for (int i = 0; i < kMp4EntryCount; ++i)
        gEngine.entries[i] = reinterpret_cast<void*>(w32::GetProcAddress(gEngine.module, kMp4EntryNames[i]));
    return 1;
}

// Pointers fetched earlier through the binding are dead after this, so engine objects must be
// destroyed first. With no module loaded it just clears the binding.
int ReleaseMp4Engine() {
    if (gEngine.module) w32::FreeLibrary(gEngine.module);
    gEngine = Mp4EngineBinding{};
    return 1;
}

int ProbeMp4FrameRate(const WCHAR* path, MpegVideoInfo* info, double* fps) {
    if (!path || !*path || platform::base::u16len(path, 261) > 260 || DetectMediaType(path) != kMediaWmv)
        return 0;
    if (!LoadMp4Engine()) return 0;
    const Mp4EngineBinding& e = mp4Engine();
    auto create = e.get<MediaFileMgrCreateFn>(kMgrCreate);
    auto destroy = e.get<MediaFileMgrDestroyFn>(kMgrDestroy);
    auto type = e.get<MediaFileMgrTypeFn>(kMgrGetType);
    auto decoderOf = e.get<MediaFileMgrGetCoderFn>(kMgrGetFDecoder);
    auto release = e.get<MediaFileMgrReleaseFn>(kMgrReleaseFDecoder);
    auto open = e.get<Mp4PathFn>(kDecOpenFile);
    auto close = e.get<Mp4CloseFn>(kDecCloseFile);
    auto vparam = e.get<Mp4RecordFn>(kDecGetVParam);
    // Everything is checked before the first engine call, cleanup functions included, so nothing
    // is created that could not be released.
    if (!create || !destroy || !type || !decoderOf || !release || !open || !close || !vparam) return 0;
    Mp4Handle manager = nullptr;
    if (create(&manager) != 0 || !manager) return 0;
    Mp4Handle decoder = decoderOf(manager, type(manager, path));
    int ok = 0;
    // Each object is released at the level where it was obtained: file, then decoder, then
    // manager. A failure at any depth therefore undoes just what succeeded.
    if (decoder) {
        if (open(decoder, path) == 0) {
            Mp4VideoParams v{};
            if (vparam(decoder, &v) == 0) {
                // An integer division, so the rate is a whole number: 40 ms gives 25 and 33 ms
                // gives 30. A frame time of 0 leaves `fps` untouched while the probe still returns
                // 1.
                if (v.frameMs != 0 && fps) *fps = static_cast<double>(1000 / v.frameMs);
                if (info) info->dwBitRate = v.bitRate;
                ok = 1;
            }
            close(decoder);
        }
        release(manager, decoder);
    }
    destroy(manager);
    return ok;
}

void RgbToYuv420(BYTE* y, BYTE* u, BYTE* v, const BYTE* rgb, int width, int height, int yStride) {
    if (!y || !u || !v || !rgb || width < 2 || height < 2) return;
    const size_t row = static_cast<size_t>(width) * 3;
    const int cStride = yStride / 2;
    // Halving drops an odd last row. With height 5, source rows 4 to 1 are used and row 0, the
    // bottom of the picture, is left out.
    for (int by = 0; by < height / 2; ++by) {
        // Rows from the top of the picture: the source's last rows come first.
        const BYTE* upper = rgb + static_cast<size_t>(height - 1 - 2 * by) * row;
        // The next row down the picture lies one row earlier in memory: with height 4, the first
        // block row reads source rows 3 and 2.
        const BYTE* lower = upper - row;
        BYTE* y0 = y + static_cast<ptrdiff_t>(2 * by) * yStride;
        BYTE* y1 = y0 + yStride;
        for (int bx = 0; bx < width / 2; ++bx) {
            int sr = 0, sg = 0, sb = 0;
            for (int k = 0; k < 4; ++k) {
                // k counts through the 2 x 2 block: 0 and 1 are the upper pixels, 2 and 3 the
                // lower, and the low bit picks the column.
                const BYTE* p = (k < 2 ? upper : lower) + (2 * bx + (k & 1)) * 3;
                const int b = p[0], g = p[1], r = p[2];
                (k < 2 ? y0 : y1)[2 * bx + (k & 1)] =
                    static_cast<BYTE>(((66 * r + 129 * g + 25 * b) >> 8) + 16);
                // Each pixel has its own luma, but the block shares one chroma pair, so the
                // colours are summed. Luma stays within 16 to 235: white gives (220 * 255 >> 8) +
                // 16 = 235.
                sr += r;
                sg += g;
                sb += b;
            }
            // The shift by 10 is 8 for the scaled weights and 2 for averaging four pixels. The
            // weights add up to 0, so grey gives 128; pure blue has sb = 1020 and gives 111 + 128
            // = 239.
            u[static_cast<ptrdiff_t>(by) * cStride + bx] =
                static_cast<BYTE>(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128);
            v[static_cast<ptrdiff_t>(by) * cStride + bx] =
                static_cast<BYTE>(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
        }
    }
}

}  // namespace medialib
