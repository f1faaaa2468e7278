// The source factories: media type by name, the matching source opened, fallbacks in a fixed order.
#include "medialib/source_factory.h"

#include <cstring>
#include <string>

#include "medialib/codec_sniff.h"
#include "medialib/dshow_audio_source.h"
#include "medialib/dshow_video_source.h"
#include "medialib/factory_calls.h"
#include "medialib/kinetra.h"
#include "medialib/library_state.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "medialib/mp4_engine_binding.h"
#include "medialib/ordinals.h"
#include "medialib/path_helpers.h"
#include "medialib/platform_caps.h"
#include "medialib/trace.h"
#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/win32/module.h"

namespace dshow = platform::dshow;
using namespace medialib;

namespace medialib {

// The table is built on the first call and handed out by reference, so replacing an entry changes
// which back end the factories use from then on.
SourceCreators& sourceCreators() {
    static SourceCreators creators;
    return creators;
}

namespace {

size_t pathLength(const WCHAR* p) {
    size_t n = 0;
    while (p[n]) ++n;
    return n;
}

// A maker library from the media library's own folder only (never along a search path).
HMODULE loadFromLibraryFolder(const char16_t* name) {
    // Without the library's own module there is no folder to look in (a null module names the program).
    const HMODULE library = libraryState().ModuleInstance;
    WCHAR self[260]{};
    if (!library || !platform::win32::GetModuleFileNameW(library, self, 260)) return nullptr;
    WCHAR drive[260]{}, folder[260]{};
    // A path without a drive part is refused, as the folder comparison below is built from drive
    // and folder.
    if (!SplitPath(self, drive, folder, nullptr, nullptr) || !drive[0]) return nullptr;
    std::u16string path = std::u16string(drive) + folder + name;
    if (path.size() >= 260) return nullptr;
    // The altered search path makes the loader resolve the library's own dependencies from that
    // library's folder rather than from the program's.
    HMODULE m = platform::win32::LoadLibraryExW(path.c_str(), nullptr,
                                                platform::win32::LOAD_WITH_ALTERED_SEARCH_PATH);
    // The loader falls back to its search folders for a name it cannot find at the path: only the
    // library that sits beside us is taken.
    WCHAR loaded[260]{}, loadedDrive[260]{}, loadedFolder[260]{};
    if (m && (!platform::win32::GetModuleFileNameW(m, loaded, 260) ||
              !SplitPath(loaded, loadedDrive, loadedFolder, nullptr, nullptr) ||
              !platform::base::equalsNoCase(std::u16string(loadedDrive) + loadedFolder,
                                            std::u16string(drive) + folder))) {
        // Gives back the reference just taken; without it the rejected module would stay loaded.
        platform::win32::FreeLibrary(m);
        return nullptr;
    }
    return m;
}

// The only dependable test is to create the filter and drop it again. A failure of any kind,
// including COM not being initialised on this thread, counts as no splitter.
bool hasMp4Splitter() {
    dshow::IBaseFilter* f = nullptr;
    if (FAILED(platform::com::CoCreateInstance(dshow::CLSID_MP4Splitter, nullptr,
                                               platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IBaseFilter,
                                               reinterpret_cast<void**>(&f))))
        return false;
    f->Release();
    return true;
}

// A back end without a creator looks the same to callers as a creator that failed: both give null,
// which openOrDrop turns into error 4.
CStreamSource* make(SourceCreator create, const WCHAR* path) {
    return create ? create(path) : nullptr;
}

// Open(2), Seek(0), a first frame, stopped again; with one retry at the other surface depth.
int testDecode(CStreamSource* source) {
    source->Seek(0);
    int r = source->UpdateFrame(0);
    source->SetState(1);
    // Only 1 passes the first try; any other result, a failure or not, leads to the retry. The
    // second try hands its result back as it is, and callers reject only 0.
    if (r == 1) return 1;
    // The source may also be the MP4 engine's, which is no CDShowVideoSource; it is then reopened
    // without a change of depth. The depth is set before Close and Open so that the reopened
    // source starts with it.
    if (auto* v = dynamic_cast<CDShowVideoSource*>(source)) v->nSurfaceBits = v->nSurfaceBits == 24 ? 32 : 24;
    source->Close();
    // The source is left closed here and not deleted: ownership stays with the caller, which
    // deletes it on 0.
    if (!source->Open(kOpenVideoFrames, nullptr)) return 0;
    source->Seek(0);
    r = source->UpdateFrame(0);
    source->SetState(1);
    return r;
}

// Takes ownership of `source`: it comes back open with its type set, or is deleted and null
// returned. Both failures leave error 4, so callers can pass the result straight on.
CStreamSource* openOrDrop(CStreamSource* source, int type) {
    if (!source) {
        setLastError(4);
        return nullptr;
    }
    if (!source->Open(kOpenVideoFrames, nullptr)) {
        delete source;
        setLastError(4);
        TraceMessage("Export 2");
        return nullptr;
    }
    source->nMediaType = type;
    return source;
}

// Records the QuickTime type whatever type was detected, because Motion-JPEG files of other types
// are sent here too.
CStreamSource* quickTimePath(const WCHAR* path) {
    CStreamSource* s = openOrDrop(make(sourceCreators().quickTime, path), kMediaQuickTime);
    return s;
}

// Opens sound either through QuickTime or through the DirectShow audio source. The choice is made
// once: a file that QuickTime fails to open is not tried with DirectShow afterwards.
CStreamSource* audioPath(const WCHAR* path, int type) {
    LibraryState& lib = libraryState();
    int major = 0, minor = 0;
    // QuickTime is chosen only for WAV and MPEG audio, only while AvoidQtAudio is 0, and only from
    // major version 6 on.
    if (lib.AvoidQtAudio == 0 && (type == kMediaWav || type == kMediaMpegAudio) &&
        GetQuickTimeVersion(&major, &minor) && major >= 6) {
        CStreamSource* s = make(sourceCreators().quickTime, path);
        if (s && !s->Open(kOpenVideoFrames, nullptr)) {
            delete s;
            s = nullptr;
        }
        if (!s) setLastError(4);
        // Set whether or not the open succeeded: it records the path taken, not the outcome.
        lib.QtAudioFlag = 1;
        return s;
    }
    auto* s = new (std::nothrow) CDShowAudioSource(path);
    if (!s) {
        setLastError(4);
        return nullptr;
    }
    // Set before Open, unlike in openOrDrop, so the type is already in place while the source
    // opens.
    s->nMediaType = type;
    CStreamSource* result = s;
    if (!s->Open(kOpenPlayback, nullptr)) {
        delete s;
        result = nullptr;
        setLastError(4);
    }
    TraceMessage("Export 2");
    return result;
}

// After the video path gave up on a file: Motion-JPEG files go to QuickTime, the rest fail.
CStreamSource* afterFailedDecode(const WCHAR* path, int type) {
    // MPEG files are turned away before the marker search, so they never reach QuickTime from
    // here.
    if (type == kMediaMpeg) return nullptr;
    if (HasMjpgOrDmb1Marker(path)) return quickTimePath(path);
    return nullptr;
}

// Tries a file in stages: open for frames and decode one; if the open leaves error 12, open for
// audio data instead; otherwise fall back by type. Each failed stage deletes the source before the
// next back end opens the same file. Returns an open source that the caller owns, or null.
CStreamSource* videoPath(const WCHAR* path, int type) {
    TraceMessage("Source file is a common type");
    auto* s = new (std::nothrow) CDShowVideoSource(path);
    if (!s) {
        setLastError(4);
        return nullptr;
    }
    TraceMessage("Create stream successfully!");
    if (s->Open(kOpenVideoFrames, nullptr)) {
        TraceMessage("Export 1");
        // An open that succeeds does not prove that a picture can be decoded, so a first frame is
        // required before the source is handed out.
        if (testDecode(s) == 0) {
            delete s;
            setLastError(4);
            return afterFailedDecode(path, type);
        }
    } else if (libraryState().LastError == 12 && s->Open(kOpenAudioData, nullptr)) {
        s->Seek(0);
        int r = s->UpdateFrame(0);
        s->SetState(1);
        // The audio open must also deliver one update, and here only 1 counts as success; there is
        // no second try.
        if (r != 1) {
            delete s;
            setLastError(4);
            return afterFailedDecode(path, type);
        }
    } else {
        delete s;
        // Read before anything here sets an error of its own. For MPEG, error 4 ends the attempt
        // with null, while any other code lets the file be tried as sound only.
        if (libraryState().LastError == 4 && type == kMediaMpeg) {
            TraceMessage("MPEG file not supported by Lumora MPEG Engine!");
            return nullptr;
        }
        if (type == kMediaMpeg) return audioPath(path, kMediaMpegFileAudio);
        if (type == kMediaWmv) {
            // The marker search comes first: a marked file goes to QuickTime with its picture, and
            // only an unmarked one is reduced to its sound as WMA.
            if (HasMjpgOrDmb1Marker(path)) return quickTimePath(path);
            return audioPath(path, kMediaWma);
        }
        return afterFailedDecode(path, type);
    }
    s->nMediaType = type;
    TraceMessage("Export 2");
    return s;
}

}  // namespace

// A pure test: the library is loaded and freed again on each call, and nothing is cached.
int HasWindowsMediaReader() {
    HMODULE m = loadFromLibraryFolder(u"Velbrix2.dll");
    if (!m) return 0;
    platform::win32::FreeLibrary(m);
    return 1;
}

// The runtime can be installed without this entry point, so finding the library is not enough; the
// export itself is looked up.
int HasWmSyncReader() {
    HMODULE m = platform::win32::LoadLibraryExW(u"WMVCore.dll", nullptr,
                                                platform::win32::LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m) return 0;
    bool has = platform::win32::GetProcAddress(m, "WMCreateSyncReader") != nullptr;
    platform::win32::FreeLibrary(m);
    return has ? 1 : 0;
}

// Asks the engine for the file's type, gets the decoder for that type and tries to open the file
// with it. Nothing stays open afterwards. An engine that cannot be loaded gives 0, the same as a
// file it does not take.
int IsMp4EngineFile(LPCWSTR path) {
    if (!path || !*path || pathLength(path) > 260 || !LoadMp4Engine()) return 0;
    const Mp4EngineBinding& e = mp4Engine();
    auto create = e.get<MediaFileMgrCreateFn>(kMgrCreate);
    auto destroy = e.get<MediaFileMgrDestroyFn>(kMgrDestroy);
    auto type = e.get<MediaFileMgrTypeFn>(kMgrGetType);
    auto decoderOf = e.get<MediaFileMgrGetCoderFn>(kMgrGetFDecoder);
    auto release = e.get<MediaFileMgrReleaseFn>(kMgrReleaseFDecoder);
    auto open = e.get<Mp4PathFn>(kDecOpenFile);
    auto close = e.get<Mp4CloseFn>(kDecCloseFile);
    // All entry points are checked before the manager is created, so an incomplete engine leaves
    // nothing to undo.
    if (!create || !destroy || !type || !decoderOf || !release || !open || !close) return 0;
    Mp4Handle manager = nullptr;
    if (create(&manager) != 0 || !manager) return 0;
    Mp4Handle decoder = decoderOf(manager, type(manager, path));
    if (!decoder) {
        destroy(manager);
        return 0;
    }
    const int opened = open(decoder, path);
    // Closed only after a successful open, where 0 means success. Then the decoder goes back to
    // its manager before the manager is destroyed.
    if (opened == 0) close(decoder);
    release(manager, decoder);
    destroy(manager);
    return opened == 0 ? 1 : 0;
}

// The finding is left in LeadingSilenceMs, not returned. The result is 0 only when the source
// cannot be allocated; files that are not MP3, or do not open, return 1 with the count untouched.
int ProbeLeadingSilence(LPCWSTR path, LPCWSTR extension) {
    if (!extension || !platform::base::equalsNoCase(extension, u"MP3") || !IsMpegAudioFile(path)) return 1;
    auto* s = new (std::nothrow) CDShowAudioSource(path);
    if (!s) return 0;
    if (!s->Open(kOpenPlayback, nullptr)) {
        delete s;
        return 1;
    }
    LibraryState& lib = libraryState();
    for (;;) {
        // Three seconds of silence ends the search, and the count goes back to 0, so a file that
        // is silent that long is treated as having no lead-in to skip.
        if (lib.LeadingSilenceMs >= 3000) {
            lib.LeadingSilenceMs = 0;
            break;
        }
        BYTE* data = nullptr;
        DWORD size = 0;
        // Milliseconds to 100-ns units; each read covers 500000 units, or 50 ms. With sound first
        // found in the window from 150 to 200 ms, three windows have been counted and
        // LeadingSilenceMs stays at 150.
        LONGLONG t = static_cast<LONGLONG>(lib.LeadingSilenceMs) * 10000;
        if (!s->ReadAudio(t, t + 500000, &data, &size)) break;
        // At most the first 5000 bytes of a window are examined, and only bytes of exactly 0 count
        // as silence. An empty read counts as silent too, so the loop still moves forward.
        DWORD n = size < 5000 ? size : 5000;
        bool silent = true;
        for (DWORD i = 0; i < n && silent; ++i) silent = data[i] == 0;
        // ReadAudio hands over an array that belongs to the caller, so it is freed in each round
        // before the loop can end.
        delete[] data;
        if (!silent) break;
        lib.LeadingSilenceMs += 50;
    }
    delete s;
    return 1;
}

}  // namespace medialib

