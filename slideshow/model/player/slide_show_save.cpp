// The player's movie export: Save starts the export thread on the line.
#include <new>

#include "slideshow/model/player/player_threads.h"
#include "slideshow/model/player/slide_show.h"

namespace SLIDESHOW {

namespace {
// Prepares an export of the show and hands it to a CSaveThread. The shorter Save overloads fill in
// defaults and end in the longest one, which stops playback, ends the previous export, builds the
// new thread, takes the frame size from its record and then starts it. GetExportStats reads its
// figures from the same pSaveThread.
constexpr int kDefaultQuality = 100;
}

bool CSlideShow::Save(const char16_t* path, int saveType, int saveMode, int quality,
                      SlideShowNotifyProc notify) {
    return Save(path, saveType, saveMode, quality, notify, ExportOptions{});
}

bool CSlideShow::Save(const char16_t* path, int saveType, int saveMode, SlideShowNotifyProc notify) {
    return Save(path, saveType, saveMode, kDefaultQuality, notify, ExportOptions{});
}

bool CSlideShow::Save(const char16_t* path, int saveType, int saveMode, int quality,
                      SlideShowNotifyProc notify, const ExportOptions& options) {
    Stop();
    nState = SlideShowStopped;
    EndWorker(pSaveThread);
    GetScreenBitsPixel();
    pSaveNotifyProc = notify;
    // A copy taken under the library lock; the pointer passed on below is valid until Save
    // returns.
    const tag_SlideShowSaveParam param = GetLibrarySaveParam();
    pSaveThread = new (std::nothrow) CSaveThread(this, saveType, saveMode, path, &param, options);
    if (pSaveThread == nullptr || !pSaveThread->HasSaveHandle()) return false;
    // Refuses the export when the garbage box holds every clip: of 3 clips, holding 0 and 1 but
    // not 2 lets it go on.
    bool allMissing = nClipCount > 0 && pGarbageBox != nullptr;
    for (int i = 0; allMissing && i < nClipCount; ++i) allMissing = pGarbageBox->HasClip(i);
    if (allMissing) return false;
    const tagSAVEASSTRUCT& record = pSaveThread->Record();
    nPlayWidth = record.wWidth;
    nPlayHeight = record.wHeight;
    szMovie = SIZE{record.wWidth, record.wHeight};
    wSaveSubType = record.wSubType;
    // Set before Resume, so the quality is in place when the thread starts.
    pSaveThread->SetQuality(static_cast<WORD>(quality));
    return pSaveThread->Resume();
}

ExportStats CSlideShow::GetExportStats() const {
    return pSaveThread ? pSaveThread->Stats() : ExportStats{};
}

}  // namespace SLIDESHOW
