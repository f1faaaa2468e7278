// CSaveThread: writes a player's slide show as a movie through a table of save calls, asking the writer
// which stream it needs next, cutting the movie into parts on FAT volumes, and reporting progress.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "slideshow/model/export/export_options.h"
#include "slideshow/model/export/save_types.h"
#include "slideshow/model/thread.h"

namespace SLIDESHOW {

class CSlideShow;
class CClipThread;

// One sound block to mix: 16-bit samples, their byte count and the source's volume (0..100).
struct MixInput {
    const int16_t* data = nullptr;
    uint32_t bytes = 0;
    int volume = 100;
};

class CSaveThread : public THREAD::CThread {
  public:
    static constexpr uint64_t kMinFreeForParts = 20971520;
    static constexpr size_t kMaxPathLength = 259;

    CSaveThread(CSlideShow* player, int saveType, int saveMode, const char16_t* path,
                const tag_SlideShowSaveParam* param, const ExportOptions& options = {});
    ~CSaveThread() override;

    void Run() override;

    bool HasSaveHandle() const { return hSave != nullptr; }
    const tagSAVEASSTRUCT& Record() const { return SaveAs; }
    void SetQuality(WORD quality) { SaveAs.wQuality = quality; }
    ExportStats Stats() const { return stats; }

    // The sum of the blocks, clamped to 16 bits, into `out` (resized to the longest block, or one
    // silent block of `blockBytes` when every input is empty); the byte count handed over.
    static uint32_t MixAudioBlock(const std::vector<MixInput>& inputs, uint32_t blockBytes,
                                  std::vector<BYTE>* out);
    // "dir/name_N.ext" for part N of "dir/name.ext".
    static std::u16string PartPath(const std::u16string& base, int part);
    static bool SystemNeedsParts(const std::string& path);
    static bool SystemFreeBytes(const std::string& folder, uint64_t* bytes);

  private:
    // True when the host (callback answer with high word 0) asks to stop.
    bool NotifyProgress(int percent);
    bool NeedsNewPart();
    bool StartNextPart();
    void RenderVideoFrame();
    void SelectClipsForSave(DWORD t);
    void PrepareSaveClip(int clip);
    // The clip's video source, started at its start position in the movie's sound format.
    bool OpenSaveVideoClip(int clip, const char16_t* path);
    // The video clip's frame at t centred on a new surface of the movie size (the caller's), or null.
    IDirectDrawSurface* SaveVideoFrame(DWORD t, int clip);
    void ReleaseSaveClip(int clip);
    void ReleaseSaveClips();
    // The clip's picture with one reference for the caller, or null.
    IDirectDrawSurface* SaveClipFrame(DWORD t, int clip);
    // The frame of the line at t, with one reference for the caller; null when nothing is active.
    IDirectDrawSurface* ComposeSaveFrame(DWORD t);
    void FeedAudio();
    // Rebuilds the audio entries for the audio line's time `at` (ms); a clip that stays keeps its source.
    void UpdateAudioEntries(DWORD at);
    // Puts every entry with a source back to its clip's start (the audio line wrapped).
    void RewindAudioEntries();
    void ReleaseAudioEntries();
    void EndExport();
    std::string FolderOf(const std::u16string& path) const;

    CSlideShow* pSlideShow = nullptr;
    void* hSave = nullptr;
    tagSAVEASSTRUCT SaveAs{};
    int nWidth = 0;
    int nHeight = 0;
    DWORD dwLineLength = 0;  // ms of video and sound of the whole movie; a part's record holds what remains
    SaveCalls calls{};
    ExportOptions options;
    ExportStats stats;

    // Pictures are prepared on this thread by a clip preparer that never runs; video clips get a source
    // of their own here; clips that cannot be shown get a frame of the line's background colour.
    struct SaveVideo {
        CStreamSource* source = nullptr;  // owned
        DWORD frameDuration = 0;          // ms
    };
    std::unique_ptr<CClipThread> preparer;
    std::vector<bool> prepared;
    std::vector<IDirectDrawSurface*> blackFrames;
    std::vector<SaveVideo> videos;
    int nFirstClip = -1;
    int nSecondClip = -1;

    // The audio clips active at the last audio time, decoded in the movie's sound format.
    struct AudioEntry {
        int track = 0;
        int clip = 0;
        CStreamSource* source = nullptr;  // owned; null: silent
    };
    std::vector<AudioEntry> audioEntries;

    // Per export, so two exports do not disturb each other.
    std::u16string basePath;
    int nPartNumber = 1;
    bool bNeedsParts = false;
    uint64_t qwFreeAtStart = 0;
    DWORD dwVideoBase = 0;
    DWORD dwAudioBase = 0;
    DWORD dwVideoSaved = 0;
    DWORD dwAudioSaved = 0;
};

}  // namespace SLIDESHOW
