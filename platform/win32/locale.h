// Date and time formats of the default (English) locale: GetDateFormatW / GetTimeFormatW.
//
// Date pictures: d dd ddd dddd, M MM MMM MMMM, y yy yyyy (yyy as yyyy), g; time pictures: h hh (12 h),
// H HH, m mm, s ss, t (A/P) tt (AM/PM); text in single quotes is copied ('' is a quote). A null
// picture gives the short date "M/d/yyyy", the long date "dddd, MMMM d, yyyy" (DATE_LONGDATE) or the
// time "h:mm:ss tt" (TIME_NOSECONDS drops the seconds). A null time formats the current local time.
#pragma once

#include "platform/win32/time.h"
#include "platform/win32/windef.h"

namespace platform::win32 {

constexpr DWORD DATE_SHORTDATE = 0x00000001;
constexpr DWORD DATE_LONGDATE = 0x00000002;
constexpr DWORD TIME_NOMINUTESORSECONDS = 0x00000001;
constexpr DWORD TIME_NOSECONDS = 0x00000002;
constexpr DWORD TIME_NOTIMEMARKER = 0x00000004;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x00000008;

// Units written including the terminator (size 0: units needed); 0 with ERROR_INSUFFICIENT_BUFFER
// when short, ERROR_INVALID_PARAMETER for a date out of range.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR buffer,
                   int size);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR buffer,
                   int size);

}  // namespace platform::win32
