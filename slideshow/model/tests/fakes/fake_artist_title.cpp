// A title-template module for tests: remembers the record it was given and renders a 40 x 20 picture,
// its top half opaque red and its bottom half opaque blue, at (10, 10) of the caller's picture. An
// alignment of 99 renders nothing.
#include <cstdlib>
#include <cstring>

#include "fake_picture.h"
#include "slideshow/model/player/title_art.h"

namespace {
char16_t g_text[256];
unsigned g_length = 0;
SIZE g_picture{0, 0};
int g_calls = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int LoadStringData(SLIDESHOW::TitleRecord* record, void** picture,
                                                          RECT* rect) {
    ++g_calls;
    g_length = record->nTextLength;
    g_picture = record->szPicture;
    std::memset(g_text, 0, sizeof g_text);
    for (unsigned i = 0; i < record->nTextLength && i < 255; ++i) g_text[i] = record->pszText[i];
    if (record->dwAlignType == 99) return 0;
    const int w = 40, h = 20, row = w * 4;
    auto* p = static_cast<FakePicture*>(std::malloc(sizeof(FakePicture) + row * h));
    p->width = w, p->height = h, p->rowBytes = row;
    for (int stored = 0; stored < h; ++stored) {
        const bool top = stored >= h / 2;  // bottom-up: the last stored rows are the top ones
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p->pixels + stored * row + x * 4;
            px[0] = top ? 0 : 255;
            px[1] = 0;
            px[2] = top ? 255 : 0;
            px[3] = 255;
        }
    }
    *picture = p;
    *rect = RECT{10, 10, 10 + w, 10 + h};
    return 1;
}

__attribute__((visibility("default"))) unsigned FakeTextLength() {
    return g_length;
}
__attribute__((visibility("default"))) const char16_t* FakeText() {
    return g_text;
}
__attribute__((visibility("default"))) SIZE FakePictureSize() {
    return g_picture;
}
__attribute__((visibility("default"))) int FakeCalls() {
    return g_calls;
}
}
