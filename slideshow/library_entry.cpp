// Slidora's library entry: the Spectrel binding (made at first use, from this library's folder) is
// dropped when the library is unloaded.
#include "slideshow/effects/spectrel.h"

namespace {

__attribute__((destructor)) void detach() {
    slidora::DetachSpectrel();
}

}  // namespace
