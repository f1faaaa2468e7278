/*
 * Turns a save type and mode into the media library's save record, and converts the host's
 * save-parameter record to and from plain fields. FillSaveRecord takes its values from the table
 * row and, for type 12, lets the fields read by ReadSaveParam replace them. Reading and writing a
 * parameter record go through one private layout struct, so both sides agree on the offsets.
 * Nothing here keeps state between calls.
 */
#include "slideshow/model/export/save_types.h"

#include <cstddef>
#include <cstring>

namespace SLIDESHOW {

namespace {

// The save-parameter record's fields after its size, in the host's layout.
struct SaveParamLayout {
    DWORD dwSize;
    WORD wWidth;
    WORD wHeight;
    double dFrameRate;
    WORD wQuality;
    DWORD dwWindowsMedia;
    platform::dshow::WAVEFORMATEX wfx;
};
// The memcpy calls depend on these offsets. wQuality ends at byte 18, so two padding bytes put
// dwWindowsMedia at 20. The size check keeps both copies inside the host's record.
static_assert(offsetof(SaveParamLayout, dFrameRate) == 8);
static_assert(offsetof(SaveParamLayout, dwWindowsMedia) == 20);
static_assert(offsetof(SaveParamLayout, wfx) == 24);
static_assert(sizeof(SaveParamLayout) <= sizeof(tag_SlideShowSaveParam));

constexpr DWORD kDefaultWindowsMedia = 96;
constexpr DWORD kSecondWindowsMediaWord = 9;

}  // namespace

const SaveTypeRow* FindSaveType(int type) {
    for (const auto& row : kSaveTypes)
        if (row.type == type) return &row;
    return nullptr;
}

bool ReadSaveParam(const tag_SlideShowSaveParam& param, SaveParamValues* out) {
    if (param.dwSize == 0) return false;
    SaveParamLayout l{};
    std::memcpy(&l, &param, sizeof l);
    *out = {l.wWidth, l.wHeight, l.dFrameRate, l.wQuality, l.dwWindowsMedia, l.wfx.nSamplesPerSec};
    return true;
}

tag_SlideShowSaveParam MakeSaveParam(const SaveParamValues& v) {
    SaveParamLayout l{};
    // The size is that of the whole record, not of the layout; being nonzero, it lets
    // ReadSaveParam accept the result.
    l.dwSize = sizeof(tag_SlideShowSaveParam);
    l.wWidth = v.width;
    l.wHeight = v.height;
    l.dFrameRate = v.fps;
    l.wQuality = v.quality;
    l.dwWindowsMedia = v.windowsMedia;
    l.wfx.nSamplesPerSec = v.sampleRate;
    tag_SlideShowSaveParam p{};
    std::memcpy(&p, &l, sizeof l);
    return p;
}

bool FillSaveRecord(int type, int mode, const tag_SlideShowSaveParam* param, tagSAVEASSTRUCT* r) {
    const SaveTypeRow* row = FindSaveType(type);
    if (!row) return false;
    const bool pal = mode == 1;
    r->wFileType = row->fileType;
    r->wSubType = pal ? row->subTypePal : row->subTypeNtsc;
    r->wWidth = row->width;
    r->wHeight = pal ? row->heightPal : row->heightNtsc;
    r->dFrameRate = pal ? row->fpsPal : row->fpsNtsc;
    DWORD rate = row->sampleRate;
    if (type == 12) {
        SaveParamValues v;
        r->dwParam1 = kDefaultWindowsMedia;
        // The parameters replace the row's values all together or not at all, zero fields
        // included. Without them wQuality keeps what the caller had set.
        if (param && ReadSaveParam(*param, &v)) {
            r->wWidth = v.width;
            r->wHeight = v.height;
            r->dFrameRate = v.fps;
            r->wQuality = v.quality;
            r->dwParam1 = v.windowsMedia;
            rate = v.sampleRate;
        }
        r->dwParam2 = kSecondWindowsMediaWord;
    }
    auto& w = r->wfxAudio;
    w.wFormatTag = 1;
    w.nChannels = row->channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = 16;
    // Two bytes per 16-bit sample: stereo at 44100 gives a block of 4 and 176400 bytes per second.
    w.nBlockAlign = static_cast<WORD>(row->channels * 2);
    w.nAvgBytesPerSec = w.nBlockAlign * rate;
    w.cbSize = 0;
    return true;
}

const SaveCalls& KinetraSaveCalls() {
    // The entries are matched to the members of SaveCalls by position, so both orders must change
    // together.
    static constexpr SaveCalls calls{
        KtrSaveStart,         KtrSaveUpdateVideo,   KtrSaveUpdateAudio, KtrSaveGetRequirement,
        KtrGetVideoSavedTime, KtrGetAudioSavedTime, KtrSaveEnd,         KtrGetSaveFileSize};
    return calls;
}

}  // namespace SLIDESHOW
