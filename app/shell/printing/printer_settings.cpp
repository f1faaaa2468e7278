// The chosen printer, its papers and page metrics.
#include <algorithm>
#include <cstring>

#include "app/shell/printing/printing.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/error.h"
#include "platform/win32/memory.h"
#include "platform/win32/strings.h"

namespace hubvane {

namespace pr = platform::print;
using namespace platform::win32;

namespace {

// Keeps one chosen printer together with its paper list, its driver settings and the page metrics
// that follow from them. Construction lists the printers and picks the default; loading then reads
// the papers, opens the printer and fetches its information block. The setters edit the DEVMODE
// inside that block and make a device context, which reads the orientation, paper, copies and
// metrics back into the members. A printer must therefore be loaded before settings can be changed
// or a context made. Contexts handed out by CreatePrinterDC belong to the caller.
constexpr int CSTR_EQUAL_ = 2;
constexpr int kIdOk = 1;

}  // namespace

CPrinterSettings::CPrinterSettings() {
    EnumeratePrinters();
}

CPrinterSettings::~CPrinterSettings() {
    if (printerList_) GlobalFree(printerList_);
    if (printerHandle_) pr::ClosePrinter(printerHandle_);
    freeInfo();
}

// The block stays locked for as long as it is held, because printerInfo_ points into it; both are
// cleared together. Pointers obtained from DevMode are dead after this.
void CPrinterSettings::freeInfo() {
    if (printerInfoBlock_) {
        GlobalUnlock(printerInfoBlock_);
        GlobalFree(printerInfoBlock_);
    }
    printerInfoBlock_ = nullptr;
    printerInfo_ = nullptr;
}

const pr::DEVMODEA* CPrinterSettings::DevMode() const {
    return printerInfo_ ? printerInfo_->pDevMode : nullptr;
}

bool CPrinterSettings::EnumeratePrinters() {
    DWORD needed = 0, returned = 0;
    // Success is judged by the error code, not the return value, so the code is cleared before
    // both calls.
    SetLastError(0);
    pr::EnumPrintersA(pr::PRINTER_ENUM_LOCAL | pr::PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed,
                      &returned);
    // The first call only asks for the size. When nothing needs to be stored there is no such
    // error, and the function ends here with the former list untouched.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    if (printerList_) GlobalFree(printerList_);
    printerList_ = GlobalAlloc(GPTR, needed);
    if (!printerList_) return false;
    SetLastError(0);
    pr::EnumPrintersA(pr::PRINTER_ENUM_LOCAL | pr::PRINTER_ENUM_CONNECTIONS, nullptr, 2,
                      static_cast<LPBYTE>(GlobalLock(printerList_)), needed, &needed, &returned);
    GlobalUnlock(printerList_);
    if (GetLastError() != 0) {
        GlobalFree(printerList_);
        printerList_ = nullptr;
        return false;
    }
    printerCount_ = static_cast<int>(returned);
    printerIndex_ = 0;
    if (printerCount_ == 0) return true;
    pr::PRINTDLGA dialog{};
    dialog.lStructSize = sizeof(dialog);
    // Returns the default printer without showing a dialog. Both handles it fills in are the
    // caller's to free.
    dialog.Flags = pr::PD_RETURNDEFAULT;
    pr::PrintDlgA(&dialog);
    auto* devMode = dialog.hDevMode ? static_cast<pr::DEVMODEA*>(GlobalLock(dialog.hDevMode)) : nullptr;
    if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
    if (!devMode) {
        if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
        return false;
    }
    const char* device = reinterpret_cast<const char*>(devMode->dmDeviceName);
    int deviceLength = static_cast<int>(strnlen(device, pr::CCHDEVICENAME));
    auto* infos = static_cast<pr::PRINTER_INFO_2A*>(GlobalLock(printerList_));
    for (int i = 0; i < printerCount_; ++i) {
        const char* name = infos[i].pPrinterName ? infos[i].pPrinterName : "";
        // dmDeviceName has room for 32 characters only, so a long printer name arrives cut off;
        // comparing just the shorter length still finds it.
        int n = std::min(deviceLength, static_cast<int>(std::strlen(name)));
        if (CompareStringA(LOCALE_USER_DEFAULT, 0, device, n, name, n) == CSTR_EQUAL_) {
            printerIndex_ = i;
            break;
        }
    }
    // Without a match the index is still 0, so the first printer in the list is taken.
    lstrcpynA(printerName_, infos[printerIndex_].pPrinterName ? infos[printerIndex_].pPrinterName : "",
              sizeof(printerName_));
    GlobalUnlock(printerList_);
    GlobalUnlock(dialog.hDevMode);
    GlobalFree(dialog.hDevMode);
    return true;
}

// Ids, sizes and names come from the driver as parallel arrays, so all three calls must report the
// same count. On failure the output is left empty. Passing a DEVMODE asks for the papers under
// those settings, null for those under the driver's defaults.
bool CPrinterSettings::queryPapers(const pr::DEVMODEA* devMode, std::vector<PaperEntry>& out) const {
    out.clear();
    const char* port = GetPortName();
    int count = pr::DeviceCapabilitiesA(printerName_, port, pr::DC_PAPERS, nullptr, devMode);
    if (count < 1 || count > 0xFFFF) return false;
    std::vector<WORD> ids(static_cast<size_t>(count));
    std::vector<POINT> sizes(static_cast<size_t>(count));
    // One name more than asked for, zeroed: a driver that writes one entry too many stays in bounds.
    std::vector<char> names(static_cast<size_t>(count + 1) * pr::CCHPAPERNAME, 0);
    if (pr::DeviceCapabilitiesA(printerName_, port, pr::DC_PAPERS, reinterpret_cast<LPSTR>(ids.data()),
                                devMode) != count ||
        pr::DeviceCapabilitiesA(printerName_, port, pr::DC_PAPERSIZE, reinterpret_cast<LPSTR>(sizes.data()),
                                devMode) != count ||
        pr::DeviceCapabilitiesA(printerName_, port, pr::DC_PAPERNAMES, names.data(), devMode) != count) {
        return false;
    }
    out.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PaperEntry& e = out[static_cast<size_t>(i)];
        e.index = i;
        // A paper name that fills its whole field has no terminator, so one is set by hand.
        std::memcpy(e.name, names.data() + static_cast<size_t>(i) * pr::CCHPAPERNAME, sizeof(e.name) - 1);
        e.name[sizeof(e.name) - 1] = 0;
        e.paperId = ids[static_cast<size_t>(i)];
        // The driver reports tenths of a millimetre, stored here as inches: 2100 becomes about
        // 8.27.
        e.width = static_cast<float>(sizes[static_cast<size_t>(i)].x) * 0.003937008f;
        e.height = static_cast<float>(sizes[static_cast<size_t>(i)].y) * 0.003937008f;
    }
    // A last entry without a name is dropped, so the list can be one shorter than the driver's
    // count; callers take the count from the list.
    if (!out.empty() && out.back().name[0] == 0) out.pop_back();
    return true;
}

