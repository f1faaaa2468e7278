// The library frame: initialisation and its undo, the sticky last error, the settings, the ordinals.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "medialib/kinetra.h"
#include "medialib/library_state.h"
#include "medialib/ordinals.h"
#include "medialib/resizer_binding.h"
#include "medialib/stream_source.h"
#include "medialib/test_hooks.h"
#include "platform/com/runtime.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/tests/sandbox.h"

namespace medialib::test {
namespace {

using platform::ddraw::IDirectDraw;

// Drives the library through its public calls and compares the process-wide state before, during
// and after initialisation. Replaceable parts (the DirectDraw factory, table allocation, the
// reported system version and the module handle that names the library's folder) force each
// start-up path, and a fixture undoes the first two after each test. The last test instead loads
// the built library as a separate module and calls it through addresses looked up by name and
// ordinal. This factory is the failing one: it clears the output pointer and returns E_FAIL.
HRESULT noDirectDraw(IDirectDraw** dd) {
    *dd = nullptr;
    return E_FAIL;
}

class MedialibFrame : public ::testing::Test {
  protected:
    static HWND window() {
        // The static initialiser registers the window class once per process, at the first call;
        // later calls only create another window of that class, which the caller destroys.
        static ATOM atom = [] {
            platform::user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = platform::user::DefWindowProcW;
            wc.lpszClassName = u"MedialibFrameTest";
            return platform::user::RegisterClassExW(&wc);
        }();
        (void)atom;
        return platform::user::CreateWindowExW(0, u"MedialibFrameTest", u"", platform::user::WS_POPUP, 0, 0,
                                               10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    // Runs even when an ASSERT ends a test early, so neither an initialised library nor a failure
    // hook reaches the next test. The call is harmless after a test that has already
    // uninitialised.
    void TearDown() override {
        KtrUninitialize();
        setDirectDrawFactory(nullptr);
        failTableAllocation(0);
    }
    Sandbox sandbox_;
};

TEST_F(MedialibFrame, InitializeIsIdempotentAndKeepsTheFirstParent) {
    const HWND first = window(), second = window();
    EXPECT_EQ(GetDirectDrawInterface(), nullptr);
    ASSERT_EQ(KtrInitialize(first), 1);
    IDirectDraw* dd = GetDirectDrawInterface();
    EXPECT_NE(dd, nullptr);
    EXPECT_EQ(KtrInitialize(second), 1);
    EXPECT_EQ(KtrGetParentWnd(), first);
    EXPECT_EQ(GetDirectDrawInterface(), dd);
    EXPECT_EQ(KtrUninitialize(), 1);
    EXPECT_EQ(GetDirectDrawInterface(), nullptr);
    EXPECT_EQ(libraryState().StreamTable, nullptr);
    EXPECT_EQ(KtrUninitialize(), 1);  // also without a previous initialisation
    platform::user::DestroyWindow(first);
    platform::user::DestroyWindow(second);
}

TEST_F(MedialibFrame, FailuresUndoWhatWasStarted) {
    // Taken as a baseline, so each failed start is checked for balanced COM initialisation
    // whatever the count was before.
    const int com = platform::com::CoInitializeCount();
    setDirectDrawFactory(noDirectDraw);
    EXPECT_EQ(KtrInitialize(nullptr), 0);
    EXPECT_EQ(GetDirectDrawInterface(), nullptr);
    EXPECT_EQ(libraryState().StreamTable, nullptr);
    EXPECT_EQ(platform::com::CoInitializeCount(), com);
    setDirectDrawFactory(nullptr);

    // The stream table, then the player table, cannot be allocated.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        failTableAllocation(failing);
        EXPECT_EQ(KtrInitialize(nullptr), 0);
        EXPECT_EQ(libraryState().StreamTable, nullptr);
        EXPECT_EQ(libraryState().PlayerTable, nullptr);
        EXPECT_EQ(libraryState().SpectrelBinding, nullptr);
        EXPECT_EQ(GetDirectDrawInterface(), nullptr);
        EXPECT_EQ(platform::com::CoInitializeCount(), com);
    }
    // The allocation hook is not reset first, so this success also shows that a requested failure
    // does not carry over into the next start.
    EXPECT_EQ(KtrInitialize(nullptr), 1);
}

TEST_F(MedialibFrame, LastErrorIsStickyUntilInitializeOrUninitialize) {
    ASSERT_EQ(KtrInitialize(nullptr), 1);
    EXPECT_EQ(KtrGetLastError(), 0);
    setLastError(KTR_ERROR_SOURCE_FAILED);
    // A later success leaves it.
    HGLOBAL dib = platform::win32::GlobalAlloc(platform::win32::GHND, 40 + 4);
    StreamHandle h = KtrCreateStreamEX(dib);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(KtrGetLastError(), 4);
    EXPECT_EQ(KtrInitialize(nullptr), 1);  // already initialised: nothing changes
    EXPECT_EQ(KtrGetLastError(), 4);
    KtrUninitialize();
    EXPECT_EQ(KtrGetLastError(), 0);
    // Set while the library is uninitialised, so the next KtrInitialize does a real start and
    // clears it, unlike the repeated call above, which left the 4 in place.
    setLastError(12);
    ASSERT_EQ(KtrInitialize(nullptr), 1);
    EXPECT_EQ(KtrGetLastError(), 0);
    platform::win32::GlobalFree(dib);
}

TEST_F(MedialibFrame, PlatformFlagsAreReadAtStartAndClearedAtTheEnd) {
    using platform::win32::VersionAnswer;
    // Each row gives the platform id, major and minor version, then the four expected flags. The
    // NT 5 flag begins just above 4.0, not at major 5: {2, 4, 0} leaves it 0, while {2, 4, 1}
    // already sets it.
    struct Case {
        DWORD platformId, major, minor;
        int win98, winMe, nt5, qtMov;
    } cases[] = {{1, 4, 10, 1, 0, 0, 1}, {1, 4, 90, 0, 1, 0, 1}, {2, 4, 0, 0, 0, 0, 1},
                 {2, 4, 1, 0, 0, 1, 0},  {2, 5, 1, 0, 0, 1, 0},  {2, 10, 0, 0, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.platformId << " " << c.major << "." << c.minor);
        VersionAnswer v;
        v.platformId = c.platformId, v.major = c.major, v.minor = c.minor;
        platform::win32::setVersionAnswer(v);
        ASSERT_EQ(KtrInitialize(nullptr), 1);
        // A reference, not a copy, so the check after KtrUninitialize reads the cleared flags.
        const LibraryState& s = libraryState();
        EXPECT_EQ(s.IsWin98, c.win98);
        EXPECT_EQ(s.IsWinMe, c.winMe);
        EXPECT_EQ(s.IsNT5OrLater, c.nt5);
        EXPECT_EQ(s.QtMovOnNonNT, c.qtMov);  // QuickTime is not installed: only NT 5 or later keeps 0
        KtrUninitialize();
        EXPECT_EQ(s.IsWin98 | s.IsWinMe | s.IsNT5OrLater | s.QtMovOnNonNT, 0);
    }
    // The version answer outlives the library's own shutdown and the fixture does not reset it, so
    // the default is put back here.
    platform::win32::setVersionAnswer(VersionAnswer{});
}

TEST_F(MedialibFrame, EngineAndPlaySaveSettings) {
    LibraryState& s = libraryState();
    // A bit rate of zero or below is replaced by 5,000,000; from 1 upwards it is stored as given.
    struct Case {
        int bitRate, stored;
    } rates[] = {{0, 5'000'000}, {-3, 5'000'000}, {1, 1}, {2'000'000, 2'000'000}};
    for (const Case& c : rates) {
        KtrSetEngineParam(1, c.bitRate, 77);
        EXPECT_EQ(s.MpegEngineBitRate, c.stored) << c.bitRate;
        EXPECT_EQ(s.MpegEngineUse, 1);
        EXPECT_EQ(s.MpegEngineExtra, 77);
    }
    EXPECT_EQ(s.PlayAspectMode, 1);
    EXPECT_EQ(s.SaveModeValue, 14);
    // Only mode 20 changes the two values here: with 19 the 5s are ignored. Under mode 20 a zero
    // selects 2 and 11, which differ from the initial 1 and 14.
    KtrSetPlaySaveMode(19, 5, 5);
    EXPECT_EQ(s.PlayAspectMode, 1);
    EXPECT_EQ(s.SaveModeValue, 14);
    KtrSetPlaySaveMode(20, 0, 0);
    EXPECT_EQ(s.PlayAspectMode, 2);
    EXPECT_EQ(s.SaveModeValue, 11);
    KtrSetPlaySaveMode(20, 3, 9);
    EXPECT_EQ(s.PlayAspectMode, 3);
    EXPECT_EQ(s.SaveModeValue, 9);
    // Put back by hand, because this state is shared with later tests in the same process.
    s.PlayAspectMode = 1, s.SaveModeValue = 14;

    MPEGENGINEPARAM p{};
    // Byte i holds i + 1, so no source byte is zero and a zero in the stored record marks a byte
    // that was not copied.
    for (int i = 0; i < 48; ++i) p.data[i] = static_cast<BYTE>(i + 1);
    // The size counts its own 4 bytes, so 20 covers data[0] to data[15]: data[15] arrives as 16
    // and data[16] stays 0. The stored size is still the full 52, which is 4 + 48.
    p.dwSize = 20;  // only the size field and 16 bytes
    KtrSetEngineParamEX(p);
    EXPECT_EQ(s.MpegEngineParamExSet, 1);
    EXPECT_EQ(s.MpegEngineParamEx.dwSize, 52u);
    EXPECT_EQ(s.MpegEngineParamEx.data[15], 16);
    EXPECT_EQ(s.MpegEngineParamEx.data[16], 0);
    p.dwSize = 1000;  // never more than the record
    KtrSetEngineParamEX(p);
    EXPECT_EQ(s.MpegEngineParamEx.data[47], 48);
    EXPECT_EQ(s.MpegEngineParamEx.dwSize, 52u);
    s.MpegEngineParamExSet = 0;
}

// A module loaded from a folder: its file name is what the binding takes its folder from.
HMODULE loadCopy(const std::string& folder, const std::string& as) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KV_SPECTREL_MODULE, folder + "/" + as,
                               std::filesystem::copy_options::overwrite_existing);
    std::u16string path = platform::win32::exposeLinuxPath(folder + "/" + as);
    // The caller owns this module reference and releases it with FreeLibrary.
    return platform::win32::LoadLibraryW(path.c_str());
}

TEST_F(MedialibFrame, SpectrelIsLoadedFromTheLibrarysOwnFolderOnly) {
    // Both folders receive the same module and only the file name differs. A search for Spectrel
    // beside the anchor therefore succeeds in the first folder and fails in the second, even
    // though Spectrel's code is already loaded.
    const std::string with = sandbox_.root() + "/with", without = sandbox_.root() + "/without";
    HMODULE anchorWith = loadCopy(with, "Spectrel.so");
    HMODULE anchorWithout = loadCopy(without, "Anchor.so");
    ASSERT_NE(anchorWith, nullptr);
    ASSERT_NE(anchorWithout, nullptr);
    {
        CSpectrelDll binding;
        EXPECT_EQ(binding.Load(anchorWith), 1);
        EXPECT_NE(binding.pResizeMap, nullptr);
        EXPECT_NE(binding.pColorMixLineBuffer, nullptr);
    }
    {
        CSpectrelDll binding;
        EXPECT_EQ(binding.Load(anchorWithout), 0);
        EXPECT_EQ(binding.module, nullptr);
    }
    // The library initialises without Spectrel, and binds it when it is beside the library.
    LibraryState& s = libraryState();
    // Spectrel's folder is taken from this handle, so the test swaps it before each start. The
    // real handle must be restored before the anchors are freed, or the state would keep a handle
    // to an unloaded module.
    const HMODULE self = s.ModuleInstance;
    s.ModuleInstance = anchorWithout;
    ASSERT_EQ(KtrInitialize(nullptr), 1);
    EXPECT_EQ(s.SpectrelBinding, nullptr);
    KtrUninitialize();
    s.ModuleInstance = anchorWith;
    ASSERT_EQ(KtrInitialize(nullptr), 1);
    ASSERT_NE(s.SpectrelBinding, nullptr);
    EXPECT_NE(s.SpectrelBinding->pChangeTwoBuffer, nullptr);
    KtrUninitialize();
    EXPECT_EQ(s.SpectrelBinding, nullptr);
    s.ModuleInstance = self;
    platform::win32::FreeLibrary(anchorWith);
    platform::win32::FreeLibrary(anchorWithout);
}

TEST(MedialibExports, OrdinalsBindTheSameFunctionsAsTheirNames) {
    // Through the platform's loader, as an importer binds them.
    using namespace platform::win32;
    HMODULE lib = LoadLibraryW(exposeLinuxPath(KV_KINETRA_MODULE).c_str());
    ASSERT_NE(lib, nullptr);
    int bound = 0;
    // The list is indexed from 0 and ordinals start at 1, so entry i has ordinal i + 1.
    // GetProcAddress takes an ordinal as a small integer in place of the name pointer.
    for (size_t i = 0; i < kExportOrdinals.size(); ++i) {
        const std::string name(kExportOrdinals[i]);
        FARPROC byName = GetProcAddress(lib, name.c_str());
        FARPROC byOrdinal = GetProcAddress(lib, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(i + 1)));
        if (i + 1 == 34 || i + 1 == 39)
            EXPECT_TRUE(byName && byOrdinal) << "ordinal " << i + 1;  // constructors: in-place functions
        else
            EXPECT_EQ(byName, byOrdinal) << "ordinal " << i + 1 << " " << name;
        // Two null addresses also compare equal above, so an export missing both ways would pass
        // unnoticed. This count gives the loop a minimum: 13 + 2 + 1 + 1 = 17.
        if (byName) ++bound;
    }
    // The frame and the stream API (1-13), the two constructors, KtrCreateStream3 and KtrSetPlaySaveMode.
    EXPECT_GE(bound, 17);
    // The last two are C++ names as the Itanium ABI mangles them; D2 marks the base-object
    // destructor, which a derived class calls.
    for (const char* name : {"KtrCreateStream", "KtrCreateStreamEX", "GetDirectDrawInterface",
                             "_ZN12CVideoSource13GetCurSurfaceEPPN8platform5ddraw18IDirectDrawSurfaceE",
                             "_ZN13CStreamSourceD2Ev"})
        EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
    // Ordinal 39 constructs an audio source from a path, 34 copies one.
    alignas(CAudioSource) unsigned char a[sizeof(CAudioSource)], b[sizeof(CAudioSource)];
    // The constructors are called as plain functions with the object's address as first argument.
    // The buffers are raw storage, so nothing may be read from them before construction, and each
    // object needs its destructor called by hand while the library is still loaded.
    auto fromPath = reinterpret_cast<void (*)(void*, const WCHAR*)>(
        GetProcAddress(lib, reinterpret_cast<LPCSTR>(ULONG_PTR{39})));
    auto copy = reinterpret_cast<void (*)(void*, const void*)>(
        GetProcAddress(lib, reinterpret_cast<LPCSTR>(ULONG_PTR{34})));
    auto destroy = reinterpret_cast<void (*)(void*)>(GetProcAddress(lib, "_ZN12CAudioSourceD1Ev"));
    ASSERT_TRUE(fromPath && copy && destroy);
    fromPath(a, u"C:\\missing.wav");
    auto* src = reinterpret_cast<CAudioSource*>(a);
    // The file does not exist, yet the object is complete: it keeps the path, has state -1 and
    // still holds a duration.
    EXPECT_EQ(std::u16string(src->szFile), u"C:\\missing.wav");
    EXPECT_EQ(src->nFileState, -1);
    EXPECT_EQ(src->llDuration, 20'000'000);
    // Changed after construction, so that finding 33 in the second object proves the value was
    // copied from the first.
    src->nVolume = 33;
    copy(b, a);
    EXPECT_EQ(reinterpret_cast<CAudioSource*>(b)->nVolume, 33);
    EXPECT_EQ(reinterpret_cast<CAudioSource*>(b)->GetPlaySpeed(), 1.0);
    destroy(b);
    destroy(a);
    // The library's own state: initialised through its ordinal, apart from this program's copy.
    auto init = reinterpret_cast<int (*)(HWND)>(GetProcAddress(lib, reinterpret_cast<LPCSTR>(ULONG_PTR{1})));
    auto uninit = reinterpret_cast<int (*)()>(GetProcAddress(lib, reinterpret_cast<LPCSTR>(ULONG_PTR{2})));
    ASSERT_TRUE(init && uninit);
    EXPECT_EQ(init(nullptr), 1);
    EXPECT_EQ(libraryState().StreamTable, nullptr);
    EXPECT_EQ(uninit(), 1);
    FreeLibrary(lib);
}

}  // namespace
}  // namespace medialib::test
