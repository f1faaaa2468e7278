// The export list: ordinals 1-62 in their fixed order. A loader binds ordinal n through the symbol
// "kv_ordinal_<n>", an alias that the defining file places next to the function.
#pragma once

#include <array>
#include <string_view>

namespace medialib {

// Entry n - 1 is ordinal n; 34 and 39 are CAudioSource's constructors (copy, from a path).
constexpr std::array<std::string_view, 62> kExportOrdinals{"KtrInitialize",
                                                           "KtrUninitialize",
                                                           "KtrGetLastError",
                                                           "KtrCreateStream2",
                                                           "KtrCloseStream",
                                                           "KtrGetStreamInfo",
                                                           "KtrSetStreamBound",
                                                           "KtrGetTotalFrame",
                                                           "KtrUpdateStreamAudioPrepare",
                                                           "KtrGetStreamFrame",
                                                           "KtrUpdateStreamAudio",
                                                           "KtrGetStreamAudio",
                                                           "KtrGetStreamSegment",
                                                           "KtrVideoPlayStart2",
                                                           "KtrAudioPlayStart2",
                                                           "KtrPlayPlay",
                                                           "KtrPlayPause",
                                                           "KtrPlayStop",
                                                           "KtrPlayClose",
                                                           "KtrLocate",
                                                           "KtrRefresh",
                                                           "KtrGetState",
                                                           "KtrSetStretchDisp",
                                                           "KtrResizePlayWnd",
                                                           "KtrPlayGetTime",
                                                           "KtrPlayGetVolume",
                                                           "KtrPlaySetVolume",
                                                           "MiConvertMedia",
                                                           "KtrSetAFSWriterFullPath",
                                                           "KtrInitProfile",
                                                           "KtrFreeProfile",
                                                           "KtrGetProfileCount",
                                                           "KtrGetProfileName",
                                                           "_ZN12CAudioSourceC1ERKS_",
                                                           "KtrCheckQT4FullInstalled",
                                                           "KtrSimplePlayStart",
                                                           "KtrDSoundTest",
                                                           "KtrGetQuickTimeVersionNO",
                                                           "_ZN12CAudioSourceC1EPKDs",
                                                           "KtrSimplePlaySetBound",
                                                           "KtrSimplePlaySetSpeed",
                                                           "KtrConvertMedia",
                                                           "KtrIsMP4ASF",
                                                           "KtrCreateStream3",
                                                           "KtrResetPlayWnd",
                                                           "KtrGetWMPVersion",
                                                           "KtrGetDXVersion",
                                                           "KtrIsMediaPlay7Installed",
                                                           "KtrSaveMP3FileInfo",
                                                           "KtrGetWMFInfo",
                                                           "KtrSetWMFFastFB",
                                                           "KtrIsWMF",
                                                           "KtrConvertAudio",
                                                           "KtrGetMPEGType",
                                                           "KtrConvertMediaEX",
                                                           "KtrConvertAudioEX",
                                                           "KtrPlaySnap",
                                                           "KtrGetWMAFileAttribute",
                                                           "KtrQueryWMAAudioFormat",
                                                           "KtrIsSoundVBR",
                                                           "KtrGetMP3Info",
                                                           "KtrSetPlaySaveMode"};

}  // namespace medialib

// Binds ordinal n to a function of the same file, with its own type.
#define KTR_ORDINAL(n, name) extern "C" decltype(name) kv_ordinal_##n __attribute__((alias(#name)))
// Binds ordinal n to a mangled C++ symbol of the same file (a constructor, which has no type to name).
#if defined(__clang__)
#define KTR_ORDINAL_SYMBOL(n, symbol) extern "C" void kv_ordinal_##n() __attribute__((alias(symbol)));
#else
#define KTR_ORDINAL_SYMBOL(n, symbol)                                                            \
    _Pragma("GCC diagnostic push")                                                               \
        _Pragma("GCC diagnostic ignored \"-Wattribute-alias\"") extern "C" void kv_ordinal_##n() \
            __attribute__((alias(symbol)));                                                      \
    _Pragma("GCC diagnostic pop")
#endif
