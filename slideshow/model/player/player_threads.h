// The player's workers: the playback clock, the clip preparation and the movie export threads, each a
// THREAD::CThread made suspended and started by its own start operation.
#pragma once

#include "slideshow/model/player/clip_thread.h"
#include "slideshow/model/thread.h"

namespace SLIDESHOW {

class CSlidingThread : public THREAD::CThread {
  public:
    CSlidingThread() : CThread(true) {}
};

class CSaveThread : public THREAD::CThread {
  public:
    CSaveThread() : CThread(true) {}
};

}  // namespace SLIDESHOW
