// The save-related exports around the save context: the back-end table, a record filled from a source,
// the profile lists, the save type of a file name, the compressor tests and the stored text records.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "medialib/codec_lists.h"
#include "medialib/kinetra_save.h"
#include "medialib/ordinals.h"
#include "medialib/path_helpers.h"
#include "medialib/save/asf_writer_binding.h"
#include "medialib/save/mov_codecs.h"
#include "medialib/save/save_backend.h"
#include "platform/base/utf16.h"
#include "platform/win32/folders.h"

using namespace medialib;
using platform::base::equalsNoCase;
using platform::dshow::WAVEFORMATEX;

namespace medialib {

namespace {

// Picks the back end for a file type and answers a caller's questions before a save: which type a
// file name means, which settings suit a source, and which compressors or profiles exist. The
// back-end table is shared by the whole library and is read when a save starts. The profile calls
// take a kind number and pass it on to the compressor lists, the Windows Media writer or the fixed
// movie name tables. Lists that need loading are prepared by KtrInitProfile before they are
// counted or read by index.
constexpr int kFileTypes = 16;

// Back ends by file type; a type whose back end is not built has none, and its saves fail at start.
const SaveBackEnd* gBackEnds[kFileTypes] = {
    &kWavSaveBackEnd,  &kMp3SaveBackEnd,  &kWmaSaveBackEnd, nullptr,
    &kMpegSaveBackEnd, nullptr,           nullptr,          nullptr,
    &kAviSaveBackEnd,  &kMpegSaveBackEnd, &kAsfSaveBackEnd, &kMovSaveBackEnd,
    &kGifSaveBackEnd,  &kMpegSaveBackEnd, &kMp4SaveBackEnd, &kMp4EngineSaveBackEnd,
};

// One numbering serves all the profile calls, and callers pass these values in, so they cannot be
// renumbered freely.
constexpr int kKindAudioCompressor = 0;
constexpr int kKindVideoCompressor = 8;
constexpr int kKindMovSound = 3;
constexpr int kKindMovVideo = 11;
constexpr int kKindWma = 2;
constexpr int kKindWmv = 10;

// A name given to the profile and compressor tests: not null, not empty, at most 256 characters.
bool nameAcceptable(const WCHAR* name) {
    if (!name || !*name) return false;
    return platform::base::u16len(name, 257) <= 256;
}

// Gives an empty string when no extension can be had, which matches none of the names it is
// compared with.
std::u16string extensionOf(const WCHAR* path) {
    WCHAR ext[260]{};
    if (!GetPathExtension(path, ext, 260)) return {};
    return ext;
}

// Copies at most 79 characters and always ends the string, so `out` needs room for 80; longer
// names are cut.
void copyName(WCHAR* out, const WCHAR* in) {
    int n = 0;
    for (; n < 79 && in[n]; ++n) out[n] = in[n];
    out[n] = 0;
}

}  // namespace

// The range test comes first because the type is the caller's number and indexes the table
// directly.
const SaveBackEnd* SaveBackEndFor(int fileType) {
    return fileType >= 0 && fileType < kFileTypes ? gBackEnds[fileType] : nullptr;
}

// Affects saves started afterwards; a running one keeps the pointer it took at its start. Null can
// mean either an empty slot or a type out of range.
const SaveBackEnd* SetSaveBackEnd(int fileType, const SaveBackEnd* backEnd) {
    if (fileType < 0 || fileType >= kFileTypes) return nullptr;
    const SaveBackEnd* old = gBackEnds[fileType];
    gBackEnds[fileType] = backEnd;
    return old;
}

// The comparison ignores case, and an unknown extension leaves the record untouched. "clip.mov"
// sets type 11 and sub type 0, while "clip.avi" sets type 8 and keeps the sub type the caller
// chose.
int SetSaveTypeFromExtension(const WCHAR* path, tagSAVEASSTRUCT* record) {
    if (!path || !*path || !record) return 0;
    struct Row {
        std::u16string_view ext;
        WORD type;
        int subType;  // -1: left as it was
    };
    static constexpr Row kRows[] = {{u"WAV", 0, 0},   {u"MP3", 1, 0},   {u"WMA", 2, -1},
                                    {u"MPG", 9, -1},  {u"MPEG", 9, -1}, {u"AVI", 8, -1},
                                    {u"WMV", 10, -1}, {u"MOV", 11, 0},  {u"GIF", 12, 0}};
    const std::u16string ext = extensionOf(path);
    for (const Row& row : kRows) {
        if (!equalsNoCase(ext, row.ext)) continue;
        record->wFileType = row.type;
        if (row.subType >= 0) record->wSubType = static_cast<WORD>(row.subType);
        return 1;
    }
    return 0;
}

// Not the same set as the save types above: ASF counts as audio here but has no row there.
int IsAudioExtension(const WCHAR* path) {
    if (!path) return 0;
    const std::u16string ext = extensionOf(path);
    for (std::u16string_view e : {u"WAV", u"MP3", u"ASF", u"WMA"})
        if (equalsNoCase(ext, e)) return 1;
    return 0;
}

}  // namespace medialib

