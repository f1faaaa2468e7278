// The player's workers: the playback clock, the clip preparation and the movie export threads, each a
// THREAD::CThread made suspended and started by its own start operation.
#pragma once

#include "slideshow/model/thread.h"

namespace SLIDESHOW {

class CSlidingThread : public THREAD::CThread {
  public:
    CSlidingThread() : CThread(true) {}
};

class CClipThread : public THREAD::CThread {
  public:
    CClipThread() : CThread(true) {}
    // Asks the thread to look at the clips again (the first active clip changed).
    virtual void Wake() = 0;
};

class CSaveThread : public THREAD::CThread {
  public:
    CSaveThread() : CThread(true) {}
};

}  // namespace SLIDESHOW