bool CPrinterSettings::LoadPrinter(bool dcOnly) {
    return loadPrinter(dcOnly, true);
}

// The papers are queried first, so a failure there leaves the former list, handle and information
// block in place. mayReload is handed to createPrinterDC, which may call back here once with
// false; that keeps a failing driver from causing endless recursion.
bool CPrinterSettings::loadPrinter(bool dcOnly, bool mayReload) {
    if (printerCount_ < 1) return false;
    std::vector<PaperEntry> papers;
    if (!queryPapers(nullptr, papers)) return false;
    paperList_ = std::move(papers);
    paperCount_ = static_cast<int>(paperList_.size());
    if (printerHandle_) pr::ClosePrinter(printerHandle_);
    printerHandle_ = nullptr;
    pr::OpenPrinterA(printerName_, &printerHandle_, nullptr);
    freeInfo();
    DWORD needed = 0;
    pr::GetPrinterA(printerHandle_, 2, nullptr, 0, &needed);
    if (needed > 0) {
        printerInfoBlock_ = GlobalAlloc(GHND, needed);
        if (!printerInfoBlock_) return false;
        printerInfo_ = static_cast<pr::PRINTER_INFO_2A*>(GlobalLock(printerInfoBlock_));
        if (!pr::GetPrinterA(printerHandle_, 2, reinterpret_cast<LPBYTE>(printerInfo_), needed, &needed)) {
            freeInfo();
        }
    }
    // Needs the new paper list, since FindPaper searches it and gives an index into it.
    if (printerInfo_ && printerInfo_->pDevMode)
        defaultPaper_ = FindPaper(printerInfo_->pDevMode->dmPaperSize);
    // Saved now because createPrinterDC overwrites both members with the printer's own values.
    // After a switch from a landscape printer set to 3 copies, the new one is put back to
    // landscape and 3 copies, unless dcOnly asks to keep its own settings.
    int portrait = portrait_, copies = copies_;
    HDC dc = createPrinterDC(mayReload);
    if (!dcOnly) {
        SetOrientation(portrait != 0);
        SetCopies(copies);
    }
    // The context was made for the metrics it stores in the members, and is not needed further.
    if (dc) platform::gdi::DeleteDC(dc);
    return true;
}

