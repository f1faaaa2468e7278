// CSlideShowEx, the C-style exports and the library-wide ReadFileProc and save parameters.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "slideshow/model/player/slide_show.h"

namespace SLIDESHOW {

namespace {

// Lets a host drive the player through handles that pair a CSlideShow with a file reader. Beside
// the handles stand two shared values, the reader and the save parameters, which are read and
// written under gLibraryMutex. Creating or releasing a handle clears the shared reader, so a host
// sets its reader after the create call returns.
std::mutex gLibraryMutex;
ReadFileProc gReadFileProc = nullptr;
tag_SlideShowSaveParam gSaveParam{};

void setLibraryReadFileProc(ReadFileProc proc) {
    std::lock_guard<std::mutex> guard(gLibraryMutex);
    gReadFileProc = proc;
}

}  // namespace

ReadFileProc GetLibraryReadFileProc() {
    std::lock_guard<std::mutex> guard(gLibraryMutex);
    return gReadFileProc;
}

tag_SlideShowSaveParam GetLibrarySaveParam() {
    std::lock_guard<std::mutex> guard(gLibraryMutex);
    return gSaveParam;
}

CSlideShowEx::CSlideShowEx() {
    setLibraryReadFileProc(nullptr);
}

CSlideShowEx::~CSlideShowEx() {
    delete pSlideShow;
}

// The handle keeps its own copy, but the shared reader holds whatever was written last, whichever
// handle it came from.
int CSlideShowEx::SetReadFileProc(ReadFileProc proc) {
    pReadFileProc = proc;
    setLibraryReadFileProc(proc);
    return 0;
}

}  // namespace SLIDESHOW

using namespace SLIDESHOW;

extern "C" {

CSlideShowEx* API_CSlideShow_Project(HWND window, const char16_t* path, int maxWidth, int maxHeight,
                                     SlideShowNotifyProc notify, HWND notifyWindow, bool option) {
    auto* handle = new (std::nothrow) CSlideShowEx();
    if (handle == nullptr) return nullptr;
    // If this allocation fails the handle is still returned with a null pSlideShow, so a non-null
    // handle alone does not prove there is a show.
    handle->pSlideShow =
        new (std::nothrow) CSlideShow(window, path, maxWidth, maxHeight, notify, notifyWindow, option);
    handle->SetReadFileProc(nullptr);
    return handle;
}

CSlideShowEx* API_CSlideShow_TimeLine(HWND window, CSLWTimeLine* timeLine, int maxWidth, int maxHeight,
                                      SlideShowNotifyProc notify, HWND notifyWindow, bool option) {
    auto* handle = new (std::nothrow) CSlideShowEx();
    if (handle == nullptr) return nullptr;
    handle->pSlideShow =
        new (std::nothrow) CSlideShow(window, timeLine, maxWidth, maxHeight, notify, notifyWindow, option);
    handle->SetReadFileProc(nullptr);
    return handle;
}

CSlideShow* API_GetCSlideShow(CSlideShowEx* handle) {
    return handle != nullptr ? handle->pSlideShow : nullptr;
}

void API_ReleaseCSlideShow(CSlideShowEx* handle) {
    if (handle == nullptr) return;
    handle->SetReadFileProc(nullptr);
    delete handle->pSlideShow;
    // Nulled because ~CSlideShowEx deletes pSlideShow as well.
    handle->pSlideShow = nullptr;
    delete handle;
}

void API_SetReadFileProc(CSlideShowEx* handle, ReadFileProc proc) {
    if (handle != nullptr) handle->SetReadFileProc(proc);
}

int API_SetSlideShowSaveParam(tag_SlideShowSaveParam param) {
    // A zero size is refused and the parameters set earlier stay in force.
    if (param.dwSize == 0) return 0;
    std::lock_guard<std::mutex> guard(gLibraryMutex);
    // Clears what an earlier call left: a smaller dwSize fills just the leading bytes and the rest
    // stays zero.
    std::memset(&gSaveParam, 0, sizeof gSaveParam);
    gSaveParam.dwSize = sizeof gSaveParam;
    // The smaller size wins, so a dwSize above sizeof gSaveParam does not carry the copy past
    // either structure.
    std::memcpy(&gSaveParam, &param, std::min<size_t>(param.dwSize, sizeof gSaveParam));
    return 1;
}

}  // extern "C"
