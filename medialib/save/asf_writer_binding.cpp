// AsfWriterBinding: Plimsor by absolute path only (the library's folder, or the path a caller set), its
// 14 entry points by name, and the small queries that go through it.
#include "medialib/save/asf_writer_binding.h"

#include <cstring>
#include <string>

#include "medialib/path_helpers.h"
#include "medialib/source_factory.h"
#include "platform/base/utf16.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"

namespace w32 = platform::win32;

namespace medialib {

namespace {

// One size for every path buffer in this unit. With the limit of 256 characters below it, an
// accepted path fits together with its closing zero.
constexpr size_t kPathChars = 260;
constexpr size_t kLongestPath = 256;

// Single shared binding: AsfWriterLoad fills it, AsfWriterUnload resets it, and the queries below
// read it without a lock of their own.
AsfWriterBinding gBinding;
tagASF_TEXTINFO gTextStore{};
WCHAR gWriterPath[kPathChars] = {};

// Stores null in the slot when the export is missing, so the slot never keeps an earlier address.
// The module must already be in gBinding.
template <class F>
bool find(F& out, const char* name) {
    out = reinterpret_cast<F>(w32::GetProcAddress(gBinding.module, name));
    return out != nullptr;
}

bool absolute(const WCHAR* p) {
    // Setting bit 0x20 folds the case: 'C' (0x43) becomes 'c' (0x63). "C:\x" and "\\server\x"
    // pass, while "C:x", "\x" and forward slashes do not.
    const bool drive = ((p[0] | 0x20) >= u'a' && (p[0] | 0x20) <= u'z') && p[1] == u':' && p[2] == u'\\';
    return drive || (p[0] == u'\\' && p[1] == u'\\');
}

// Drive, folder and name without the extension, in upper case.
std::u16string stem(const WCHAR* path) {
    WCHAR drive[kPathChars]{}, folder[kPathChars]{}, name[kPathChars]{};
    if (!SplitPath(path, drive, folder, name, nullptr)) return {};
    std::u16string s = std::u16string(drive) + folder + name;
    // Only a to z are raised, so accented letters that differ in case count as different.
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

// The module at exactly that path: the loader's fall-back to its search folders is not taken.
HMODULE loadAt(const WCHAR* path) {
    // With this flag and an absolute path, Windows looks for the library's own dependencies
    // beginning in that library's folder.
    HMODULE m = w32::LoadLibraryExW(path, nullptr, w32::LOAD_WITH_ALTERED_SEARCH_PATH);
    WCHAR loaded[kPathChars]{};
    // The loader may answer with a module from elsewhere, so the path it really loaded is compared
    // with the one asked for. Extensions are left out of the comparison; the reference is given
    // back on a mismatch.
    if (m && (!w32::GetModuleFileNameW(m, loaded, kPathChars) || stem(loaded) != stem(path))) {
        w32::FreeLibrary(m);
        return nullptr;
    }
    return m;
}

bool pathAcceptable(const WCHAR* path) {
    // Counting stops at 257, so an unterminated or huge string is not walked to its end: 256
    // characters pass, 257 do not.
    return path && *path && platform::base::u16len(path, kLongestPath + 1) <= kLongestPath;
}

// Shared search for both lists; the member pointers pick the WMV or WMA pair of entry points. It
// binds the writer first, passes over null names and stops at the first match.
template <class Count, class Name>
int profileExists(const WCHAR* name, Count count, Name nameAt) {
    if (!AsfWriterLoad() || !(gBinding.*count) || !(gBinding.*nameAt)) return 0;
    if ((gBinding.*count)() <= 0) return 0;
    for (int i = 0; i < (gBinding.*count)(); ++i) {
        const WCHAR* n = (gBinding.*nameAt)(i);
        if (n && platform::base::equalsNoCase(n, name)) return 1;
    }
    return 0;
}

}  // namespace

// Does not load anything. The reference stays good across loads, but the pointers behind it
// change, so read them again after a load or unload.
const AsfWriterBinding& asfWriterBinding() {
    return gBinding;
}

int AsfWriterUnload() {
    // AsfEnd lives in the module, so it has to run before FreeLibrary. With nothing bound both
    // steps are skipped.
    if (gBinding.pAsfEnd) gBinding.pAsfEnd();
    if (gBinding.module) w32::FreeLibrary(gBinding.module);
    gBinding = AsfWriterBinding{};
    return 1;
}

int AsfWriterLoad() {
    // Once bound, a path set later has no effect until AsfWriterUnload has run.
    if (gBinding.module) return 1;
    AsfWriterUnload();
    gBinding.module = gWriterPath[0] ? loadAt(gWriterPath) : LoadFromLibraryFolder(u"Plimsor.dll");
    if (!gBinding.module) return 0;
    // Text attributes stored before the first load are lost here, so bind first and store
    // afterwards.
    gTextStore = tagASF_TEXTINFO{};
    AsfWriterBinding& b = gBinding;
    // The single & runs all the lookups even after one has failed, where && would stop at the
    // first.
    const bool all = find(b.pAsfInit, "AsfInit") & find(b.pAsfEnd, "AsfEnd") &
                     find(b.pSaveAsfStart2, "SaveAsfStart2") & find(b.pSaveAsfStart3, "SaveAsfStart3") &
                     find(b.pSaveAsfEnd2, "SaveAsfEnd2") &
                     find(b.pSaveAsfUpdateVideo2, "SaveAsfUpdateVideo2") &
                     find(b.pSaveAsfUpdateAudio2, "SaveAsfUpdateAudio2") &
                     find(b.pAsfGetProfileCountForWMV, "AsfGetProfileCountForWMV") &
                     find(b.pAsfGetProfileNameForWMV, "AsfGetProfileNameForWMV") &
                     find(b.pAsfGetProfileCountForWMA, "AsfGetProfileCountForWMA") &
                     find(b.pAsfGetProfileNameForWMA, "AsfGetProfileNameForWMA") &
                     find(b.pAsfVideoFast2, "AsfVideoFast2") &
                     find(b.pAsfGetAttributeFromFile, "AsfGetAttributeFromFile") &
                     find(b.pAsfQuerySupportAudioFormat, "AsfQuerySupportAudioFormat");
    if (all) return b.pAsfInit();
    // A library without every entry point is not initialised, so it is not ended either.
    b.pAsfEnd = nullptr;
    AsfWriterUnload();
    return 0;
}

int GetWmvProfileCount() {
    if (!AsfWriterLoad() || !gBinding.pAsfGetProfileCountForWMV) return -1;
    return gBinding.pAsfGetProfileCountForWMV();
}

int GetWmaProfileCount() {
    if (!AsfWriterLoad() || !gBinding.pAsfGetProfileCountForWMA) return -1;
    return gBinding.pAsfGetProfileCountForWMA();
}

const WCHAR* GetWmvProfileName(int index) {
    if (!AsfWriterLoad() || !gBinding.pAsfGetProfileNameForWMV) return nullptr;
    // The index goes to the writer unchecked; GetWmvProfileCount gives the range.
    return gBinding.pAsfGetProfileNameForWMV(index);
}

const WCHAR* GetWmaProfileName(int index) {
    if (!AsfWriterLoad() || !gBinding.pAsfGetProfileNameForWMA) return nullptr;
    return gBinding.pAsfGetProfileNameForWMA(index);
}

int WmvProfileExists(const WCHAR* name) {
    if (!pathAcceptable(name)) return 0;
    return profileExists(name, &AsfWriterBinding::pAsfGetProfileCountForWMV,
                         &AsfWriterBinding::pAsfGetProfileNameForWMV);
}

int WmaProfileExists(const WCHAR* name) {
    if (!pathAcceptable(name)) return 0;
    return profileExists(name, &AsfWriterBinding::pAsfGetProfileCountForWMA,
                         &AsfWriterBinding::pAsfGetProfileNameForWMA);
}

tagASF_TEXTINFO& AsfTextStore() {
    return gTextStore;
}

int StoreAsfTextInfo(const tagASF_TEXTINFO* info) {
    if (!info) return 0;
    // The whole struct is replaced, so fields the caller left empty clear earlier values.
    gTextStore = *info;
    return 1;
}

int SetAsfWriterPath(const WCHAR* path) {
    // Only an absolute path of an existing regular file: a bare name would be looked for along the
    // loader's search folders.
    if (!pathAcceptable(path) || !absolute(path)) return 0;
    struct w32::_stat st {};
    // Tests run from cheap to costly, and all of them come before the stored path is touched.
    if (w32::_wstat(path, &st) != 0 || !(st.st_mode & w32::_S_IFREG) || !CanOpenForRead(path)) return 0;
    // Clearing the whole buffer first supplies the closing zero and leaves no tail of a longer
    // earlier path.
    std::memset(gWriterPath, 0, sizeof gWriterPath);
    std::memcpy(gWriterPath, path, platform::base::u16len(path, kLongestPath) * sizeof(WCHAR));
    return 1;
}

const WCHAR* AsfWriterPath() {
    return gWriterPath;
}

// The next load goes back to the library folder; a writer that is already bound stays bound.
void ForgetAsfWriterPath() {
    std::memset(gWriterPath, 0, sizeof gWriterPath);
}

int QueryWmaAudioFormat(DWORD samplesPerSec, DWORD channels) {
    if (!gBinding.pAsfQuerySupportAudioFormat) return 1;
    return gBinding.pAsfQuerySupportAudioFormat(samplesPerSec, channels);
}

int GetWmaFileAttribute(const WCHAR* path, void* result) {
    if (!pathAcceptable(path) || !result || !gBinding.pAsfGetAttributeFromFile) return 0;
    WCHAR ext[kPathChars]{};
    if (!GetPathExtension(path, ext, kPathChars)) return 0;
    // The extension is compared without its dot. The result buffer is passed on untyped, so its
    // size and layout are a matter between caller and writer.
    if (!platform::base::equalsNoCase(ext, u"ASF") && !platform::base::equalsNoCase(ext, u"WMA")) return 0;
    return gBinding.pAsfGetAttributeFromFile(path, result);
}

}  // namespace medialib
