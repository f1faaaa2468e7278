// Printing: the spooler calls with the platform's names and semantics over a virtual spooler whose
// printers write PDF documents (printer_config.h says where the printers come from). A printer context
// is a platform/gdi page context: it answers the page's capabilities and takes StretchDIBits, placed
// as images; other drawing on it fails with ERROR_NOT_SUPPORTED. Every call is safe from any thread.
#pragma once

#include <string>

#include "platform/print/print_types.h"

namespace platform::print {

// Level 2 only; flags PRINTER_ENUM_LOCAL / _CONNECTIONS list every printer, PRINTER_ENUM_DEFAULT
// the default one. A buffer too small: FALSE, ERROR_INSUFFICIENT_BUFFER and the size in `needed`.
// No printers: TRUE with 0 needed and 0 returned.
BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed,
                   LPDWORD returned);
// PD_RETURNDEFAULT only (no dialog): new global blocks with the default printer's DEVMODE and DEVNAMES
// (the caller frees them). FALSE when there is no default printer or the record's size is not ours.
BOOL PrintDlgA(PRINTDLGA* dialog);
BOOL PrintDlgW(PRINTDLGW* dialog);
// Names match case-insensitively over the whole name.
BOOL OpenPrinterA(LPSTR name, HANDLE* printer, void* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2: PRINTER_INFO_2A with its strings and DEVMODE in the buffer, as EnumPrintersA.
BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD bufferSize, LPDWORD needed);
// DC_PAPERS (WORD ids), DC_PAPERSIZE (POINT, tenths of a millimetre, portrait), DC_PAPERNAMES (64
// characters each, terminated when shorter): the count, written to `output` when not null; -1 for an
// unknown printer or query, or a DEVMODE that fails its check.
int DeviceCapabilitiesA(LPCSTR device, LPCSTR port, WORD capability, LPSTR output, const DEVMODEA* devMode);
// mode 0: the size of the driver's DEVMODE. DM_OUT_BUFFER: the printer's defaults, merged with `in`
// under DM_IN_BUFFER, written to `out` (which may be `in`); DM_IN_PROMPT first shows the printer's
// properties dialog (paper, orientation, copies) over `window` and answers IDOK (1) or IDCANCEL (2),
// `out` written only on IDOK. A DEVMODE whose dmSize and dmDriverExtra pass the driver's record is
// refused (-1, ERROR_INVALID_PARAMETER).
LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR deviceName, DEVMODEA* out, DEVMODEA* in,
                         DWORD mode);
// A printer context for `device` (driver and port are not used), its page set by the DEVMODE merged
// over the printer's defaults; null for an unknown printer or a refused DEVMODE. Deleted with
// gdi::DeleteDC (an unfinished job is abandoned).
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* devMode);
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEA* devMode);
// The job id, or SP_ERROR. The output file of DOCINFO is not used: documents go to the printer's folder.
int StartDocW(HDC hdc, const DOCINFOW* info);
int StartPage(HDC hdc);
int EndPage(HDC hdc);
// Writes the document (nothing for a job without pages).
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);

// The properties dialog DM_IN_PROMPT shows: the caller's merged DEVMODE edited in place; IDOK or
// IDCANCEL. Tests and the window layer may replace it (null: the built-in dialog).
using PropertiesPrompt = int (*)(HWND window, const char* printerName, const struct PrinterConfig& printer,
                                 DEVMODEA& devMode);
void SetPropertiesPrompt(PropertiesPrompt prompt);

// The Linux path of the last document this process printed ("" before the first).
std::string LastPrintedDocument();

}  // namespace platform::print