extern "C" {

// The caller must set wFileType first, as it decides the audio rules and whether size and frame
// rate are replaced. The sub type is kept except where types 2 and 10 fall back to a default
// format.
void KtrGetSaveFormat(tagSAVEASSTRUCT* r, tagSTREAM_INFO info, int useSourceAudio) {
    if (!r) return;
    r->dwAudioLength = info.dwAudioLengthMs;
    r->dwVideoLength = info.dwVideoLengthMs;
    r->dFrameRate = info.dFrameRate;
    r->wWidth = info.wWidth;
    r->wHeight = info.wHeight;
    r->wQuality = 100;
    copyName(r->szAudioCompressor, info.szAudioFormat);
    copyName(r->szVideoCompressor, info.szVideoFormat);
    WAVEFORMATEX source{};
    // Only the leading WAVEFORMATEX part of the source's format is taken; any extra format bytes
    // after it are not carried over.
    std::memcpy(&source, info.wfxAudio, sizeof source);
    const bool sourcePcm = source.wFormatTag == platform::dshow::WAVE_FORMAT_PCM;
    WAVEFORMATEX& f = r->wfxAudio;
    const WORD type = r->wFileType;
    // These types take the source's PCM whenever it has sound, whatever useSourceAudio says.
    // Otherwise they get 22,050 Hz mono 8-bit and sub type 0.
    if (type == 2 || type == 10) {
        if (info.dwAudioLengthMs && sourcePcm) {
            f = source;
        } else {
            f = WAVEFORMATEX{platform::dshow::WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
            r->wSubType = 0;
        }
    } else {
        if (useSourceAudio && sourcePcm) {
            f = source;
        } else {
            // Block align and byte rate are left out here because they are worked out below, after
            // the sample rate has its final value.
            f.wFormatTag = platform::dshow::WAVE_FORMAT_PCM;
            f.nChannels = 2;
            f.wBitsPerSample = 16;
            f.nSamplesPerSec = 44100;
        }
        if (type == 9 || type == 13 || type == 11) {
            // Sample rates are raised to the next of 32,000, 44,100 and 48,000: 22,050 becomes
            // 32,000 and 44,100 stays. The source's picture size and frame rate, copied above, are
            // then replaced by 352x288 at 25.
            f.wBitsPerSample = 16;
            if (f.nSamplesPerSec <= 32000)
                f.nSamplesPerSec = 32000;
            else if (f.nSamplesPerSec <= 44100)
                f.nSamplesPerSec = 44100;
            else if (f.nSamplesPerSec <= 48000)
                f.nSamplesPerSec = 48000;
            r->dFrameRate = 25.0;
            r->wWidth = 352;
            r->wHeight = 288;
        }
        // Recomputed last so the fields agree as CheckSaveRecord demands: 16-bit stereo at 44,100
        // Hz gives 4 and 176,400.
        f.nBlockAlign = static_cast<WORD>(f.wBitsPerSample * f.nChannels / 8);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        f.cbSize = 0;
    }
    // Clearing the two low bits rounds the width down to a multiple of 4, so 355 becomes 352 and
    // 352 stays.
    r->wWidth = static_cast<WORD>(r->wWidth & ~3);
}

// Kinds 8 and 0 list the installed video and audio compressors; kinds 2 and 10 are the Windows Media
// writer's profile lists.
int KtrInitProfile(int kind) {
    if (kind == kKindVideoCompressor) return BuildVideoCompressorList();
    if (kind == kKindAudioCompressor) return BuildAudioCompressorList();
    if (kind == kKindWma || kind == kKindWmv) return AsfWriterLoad();
    // The movie kinds use fixed name tables and need no loading, so they succeed at once; unknown
    // kinds give 0.
    return kind == kKindMovSound || kind == kKindMovVideo ? 1 : 0;
}

// Unloads the Windows Media writer only; the compressor lists are not touched.
int KtrFreeProfile() {
    return AsfWriterUnload();
}

// For the movie kinds the count is the table size, so valid indexes for KtrGetProfileName run from
// 0 to one less.
int KtrGetProfileCount(int kind) {
    if (kind == kKindVideoCompressor) return GetVideoCompressorCount();
    if (kind == kKindAudioCompressor) return GetAudioCompressorCount();
    if (kind == kKindMovSound) return static_cast<int>(kMovSoundNames.size());
    if (kind == kKindMovVideo) return static_cast<int>(kMovVideoNames.size());
    if (kind == kKindWma) return GetWmaProfileCount();
    if (kind == kKindWmv) return GetWmvProfileCount();
    return 0;
}

const WCHAR* KtrGetProfileName(int kind, int index) {
    if (kind == kKindWma) return GetWmaProfileName(index);
    if (kind == kKindWmv) return GetWmvProfileName(index);
    // Comes after the Windows Media kinds, which get the index unchecked, and before the cast to
    // size_t, which would turn a negative index into a huge one.
    if (index < 0) return nullptr;
    if (kind == kKindVideoCompressor) return GetVideoCompressorName(index);
    if (kind == kKindAudioCompressor) return GetAudioCompressorName(index);
    const auto i = static_cast<size_t>(index);
    if (kind == kKindMovSound) return i < kMovSoundNames.size() ? kMovSoundNames[i] : nullptr;
    if (kind == kKindMovVideo) return i < kMovVideoNames.size() ? kMovVideoNames[i] : nullptr;
    return nullptr;
}

int KtrIsProfileExist(unsigned long kind, const WCHAR* name) {
    if (!nameAcceptable(name)) return 0;
    if (kind == kKindWma) return WmaProfileExists(name);
    if (kind == kKindWmv) return WmvProfileExists(name);
    if (kind == kKindVideoCompressor) return FindVideoCompressorName(name);
    if (kind == kKindAudioCompressor) return FindAudioCompressorName(name);
    // Of the movie kinds only the video names can be looked up; the sound kind gives 0 for any
    // name.
    if (kind != kKindMovVideo) return 0;
    for (const WCHAR* n : kMovVideoNames)
        if (equalsNoCase(n, name)) return 1;
    return 0;
}

// Tests the record's settings by building the real AVI save graph and dropping it again; the
// answer is the graph builder's own.
int KtrTestAVICompressor(tagSAVEASSTRUCT* record) {
    if (!record) return 0;
    // The graph is built for a file of our own that is never written and is removed again.
    const std::string folder = platform::win32::privateTempFolder();
    if (folder.empty()) return 0;
    std::string path = folder + "/atestXXXXXX";
    // mkstemp fills in the X's and creates the file, which reserves a unique name. Only the name
    // is needed, so the descriptor is closed at once.
    const int fd = mkstemp(path.data());
    if (fd < 0) return 0;
    close(fd);
    // A copy, so the caller's record keeps its own file name.
    tagSAVEASSTRUCT r = *record;
    const std::u16string file = platform::base::toUtf16(path);
    // With its terminator the path may take 260 characters; a longer one is refused before the
    // copy, and the reserved file is removed on this way out too.
    if (file.size() > 259) {
        std::remove(path.c_str());
        return 0;
    }
    std::memcpy(r.szFileName, file.c_str(), (file.size() + 1) * sizeof(WCHAR));
    platform::dshow::IAMMultiMediaStream* stream = nullptr;
    const int built = BuildAviSaveGraph(&r, &stream);
    // Released whatever the builder answered, and before the file is removed, so the graph is let
    // go first.
    if (stream) stream->Release();
    std::remove(path.c_str());
    return built;
}

int KtrAVICompressorQualityExist(const WCHAR* name) {
    if (!nameAcceptable(name)) return 0;
    return CompressorHasQuality(name);
}

int KtrIsMovAudioCompressValid(int index, WAVEFORMATEX* format) {
    return MovAudioCodecUsable(index, format);
}

// Takes no save handle, so the text is not tied to a particular save. The size field must match
// exactly, which refuses a caller built with another record layout.
int KtrSaveWMAFileInfo(tagASF_TEXTINFO* info) {
    if (!info || info->dwSize != sizeof(tagASF_TEXTINFO)) return 0;
    return StoreAsfTextInfo(info);
}

int KtrGetWMAFileAttribute(const WCHAR* path, void* result) {
    return GetWmaFileAttribute(path, result);
}

int KtrQueryWMAAudioFormat(DWORD first, DWORD second) {
    return QueryWmaAudioFormat(first, second);
}

}  // extern "C"

KTR_ORDINAL(30, KtrInitProfile);
KTR_ORDINAL(31, KtrFreeProfile);
KTR_ORDINAL(32, KtrGetProfileCount);
KTR_ORDINAL(33, KtrGetProfileName);
KTR_ORDINAL(58, KtrGetWMAFileAttribute);
KTR_ORDINAL(59, KtrQueryWMAAudioFormat);
