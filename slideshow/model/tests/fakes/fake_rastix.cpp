// A Rastix for tests: the fake template's pictures, 32 bits with alpha, stored bottom-up.
#include <cstdlib>

#include "fake_picture.h"
#include "slideshow/model/player/title_art.h"

namespace {
// Stands in for the picture library: it describes a fake picture, lends its pixels and frees it,
// counting the frees.
int g_freed = 0;
}

extern "C" {

__attribute__((visibility("default"))) void RsxGetInfo(void* picture, SLIDESHOW::RsxPictureInfo* info) {
    const auto* p = static_cast<const FakePicture*>(picture);
    info->width = p->width;
    info->height = p->height;
    info->bitsPerPixel = -32;
    info->rowBytes = p->rowBytes;
}
// Lends the picture's own memory, not a copy, so the pointer ends with RsxFree and unlocking has
// nothing to do.
__attribute__((visibility("default"))) void RsxLockData(void* picture, void** pixels) {
    *pixels = static_cast<FakePicture*>(picture)->pixels;
}
__attribute__((visibility("default"))) void RsxUnlockData(void*) {}
__attribute__((visibility("default"))) void RsxFree(void* picture) {
    ++g_freed;
    std::free(picture);
}
__attribute__((visibility("default"))) int FakeFreed() {
    return g_freed;
}
}