int KtrIsMP4ASF(const WCHAR* file) {
    return IsMp4EngineFile(file);
}
KTR_ORDINAL(43, KtrIsMP4ASF);

// Picks the back end from the detected type and returns an open source owned by the caller, or
// null. Paths over 256 characters are refused before the file is looked at.
CStreamSource* KtrCreateObject(const WCHAR* file) {
    if (!file || !*file || pathLength(file) > 256) return nullptr;
    int type = DetectMediaType(file);
    if (type == kMediaUnknown) return nullptr;
    // Without the splitter filter the DirectShow path has nothing to take an MP4 apart with, so
    // the file is handled as a QuickTime movie.
    if (type == kMediaMp4 && !hasMp4Splitter()) type = kMediaQuickTime;
    // These two extensions do not settle the content, so the file must prove to be an MPEG system
    // stream.
    if ((HasExtension(file, "DAT") || HasExtension(file, "VOB")) && !IsMpegSystemStream(file, 0))
        return nullptr;
    switch (type) {
        case kMediaWmv:
            // Once the reader library is found the decision is final: a file it fails to open is
            // not passed on to videoPath.
            if (HasWindowsMediaReader() && sourceCreators().windowsMedia) {
                CStreamSource* s = openOrDrop(make(sourceCreators().windowsMedia, file), type);
                return s;
            }
            return videoPath(file, type);
        case kMediaAvi:
        case kMediaMpeg:
        case kMediaMp4:
            return videoPath(file, type);
        case kMediaGif:
            return openOrDrop(make(sourceCreators().gif, file), type);
        case kMediaQuickTime:
            return quickTimePath(file);
        case kMediaWav:
        case kMediaMpegAudio:
        case kMediaWma:
            return audioPath(file, type);
        default:
            return nullptr;
    }
}

