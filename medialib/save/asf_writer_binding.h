// AsfWriterBinding: the library-wide binding of Plimsor, the Windows Media writer, with its profile
// queries, the text-attribute store of the next save, the writer path and the file-attribute and
// audio-format queries.
#pragma once

#include "medialib/asfwriter/asf_writer.h"

namespace medialib {

struct AsfWriterBinding {
    HMODULE module = nullptr;
    AsfInitFn pAsfInit = nullptr;
    AsfEndFn pAsfEnd = nullptr;
    SaveAsfStart2Fn pSaveAsfStart2 = nullptr;
    SaveAsfStart3Fn pSaveAsfStart3 = nullptr;
    SaveAsfEnd2Fn pSaveAsfEnd2 = nullptr;
    SaveAsfUpdateVideo2Fn pSaveAsfUpdateVideo2 = nullptr;
    SaveAsfUpdateAudio2Fn pSaveAsfUpdateAudio2 = nullptr;
    AsfGetProfileCountFn pAsfGetProfileCountForWMV = nullptr;
    AsfGetProfileNameFn pAsfGetProfileNameForWMV = nullptr;
    AsfGetProfileCountFn pAsfGetProfileCountForWMA = nullptr;
    AsfGetProfileNameFn pAsfGetProfileNameForWMA = nullptr;
    AsfVideoFast2Fn pAsfVideoFast2 = nullptr;
    AsfGetAttributeFromFileFn pAsfGetAttributeFromFile = nullptr;
    AsfQuerySupportAudioFormatFn pAsfQuerySupportAudioFormat = nullptr;
};

const AsfWriterBinding& asfWriterBinding();
// 1 when bound (already, or AsfInit's answer after loading all 14 entry points); 0 when the library
// or an entry point is missing. Loading clears the text-attribute store.
int AsfWriterLoad();
// Calls AsfEnd, frees the library and forgets the entry points; the writer path stays. 1.
int AsfWriterUnload();

// The profile lists (binding first): counts -1 and names null when the writer cannot be bound.
int GetWmvProfileCount();
int GetWmaProfileCount();
const WCHAR* GetWmvProfileName(int index);
const WCHAR* GetWmaProfileName(int index);
// 1 when a profile of that name (any case) is in the list.
int WmvProfileExists(const WCHAR* name);
int WmaProfileExists(const WCHAR* name);

// The text attributes handed to every save that starts through SaveAsfStart3.
tagASF_TEXTINFO& AsfTextStore();
// Replaces the store: 1, 0 for null.
int StoreAsfTextInfo(const tagASF_TEXTINFO* info);

// The writer's path for the next load: an absolute path of an existing regular file of at most 256
// characters (1), else 0 and the earlier path stays.
int SetAsfWriterPath(const WCHAR* path);
const WCHAR* AsfWriterPath();
// Empties the writer path (the library keeps it for the process; for tests).
void ForgetAsfWriterPath();

// The writer's answer, 1 while it is not bound (no load).
int QueryWmaAudioFormat(DWORD samplesPerSec, DWORD channels);
// The writer's header read for a path ending in .asf or .wma (any case); 0 for another path, a null
// result or while the writer is not bound (no load).
int GetWmaFileAttribute(const WCHAR* path, void* result);

}  // namespace medialib
