// The spooler calls over the configured printers.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/utf16.h"
#include "platform/gdi/gdi.h"
#include "platform/print/devmode.h"
#include "platform/print/pdf_page_device.h"
#include "platform/print/print.h"
#include "platform/print/printer_config.h"
#include "platform/print/properties_dialog.h"
#include "platform/win32/error.h"
#include "platform/win32/memory.h"
#include "platform/win32/strings.h"

namespace platform::print {

namespace {

using win32::SetLastError;

// Answers the platform's printer calls from the configured printers. Calls that take a printer
// name load the configuration afresh, while an open handle keeps the settings it was opened with.
// Enumeration and GetPrinterA pack records into the caller's buffer; DocumentPropertiesA and
// CreateDCA merge a caller's DEVMODE with the printer's settings. CreateDCA then ties a PDF page
// device to a new device context, and the document and page calls find that device again through
// the HDC. This mutex guards the handle table and its counter.
std::mutex gMutex;
// Holds a copy of the printer for each open handle, from OpenPrinterA to ClosePrinter, so later
// edits of the file do not change it.
std::map<uintptr_t, PrinterConfig> gHandles;
// Handles are plain numbers, not pointers. The counter only goes up, so a closed handle's number
// is not given to the next printer.
uintptr_t gNextHandle = 0x5000;
// Null selects the built-in dialog. It is atomic because it is read and set without gMutex.
std::atomic<PropertiesPrompt> gPrompt{nullptr};

int PromptBuiltIn(HWND window, const char* name, const PrinterConfig& printer, DEVMODEA& devMode);

bool sameName(const std::string& a, LPCSTR b) {
    return b && win32::lstrcmpiA(a.c_str(), b) == 0;
}

const PrinterConfig* findPrinter(const std::vector<PrinterConfig>& printers, LPCSTR name) {
    // A missing name matches nothing; it does not stand for the default printer. The result points
    // into `printers`, which must outlive it.
    if (!name || !*name) return nullptr;
    for (const auto& p : printers) {
        if (sameName(p.name, name)) return &p;
    }
    return nullptr;
}

bool lookupHandle(HANDLE h, PrinterConfig& out) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gHandles.find(reinterpret_cast<uintptr_t>(h));
    if (it == gHandles.end()) return false;
    // Copied under the lock, so the caller can go on using it after another thread closes the
    // handle.
    out = it->second;
    return true;
}

// PRINTER_INFO_2A records, then the DEVMODEs, then the strings.
size_t infoSize(const std::vector<const PrinterConfig*>& printers) {
    // Must count exactly what writeInfos writes. The 3 stands for the terminators of name, port
    // and driver, while sizeof("RAW") already includes its own: lengths of 10, 4 and 10 need 10 +
    // 4 + 10 + 3 + 4 = 31 bytes of text.
    size_t n = printers.size() * (sizeof(PRINTER_INFO_2A) + kDevModeSize);
    for (const auto* p : printers)
        n += p->name.size() + p->port.size() + p->driver.size() + 3 + sizeof("RAW");
    return n;
}

void writeInfos(const std::vector<const PrinterConfig*>& printers, LPBYTE buffer) {
    auto* infos = reinterpret_cast<PRINTER_INFO_2A*>(buffer);
    auto* modes = reinterpret_cast<DEVMODEA*>(buffer + printers.size() * sizeof(PRINTER_INFO_2A));
    // The strings come last because they need no alignment, unlike the records before them.
    char* text = reinterpret_cast<char*>(modes + printers.size());
    // Copies a string with its terminator to the free end of the buffer and returns where the copy
    // begins.
    auto put = [&](const std::string& s) {
        char* at = text;
        std::memcpy(text, s.c_str(), s.size() + 1);
        text += s.size() + 1;
        return at;
    };
    // The empty fields share this static string, which lies outside the caller's buffer and so is
    // not counted by infoSize.
    static char kEmpty[] = "";
    for (size_t i = 0; i < printers.size(); ++i) {
        const PrinterConfig& p = *printers[i];
        PRINTER_INFO_2A& info = infos[i];
        std::memset(&info, 0, sizeof(info));
        MakeDefaultDevMode(p, modes[i]);
        info.pPrinterName = put(p.name);
        info.pPortName = put(p.port);
        info.pDriverName = put(p.driver);
        info.pShareName = info.pComment = info.pLocation = kEmpty;
        info.pSepFile = info.pPrintProcessor = info.pDatatype = info.pParameters = kEmpty;
        info.pDatatype = put("RAW");
        info.pDevMode = &modes[i];
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL | (p.isDefault ? PRINTER_ATTRIBUTE_DEFAULT : 0);
    }
}

BOOL fillInfos(const std::vector<const PrinterConfig*>& printers, LPBYTE buffer, DWORD bufferSize,
               LPDWORD needed) {
    size_t size = infoSize(printers);
    // Set before the size check, so a caller can ask with a null buffer, allocate that many bytes
    // and call again.
    if (needed) *needed = static_cast<DWORD>(size);
    if (!buffer || bufferSize < size) {
        SetLastError(win32::ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    writeInfos(printers, buffer);
    return TRUE;
}

// The DEVMODE a caller passes, checked against the driver's record.
bool acceptable(const DEVMODEA* devMode) {
    // A null record is accepted and means that the caller brings no settings.
    if (devMode && !CheckDevMode(devMode, kDevModeSize)) {
        SetLastError(win32::ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

template <typename Dialog, typename Char>
BOOL printDlg(Dialog* dialog) {
    if (!dialog || dialog->lStructSize != sizeof(Dialog)) {
        SetLastError(win32::ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the form that returns the default printer without showing a dialog is supported.
    if (!(dialog->Flags & PD_RETURNDEFAULT)) {
        SetLastError(win32::ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto printers = LoadPrinterConfigs();
    int index = DefaultPrinterIndex(printers);
    if (index < 0) return FALSE;
    const PrinterConfig& p = printers[static_cast<size_t>(index)];
    HGLOBAL mode = win32::GlobalAlloc(win32::GHND, kDevModeSize);
    std::basic_string<Char> driver, device, port;
    if constexpr (sizeof(Char) == 1) {
        driver = p.driver, device = p.name, port = p.port;
    } else {
        driver = base::toUtf16(p.driver), device = base::toUtf16(p.name), port = base::toUtf16(p.port);
    }
    // Counted in characters, the header included. For wide text the 8-byte DEVNAMES takes 4, so
    // names of 10, 10 and 4 characters give 4 + 24 + 3 = 31.
    size_t chars = sizeof(DEVNAMES) / sizeof(Char) + driver.size() + device.size() + port.size() + 3;
    // The offsets are WORDs, so a longer block could not be addressed; it is handled like a failed
    // allocation.
    HGLOBAL names = chars > 0xFFFF ? nullptr : win32::GlobalAlloc(win32::GHND, chars * sizeof(Char));
    if (!mode || !names) {
        if (mode) win32::GlobalFree(mode);
        if (names) win32::GlobalFree(names);
        SetLastError(win32::ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    MakeDefaultDevMode(p, *static_cast<DEVMODEA*>(win32::GlobalLock(mode)));
    win32::GlobalUnlock(mode);
    auto* dn = static_cast<DEVNAMES*>(win32::GlobalLock(names));
    Char* base = reinterpret_cast<Char*>(dn);
    WORD at = sizeof(DEVNAMES) / sizeof(Char);
    // Records the current position as the offset, then moves past the text and its terminator. In
    // the wide example above the driver starts at 4, the device at 15 and the port at 26, ending
    // at 31.
    auto put = [&](const std::basic_string<Char>& s, WORD& offset) {
        offset = at;
        std::memcpy(base + at, s.c_str(), (s.size() + 1) * sizeof(Char));
        at = static_cast<WORD>(at + s.size() + 1);
    };
    put(driver, dn->wDriverOffset);
    put(device, dn->wDeviceOffset);
    put(port, dn->wOutputOffset);
    dn->wDefault = 1;
    win32::GlobalUnlock(names);
    // The caller's old blocks are freed once the new ones are complete, so a failure before this
    // point leaves the dialog record unchanged.
    if (dialog->hDevMode) win32::GlobalFree(dialog->hDevMode);
    if (dialog->hDevNames) win32::GlobalFree(dialog->hDevNames);
    dialog->hDevMode = mode;
    dialog->hDevNames = names;
    return TRUE;
}

}  // namespace

BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed,
                   LPDWORD returned) {
    if (returned) *returned = 0;
    if (needed) *needed = 0;
    if (level != 2) {
        SetLastError(124);  // ERROR_INVALID_LEVEL
        return FALSE;
    }
    if (name && *name) {
        SetLastError(win32::ERROR_INVALID_NAME);
        return FALSE;
    }
    auto printers = LoadPrinterConfigs();
    std::vector<const PrinterConfig*> listed;
    // Either of these flags lists every printer and takes precedence over PRINTER_ENUM_DEFAULT.
    if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS)) {
        for (const auto& p : printers) listed.push_back(&p);
    } else if (flags & PRINTER_ENUM_DEFAULT) {
        int d = DefaultPrinterIndex(printers);
        if (d >= 0) listed.push_back(&printers[static_cast<size_t>(d)]);
    }
    // Nothing to list is a success with both counts at zero; it must not reach fillInfos, which
    // would reject a null buffer.
    if (listed.empty()) return TRUE;
    if (!fillInfos(listed, buffer, bufferSize, needed)) return FALSE;
    if (returned) *returned = static_cast<DWORD>(listed.size());
    return TRUE;
}

BOOL PrintDlgA(PRINTDLGA* dialog) {
    return printDlg<PRINTDLGA, char>(dialog);
}

BOOL PrintDlgW(PRINTDLGW* dialog) {
    return printDlg<PRINTDLGW, char16_t>(dialog);
}

BOOL OpenPrinterA(LPSTR name, HANDLE* printer, void*) {
    if (!printer) {
        SetLastError(win32::ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *printer = nullptr;
    // The file is read before the lock is taken, so other threads' handle calls do not wait for
    // it.
    auto printers = LoadPrinterConfigs();
    const PrinterConfig* p = findPrinter(printers, name);
    if (!p) {
        SetLastError(win32::ERROR_INVALID_NAME);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    uintptr_t h = gNextHandle++;
    gHandles[h] = *p;
    *printer = reinterpret_cast<HANDLE>(h);
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Nothing is erased for an unknown or already closed handle, which is reported as an error.
    if (gHandles.erase(reinterpret_cast<uintptr_t>(printer)) == 0) {
        SetLastError(win32::ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed) {
    PrinterConfig p;
    if (!lookupHandle(printer, p)) {
        SetLastError(win32::ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 2) {
        SetLastError(124);
        return FALSE;
    }
    // The local copy can go away afterwards: its strings have been copied into the caller's
    // buffer.
    return fillInfos({&p}, buffer, bufferSize, needed);
}

int DeviceCapabilitiesA(LPCSTR device, LPCSTR, WORD capability, LPSTR output, const DEVMODEA* devMode) {
    if (!acceptable(devMode)) return -1;
    auto printers = LoadPrinterConfigs();
    const PrinterConfig* p = findPrinter(printers, device);
    if (!p) {
        SetLastError(win32::ERROR_INVALID_NAME);
        return -1;
    }
    const auto& papers = p->papers;
    int count = static_cast<int>(papers.size());
    // `output` comes without a size, so a caller first asks with null for the number of papers and
    // then provides that many entries of the queried kind.
    if (!output) {
        if (capability == DC_PAPERS || capability == DC_PAPERSIZE || capability == DC_PAPERNAMES)
            return count;
        SetLastError(win32::ERROR_NOT_SUPPORTED);
        return -1;
    }
    for (size_t i = 0; i < papers.size(); ++i) {
        switch (capability) {
            case DC_PAPERS: {
                WORD id = static_cast<WORD>(papers[i].id);
                // Copied bytewise, as the caller's char buffer need not be aligned for a WORD.
                std::memcpy(output + i * sizeof(WORD), &id, sizeof(WORD));
                break;
            }
            case DC_PAPERSIZE: {
                POINT size{papers[i].width, papers[i].height};
                std::memcpy(output + i * sizeof(POINT), &size, sizeof(POINT));
                break;
            }
            case DC_PAPERNAMES: {
                // Zeroed first, so the rest of the 64 bytes is padding and a name of at most 63
                // bytes stays terminated.
                char name[CCHPAPERNAME] = {};
                std::memcpy(name, papers[i].name.data(),
                            std::min<size_t>(papers[i].name.size(), CCHPAPERNAME));
                std::memcpy(output + i * CCHPAPERNAME, name, CCHPAPERNAME);
                break;
            }
            default:
                SetLastError(win32::ERROR_NOT_SUPPORTED);
                return -1;
        }
    }
    return count;
}

LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR deviceName, DEVMODEA* out, DEVMODEA* in,
                         DWORD mode) {
    PrinterConfig p;
    if (!lookupHandle(printer, p)) {
        // Without a handle the device name names the printer.
        auto printers = LoadPrinterConfigs();
        const PrinterConfig* q = findPrinter(printers, deviceName);
        if (!q) {
            SetLastError(win32::ERROR_INVALID_HANDLE);
            return -1;
        }
        p = *q;
    }
    // Mode 0 asks for the number of bytes to allocate for a DEVMODE; neither record is touched.
    if (mode == 0) return static_cast<LONG>(kDevModeSize);
    if ((mode & DM_IN_BUFFER) && !acceptable(in)) return -1;
    DEVMODEA merged;
    // Without DM_IN_BUFFER the `in` record is ignored even when one is passed.
    MergeDevMode(p, (mode & DM_IN_BUFFER) ? in : nullptr, merged);
    LONG result = 1;  // IDOK
    if (mode & DM_IN_PROMPT) {
        // Loaded once, so the test and the call see the same function even if SetPropertiesPrompt
        // runs in between.
        PropertiesPrompt prompt = gPrompt.load();
        result = prompt ? prompt(window, p.name.c_str(), p, merged)
                        : PromptBuiltIn(window, p.name.c_str(), p, merged);
        // A cancelled prompt returns before the output step, leaving the caller's record as it
        // was.
        if (result != 1) return result;
        DEVMODEA checked;
        // A prompt may have changed any member, so its result is merged again just like a caller's
        // record. A second record takes the outcome because `merged` is the input.
        MergeDevMode(p, &merged, checked);
        merged = checked;
    }
    if ((mode & DM_OUT_BUFFER) && out) {
        // The caller's record keeps its own size; only the part it has is written.
        size_t size = (mode & DM_IN_BUFFER) && in == out ? in->dmSize : kDevModeSize;
        // The min keeps a dmSize larger than the merged record from reading past its end.
        std::memmove(out, &merged, std::min(size, kDevModeSize));
    }
    return result;
}

HDC CreateDCA(LPCSTR, LPCSTR device, LPCSTR, const DEVMODEA* devMode) {
    if (!acceptable(devMode)) return nullptr;
    auto printers = LoadPrinterConfigs();
    const PrinterConfig* p = findPrinter(printers, device);
    // A printer without papers has no page size to offer, so it is refused like an unknown name.
    if (!p || p->papers.empty()) {
        SetLastError(win32::ERROR_INVALID_NAME);
        return nullptr;
    }
    DEVMODEA merged;
    MergeDevMode(*p, devMode, merged);
    // Folder and picture quality are taken from the configuration as it is now; the device context
    // does not follow later edits of the file.
    auto page = std::make_shared<PdfPageDevice>(MetricsOf(*p, merged), OutputFolder(*p), p->photoQuality);
    return gdi::CreatePageDC(page);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEA* devMode) {
    // Must stay alive until CreateDCA returns, because the call receives a pointer into it.
    std::string d = device ? base::toUtf8(std::u16string_view(device)) : std::string();
    (void)driver;
    (void)port;
    return CreateDCA(nullptr, device ? d.c_str() : nullptr, nullptr, devMode);
}

namespace {

PdfPageDevice* pageOf(HDC hdc) {
    // The cast gives null for a context with no page device or one of another kind; callers then
    // return SP_ERROR with the error code set here.
    auto* page = dynamic_cast<PdfPageDevice*>(gdi::GetDCPageDevice(hdc));
    if (!page) SetLastError(win32::ERROR_INVALID_HANDLE);
    return page;
}

}  // namespace

int StartDocW(HDC hdc, const DOCINFOW* info) {
    PdfPageDevice* page = pageOf(hdc);
    if (!page) return SP_ERROR;
    if (!info || info->cbSize < static_cast<int>(sizeof(int) + sizeof(LPCWSTR))) {
        SetLastError(win32::ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    // A null document name becomes an empty one. The output and datatype members are not read.
    std::u16string name = info->lpszDocName ? std::u16string(info->lpszDocName) : std::u16string();
    return page->StartDoc(name);
}

int StartPage(HDC hdc) {
    // A job runs as StartDocW, then StartPage and EndPage around each page, then EndDoc, or
    // AbortDoc to give it up. These wrappers keep no state of their own and pass the device's
    // result on.
    PdfPageDevice* page = pageOf(hdc);
    return page ? page->StartPage() : SP_ERROR;
}

int EndPage(HDC hdc) {
    PdfPageDevice* page = pageOf(hdc);
    return page ? page->EndPage() : SP_ERROR;
}

int EndDoc(HDC hdc) {
    PdfPageDevice* page = pageOf(hdc);
    return page ? page->EndDoc() : SP_ERROR;
}

int AbortDoc(HDC hdc) {
    PdfPageDevice* page = pageOf(hdc);
    return page ? page->AbortDoc() : SP_ERROR;
}

void SetPropertiesPrompt(PropertiesPrompt prompt) {
    // Passing null brings the built-in dialog back.
    gPrompt.store(prompt);
}

std::string LastPrintedDocument() {
    return LastPrintedFile();
}

namespace {

int PromptBuiltIn(HWND window, const char*, const PrinterConfig& printer, DEVMODEA& devMode) {
    // The separate name is not needed, since the dialog takes its title from `printer`. Its IDOK
    // is the 1 that DocumentPropertiesA tests for.
    return RunPropertiesDialog(window, printer, devMode);
}

}  // namespace

}  // namespace platform::print
