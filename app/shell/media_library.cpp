/*
 * Forwards the media library's start and stop to functions looked up by name in Kinetra.dll, which
 * is loaded on the first lookup and kept in g_library. The stop call releases it, so a later start
 * loads it again. A missing library or function answers 1, and test replacements bypass the
 * library altogether.
 */
#include "app/shell/media_library.h"

#include "platform/win32/module.h"

using namespace platform::win32;

namespace hubvane {

namespace {

KtrInitializeProc g_testInit = nullptr;
KtrUninitializeProc g_testUninit = nullptr;
HMODULE g_library = nullptr;

FARPROC entry(const char* name) {
    if (!g_library) g_library = LoadLibraryW(u"Kinetra.dll");
    return g_library ? GetProcAddress(g_library, name) : nullptr;
}

}  // namespace

int KtrInitialize(uint32_t windowValue) {
    if (g_testInit) return g_testInit(windowValue);
    auto proc = reinterpret_cast<KtrInitializeProc>(entry("KtrInitialize"));
    return proc ? proc(windowValue) : 1;
}

int KtrUninitialize() {
    if (g_testUninit) return g_testUninit();
    auto proc = reinterpret_cast<KtrUninitializeProc>(entry("KtrUninitialize"));
    int result = proc ? proc() : 1;
    if (g_library) {
        FreeLibrary(g_library);
        g_library = nullptr;
    }
    return result;
}

void SetMediaLibraryForTest(KtrInitializeProc init, KtrUninitializeProc uninit) {
    g_testInit = init;
    g_testUninit = uninit;
}

}  // namespace hubvane