namespace medialib {

// A second factory with its own order: it can use the MP4 engine's source, never tries the Windows
// Media reader, and sends sound straight to DirectShow without considering QuickTime.
CStreamSource* CreateSourceForStream3(LPCWSTR path) {
    if (!path || !*path) return nullptr;
    int type = DetectMediaType(path);
    if (type == kMediaUnknown) return nullptr;
    if (type == kMediaMp4 && !hasMp4Splitter()) type = kMediaQuickTime;
    if ((HasExtension(path, "DAT") || HasExtension(path, "VOB")) && !IsMpegSystemStream(path, 0))
        return nullptr;
    if (type == kMediaGif) return openOrDrop(make(sourceCreators().gif, path), type);
    if (type == kMediaQuickTime) return openOrDrop(make(sourceCreators().quickTime, path), kMediaQuickTime);
    // Rests on the numeric order of the media types: unknown, GIF and QuickTime have been dealt
    // with above, and whatever remains at or below this value is opened as sound. A new type must
    // be numbered with this test in mind.
    if (type <= kMediaMpegFileAudio) {
        auto* a = new (std::nothrow) CDShowAudioSource(path);
        if (!a) return nullptr;
        a->nMediaType = type;
        if (!a->Open(kOpenPlayback, nullptr)) {
            delete a;
            setLastError(4);
            return nullptr;
        }
        return a;
    }
    // The engine is used only when it has really opened the file and a creator is set; otherwise
    // the DirectShow video source takes it.
    bool engine = IsMp4EngineFile(path) && sourceCreators().mp4;
    CStreamSource* s = engine ? make(sourceCreators().mp4, path) : new (std::nothrow) CDShowVideoSource(path);
    if (!s) return nullptr;
    if (s->Open(kOpenVideoFrames, nullptr)) {
        if (testDecode(s) != 0) {
            s->nMediaType = type;
            return s;
        }
        delete s;
        setLastError(4);
        if (HasMjpgOrDmb1Marker(path))
            return openOrDrop(make(sourceCreators().quickTime, path), kMediaQuickTime);
        return nullptr;
    }
    // The video open failed. WMV and MPEG are renamed to their audio types for the last attempt
    // below, while other types record error 4. The marker search still comes before the sound-only
    // attempt.
    delete s;
    if (type == kMediaWmv)
        type = kMediaWma;
    else if (type == kMediaMpeg)
        type = kMediaMpegFileAudio;
    else
        setLastError(4);
    if (HasMjpgOrDmb1Marker(path)) return openOrDrop(make(sourceCreators().quickTime, path), kMediaQuickTime);
    if (type == kMediaWma || type == kMediaMpegFileAudio) {
        auto* a = new (std::nothrow) CDShowAudioSource(path);
        if (!a) return nullptr;
        a->nMediaType = type;
        if (!a->Open(kOpenPlayback, nullptr)) {
            delete a;
            setLastError(4);
            return nullptr;
        }
        return a;
    }
    return nullptr;
}

HMODULE LoadFromLibraryFolder(const char16_t* name) {
    return loadFromLibraryFolder(name);
}

}  // namespace medialib