// Orientation and copies are carried over to the new printer, since LoadPrinter is called with
// dcOnly off.
bool CPrinterSettings::SelectPrinter(int index) {
    if (index < 0 || index >= printerCount_ || !printerList_) return false;
    auto* infos = static_cast<pr::PRINTER_INFO_2A*>(GlobalLock(printerList_));
    lstrcpynA(printerName_, infos[index].pPrinterName ? infos[index].pPrinterName : "", sizeof(printerName_));
    GlobalUnlock(printerList_);
    printerIndex_ = index;
    return LoadPrinter(false);
}

const char* CPrinterSettings::GetPrinterName(int index) const {
    if (!printerList_ || index < 0 || index >= printerCount_) return "";
    auto* infos = static_cast<pr::PRINTER_INFO_2A*>(GlobalLock(printerList_));
    const char* name = infos[index].pPrinterName ? infos[index].pPrinterName : "";
    GlobalUnlock(printerList_);
    // Still valid after the unlock because the list is fixed memory; it lasts until the printers
    // are enumerated again or this object goes.
    return name;
}

// Looks the port up by the current printer name, ignoring case, rather than by printerIndex_. Null
// when no entry with that name has a port.
const char* CPrinterSettings::GetPortName() const {
    if (!printerList_) return nullptr;
    auto* infos = static_cast<pr::PRINTER_INFO_2A*>(GlobalLock(printerList_));
    const char* port = nullptr;
    for (int i = 0; i < printerCount_ && !port; ++i) {
        const char* name = infos[i].pPrinterName ? infos[i].pPrinterName : "";
        int a = static_cast<int>(strnlen(name, 259)), b = static_cast<int>(strnlen(printerName_, 259));
        if (CompareStringA(LOCALE_USER_DEFAULT, 1 /* NORM_IGNORECASE */, name, a, printerName_, b) ==
            CSTR_EQUAL_) {
            port = infos[i].pPortName;
        }
    }
    GlobalUnlock(printerList_);
    return port;
}

const char* CPrinterSettings::GetPaperName(int i) const {
    if (paperCount_ < 1 || i < 0 || i >= paperCount_) return nullptr;
    return paperList_[static_cast<size_t>(i)].name;
}

// Ids are unsigned 16-bit values, so -1 can't be mistaken for one; SetPaper relies on that.
int CPrinterSettings::GetPaperId(int i) const {
    if (i < 0 || i >= paperCount_) return -1;
    return paperList_[static_cast<size_t>(i)].paperId;
}

int CPrinterSettings::FindPaper(int paperId) const {
    for (int i = 0; i < paperCount_; ++i) {
        // The cast matters for ids above 32767, which a DEVMODE holds as negative numbers: -25536
        // becomes 40000 again and matches the list.
        if (paperList_[static_cast<size_t>(i)].paperId == static_cast<WORD>(paperId)) return i;
    }
    return defaultPaper_;
}

