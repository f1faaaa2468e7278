// Date and time pictures of the English locale.
#include "platform/win32/locale.h"

#include <cstring>
#include <string>

#include "platform/win32/error.h"

namespace platform::win32 {

namespace {

// Indexed by wDayOfWeek, where 0 is Sunday, so the order must stay.
const char16_t* const kDays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                 u"Thursday", u"Friday", u"Saturday"};
// January is at index 0 while wMonth starts at 1, hence the shift in expand.
const char16_t* const kMonths[] = {u"January",   u"February", u"March",    u"April",
                                   u"May",       u"June",     u"July",     u"August",
                                   u"September", u"October",  u"November", u"December"};

// Puts digits in front, lowest first; the loop runs at least once, so 0 gives "0". width is a
// minimum and never cuts: 7 with width 2 gives "07", 2024 with width 1 stays "2024".
std::u16string number(unsigned v, int width) {
    std::u16string s;
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
    return s;
}

// Lengths include the terminator: "1/2/2024" needs 9. Size 0 only asks for the length, so buffer
// may be null then.
int out(const std::u16string& s, LPWSTR buffer, int size) {
    int need = static_cast<int>(s.size()) + 1;
    if (size == 0) return need;
    if (!buffer || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, s.c_str(), static_cast<size_t>(need) * sizeof(WCHAR));
    return need;
}

// Expands a picture; `date` chooses which letters are fields.
std::u16string expand(const std::u16string& pic, const SYSTEMTIME& t, bool date, DWORD flags) {
    std::u16string r;
    for (size_t i = 0; i < pic.size();) {
        char16_t c = pic[i];
        // Must come before the quoted-text case, which would take the first quote as an opening
        // one.
        if (c == u'\'' && i + 1 < pic.size() && pic[i + 1] == u'\'') {
            r += u'\'';  // '' is a quote
            i += 2;
            continue;
        }
        // Copies up to the closing quote, with a doubled quote inside standing for one: 'o''clock'
        // gives o'clock.
        if (c == u'\'') {
            size_t j = i + 1;
            for (; j < pic.size(); ++j) {
                if (pic[j] == u'\'') {
                    if (j + 1 < pic.size() && pic[j + 1] == u'\'') {
                        r += u'\'';
                        ++j;
                        continue;
                    }
                    break;
                }
                r += pic[j];
            }
            // Without a closing quote the rest of the picture is copied as text; i then lies past
            // the end and the loop stops.
            i = j + 1;
            continue;
        }
        // A run of the same letter is one field, and its length chooses the form.
        size_t n = 1;
        while (i + n < pic.size() && pic[i + n] == c) ++n;
        // Letters are case-sensitive, M for months and m for minutes, and a letter of the other
        // kind of picture is copied as plain text.
        bool field = date ? (c == u'd' || c == u'M' || c == u'y' || c == u'g')
                          : (c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't');
        if (!field) {
            r += c;
            ++i;
            continue;
        }
        int w = static_cast<int>(n);
        switch (c) {
            case u'd':
                // One or two letters give the day of the month, three the first three letters of
                // the weekday, such as "Wed", and more the full name. The remainder keeps the
                // index inside the table.
                if (w == 1)
                    r += number(t.wDay, 1);
                else if (w == 2)
                    r += number(t.wDay, 2);
                else if (w == 3)
                    r += std::u16string(kDays[t.wDayOfWeek % 7]).substr(0, 3);
                else
                    r += kDays[t.wDayOfWeek % 7];
                break;
            case u'M':
                // (wMonth + 11) % 12 turns 1 into 0 for January and 12 into 11 for December, and
                // cannot leave the table.
                if (w <= 2)
                    r += number(t.wMonth, w);
                else if (w == 3)
                    r += std::u16string(kMonths[(t.wMonth + 11) % 12]).substr(0, 3);
                else
                    r += kMonths[(t.wMonth + 11) % 12];
                break;
            case u'y':
                // For 2005, y gives "5", yy gives "05" and three or more letters give "2005".
                if (w == 1)
                    r += number(t.wYear % 100, 1);
                else if (w == 2)
                    r += number(t.wYear % 100, 2);
                else
                    r += number(t.wYear, 4);
                break;
            case u'g':
                r += u"A.D.";
                break;
            case u'h': {
                // The flag makes h behave like H, whatever the picture says.
                if (flags & TIME_FORCE24HOURFORMAT) {
                    r += number(t.wHour, w > 1 ? 2 : 1);
                } else {
                    // Hours 0 and 12 both show as 12, and 13 shows as 1.
                    unsigned h = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
                    r += number(h, w > 1 ? 2 : 1);
                }
                break;
            }
            case u'H':
                r += number(t.wHour, w > 1 ? 2 : 1);
                break;
            case u'm':
                r += number(t.wMinute, w > 1 ? 2 : 1);
                break;
            case u's':
                r += number(t.wSecond, w > 1 ? 2 : 1);
                break;
            case u't':
                // Midnight counts as AM and noon as PM. A single t keeps only the first letter.
                if (!(flags & TIME_NOTIMEMARKER))
                    r += std::u16string(t.wHour < 12 ? u"AM" : u"PM").substr(0, w > 1 ? 2 : 1);
                break;
        }
        // Skips the whole run, since the field has used all its letters.
        i += n;
    }
    return r;
}

}  // namespace

int GetDateFormatW(LCID, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR buffer, int size) {
    SYSTEMTIME t;
    if (date) {
        FILETIME ft;
        // The weekday comes from this round trip, so a wrong wDayOfWeek from the caller does not
        // reach the ddd and dddd fields.
        if (!SystemTimeToFileTime(date, &ft) || !FileTimeToSystemTime(&ft, &t)) {  // also fills the weekday
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } else {
        GetLocalTime(&t);
    }
    // Tested here because out would report a negative size as a short buffer.
    if (size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A picture from the caller takes precedence, and DATE_LONGDATE then has no effect.
    std::u16string pic = picture                   ? std::u16string(picture)
                         : (flags & DATE_LONGDATE) ? u"dddd, MMMM d, yyyy"
                                                   : u"M/d/yyyy";
    return out(expand(pic, t, true, flags), buffer, size);
}

int GetTimeFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR buffer, int size) {
    SYSTEMTIME t;
    if (time) {
        // Only the time fields are checked, as a time picture reads no date fields. Milliseconds
        // must be in range although no field prints them.
        if (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        t = *time;
    } else {
        GetLocalTime(&t);
    }
    if (size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // TIME_NOMINUTESORSECONDS is tested first and wins when both flags are set. With neither,
    // 15:05:09 becomes "3:05:09 PM".
    std::u16string pic = picture                             ? std::u16string(picture)
                         : (flags & TIME_NOMINUTESORSECONDS) ? u"h tt"
                         : (flags & TIME_NOSECONDS)          ? u"h:mm tt"
                                                             : u"h:mm:ss tt";
    return out(expand(pic, t, false, flags), buffer, size);
}

}  // namespace platform::win32
