// The media library's start and stop as the application calls them, with the tests' seam.
#include "app/shell/program/media_library.h"

#include "medialib/kinetra.h"

namespace hubvane {

namespace {

KtrInitializeProc g_testInit = nullptr;
KtrUninitializeProc g_testUninit = nullptr;

}  // namespace

int KtrInitialize(uint32_t windowValue) {
    if (g_testInit) return g_testInit(windowValue);
    // The value is kept for the library's own windows; the application passes 0.
    return ::KtrInitialize(reinterpret_cast<HWND>(static_cast<uintptr_t>(windowValue)));
}

int KtrUninitialize() {
    if (g_testUninit) return g_testUninit();
    return ::KtrUninitialize();
}

void SetMediaLibraryForTest(KtrInitializeProc init, KtrUninitializeProc uninit) {
    g_testInit = init;
    g_testUninit = uninit;
}

}  // namespace hubvane