// True does not mean that something changed: it is also the answer when there is no DEVMODE, when
// the driver doesn't offer the field or when the value is already set. False means that no printer
// is open.
bool CPrinterSettings::changeField(DWORD field, int value) {
    if (printerCount_ < 1 || !printerHandle_) return false;
    if (!printerInfo_ || !printerInfo_->pDevMode) return true;
    pr::DEVMODEA* dm = printerInfo_->pDevMode;
    // Orientation is tried even when the driver doesn't list it among its fields.
    if (field != pr::DM_ORIENTATION && !(dm->dmFields & field)) return true;
    SHORT* slot = field == pr::DM_PAPERSIZE ? &dm->dmPaperSize
                  : field == pr::DM_COPIES  ? &dm->dmCopies
                                            : &dm->dmOrientation;
    if (*slot == static_cast<SHORT>(value)) return true;
    dm->dmFields |= field;
    *slot = static_cast<SHORT>(value);
    // The same DEVMODE serves as input and output, so the driver can merge the change into its
    // private data and adjust what it can't do.
    pr::DocumentPropertiesA(nullptr, printerHandle_, printerName_, dm, dm,
                            pr::DM_IN_BUFFER | pr::DM_OUT_BUFFER);
    // Made only for its side effect: the members and page metrics are read anew from the changed
    // DEVMODE.
    HDC dc = CreatePrinterDC();
    if (dc) platform::gdi::DeleteDC(dc);
    return true;
}

bool CPrinterSettings::SetPaper(int value, bool byIndex) {
    int id = value;
    if (byIndex) {
        id = GetPaperId(value);
        if (id < 0) return false;  // no such entry
    }
    return changeField(pr::DM_PAPERSIZE, id);
}

bool CPrinterSettings::SetOrientation(bool portrait) {
    // False here also means that the orientation is already the one asked for.
    if (printerCount_ < 1 || (portrait ? 1 : 0) == portrait_) return false;
    portrait_ = portrait ? 1 : 0;
    return changeField(pr::DM_ORIENTATION, portrait ? pr::DMORIENT_PORTRAIT : pr::DMORIENT_LANDSCAPE);
}

bool CPrinterSettings::SetCopies(int count) {
    return changeField(pr::DM_COPIES, count);
}

bool CPrinterSettings::ShowPrinterProperties(HWND parent) {
    if (!printerHandle_ || dpiX_ < 1 || !printerInfo_ || !printerInfo_->pDevMode) return false;
    pr::DEVMODEA* dm = printerInfo_->pDevMode;
    // Anything but OK, such as Cancel, ends here with the paper list and metrics as they were.
    if (pr::DocumentPropertiesA(parent, printerHandle_, printerName_, dm, dm,
                                pr::DM_IN_BUFFER | pr::DM_OUT_BUFFER | pr::DM_IN_PROMPT) != kIdOk) {
        return false;
    }
    std::vector<PaperEntry> papers;
    if (queryPapers(dm, papers)) {
        // Lists count as equal when they have the same length and each new id occurs in the old
        // one, whatever the order. The old list is then kept, so indexes into it stay valid.
        bool same = static_cast<int>(papers.size()) == paperCount_;
        for (size_t i = 0; same && i < papers.size(); ++i) {
            same = std::any_of(paperList_.begin(), paperList_.end(),
                               [&](const PaperEntry& e) { return e.paperId == papers[i].paperId; });
        }
        if (!same) {
            // Has to be read before the list is replaced, because selectedPaper_ is an index into
            // the old one.
            int oldId = GetPaperId(selectedPaper_);
            int found = -1;
            for (size_t i = 0; i < papers.size() && found < 0; ++i) {
                if (static_cast<int>(papers[i].paperId) == oldId) found = static_cast<int>(i);
            }
            selectedPaper_ = found >= 0 ? found : defaultPaper_;
            paperList_ = std::move(papers);
            paperCount_ = static_cast<int>(paperList_.size());
        }
    }
    // Comes after the list change, since it looks up the selected paper in paperList_ and
    // refreshes the metrics.
    HDC dc = CreatePrinterDC();
    if (dc) platform::gdi::DeleteDC(dc);
    return true;
}

