// CClipThread: prepares the clips of video track 0 a few clips ahead of the player's first active clip
// (picture surfaces and pan/crop frames, opened video sources), releases the media the player no longer
// needs and boxes clips that cannot be prepared.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/sync.h"
#include "slideshow/model/player/slide_show.h"
#include "slideshow/model/thread.h"

namespace SLIDESHOW {

class CClipThread : public THREAD::CThread {
  public:
    CClipThread();
    ~CClipThread() override;

    // Stores the player and the host's reader, prepares the active clips on the calling thread and
    // resumes the thread. False (the thread never runs) without a player or clip records, or when the
    // active clips cannot be prepared.
    bool Start(CSlideShow* player, ReadFileProc reader);
    // Asks the thread to look at the clips again (the player's first active clip changed).
    void Wake();
    bool PrepareClip(int index);
    void ReleaseClip(int index);

    void Run() override;

    // The picture clip's surface (adjusted, reduced, rotated, with its title art), fitted into the play
    // area or with its pan/crop's frames. True when ready or nothing had to be done.
    bool LoadPictureClip(int index);
    bool PrepareVideoClip(int index);
    bool ReleasePictureClip(int index);
    bool ReleaseVideoClip(int index);

    bool PrepareInitialClips();
    // True when a stop was requested during the scan.
    bool ReleaseRequestedClips();
    // Prepares up to nLookAhead clips from the index on; true when a stop was requested.
    bool PrepareAhead(int from);
    int NextClipToPrepare(int from);

    // JPEG files are decoded at the reduced size their road needs unless this is set (then every
    // picture is decoded whole, as the host's reader and other formats are).
    void SetFullDecode(bool full) { bFullDecode = full; }
    // Pictures prepared for the movie export: its pan/crop reduction and the movie's frame sizing.
    void SetSaving(bool saving) { bSaving = saving; }
    // Clips loaded, opened or released so far (work that was not already done).
    uint64_t WorkCount() const { return nWork.load(); }
    // Rounds that ended waiting for work.
    uint64_t IdleRounds() const { return nIdleRounds.load(); }

    CSlideShow* pSlideShow = nullptr;
    ReadFileProc pReadFileProc = nullptr;
    int nLookAhead = 3;
    HANDLE hStopCopy = nullptr;
    HANDLE hWorkEvent = nullptr;
    CRITICAL_SECTION lock{};

  private:
    // How long an idle round waits for a wake or a stop.
    static constexpr DWORD kIdleWaitMs = 20;

    bool bFullDecode = false;
    bool bSaving = false;
    std::atomic<uint64_t> nWork{0};
    std::atomic<uint64_t> nIdleRounds{0};
    int nRoundFirst = -1;  // the first active clip the running round started from
};

}  // namespace SLIDESHOW