HDC CPrinterSettings::CreatePrinterDC() {
    return createPrinterDC(true);
}

// Without an open printer the members are left alone. Otherwise the settings are read back from
// the DEVMODE first, and the metrics then come from the new context or, if none could be made,
// from a fixed page.
HDC CPrinterSettings::createPrinterDC(bool mayReload) {
    if (!printerHandle_) return nullptr;
    HDC dc = nullptr;
    if (printerInfo_ && printerInfo_->pDevMode) {
        const pr::DEVMODEA* dm = printerInfo_->pDevMode;
        portrait_ = dm->dmOrientation == pr::DMORIENT_PORTRAIT ? 1 : 0;
        selectedPaper_ = FindPaper(dm->dmPaperSize);
        copies_ = std::max<int>(dm->dmCopies, 1);
        dc = pr::CreateDCA(printerInfo_->pDriverName, printerName_, printerInfo_->pPortName, dm);
    }
    if (dc) {
        namespace g = platform::gdi;
        printableWidth_ = g::GetDeviceCaps(dc, g::HORZRES);
        printableHeight_ = g::GetDeviceCaps(dc, g::VERTRES);
        if (printableWidth_ < 1) {
            // The driver failed: the printer is read again, once (the reload makes a context too).
            g::DeleteDC(dc);
            if (mayReload) loadPrinter(true, false);
            // Null even when the reload worked: the metrics are then up to date, but that context
            // has already been deleted, so the caller has to ask again.
            return nullptr;
        }
        // At least 1, so that the resolution can be used as a divisor.
        dpiX_ = std::max(g::GetDeviceCaps(dc, g::LOGPIXELSX), 1);
        dpiY_ = std::max(g::GetDeviceCaps(dc, g::LOGPIXELSY), 1);
        offsetY_ = g::GetDeviceCaps(dc, g::PHYSICALOFFSETY);
        offsetX_ = g::GetDeviceCaps(dc, g::PHYSICALOFFSETX);
        physicalWidth_ = g::GetDeviceCaps(dc, g::PHYSICALWIDTH);
        physicalHeight_ = g::GetDeviceCaps(dc, g::PHYSICALHEIGHT);
        printableWidth_ = std::max(printableWidth_, 1);
        printableHeight_ = std::max(printableHeight_, 1);
        // Keeps the printable area on the sheet: with an offset of 100 and a reported height of
        // 6600 on a 6600 high page, 6500 remain.
        if (printableHeight_ + offsetY_ > physicalHeight_) printableHeight_ = physicalHeight_ - offsetY_;
        if (printableWidth_ + offsetX_ > physicalWidth_) printableWidth_ = physicalWidth_ - offsetX_;
        return dc;
    }
    // A letter page at 600 dots per inch.
    printableWidth_ = 4800;
    // At that resolution the printable area is 8 by 10.2 inches on a sheet of 8.5 by 11. The
    // offsets are not reset.
    printableHeight_ = 6120;
    dpiX_ = dpiY_ = 600;
    physicalWidth_ = 5100;
    physicalHeight_ = 6600;
    return nullptr;
}

bool CPrinterSettings::GetPhysicalSize(int* width, int* height) const {
    if (!width || !height) return false;
    *width = physicalWidth_;
    *height = physicalHeight_;
    return true;
}

// In device pixels from the corner of the physical sheet, with right and bottom just past the
// area: offset 150 and width 4800 give 150 to 4950.
bool CPrinterSettings::GetPrintableRect(RECT* rect) const {
    if (!rect) return false;
    rect->left = offsetX_;
    rect->top = offsetY_;
    rect->right = offsetX_ + printableWidth_;
    rect->bottom = offsetY_ + printableHeight_;
    return true;
}

}  // namespace hubvane
