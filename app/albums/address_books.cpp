// The address-book readers over WAB and Extended MAPI, the address check and the contact sort.
#include "app/albums/address_books.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/win32/registry.h"
#include "platform/win32/strings.h"
#include "platform/win32/sync.h"

using namespace platform::win32;
namespace mapi = platform::mapi;

namespace hubvane {

namespace {

// The log-on flags as the program passes them (the extended bit where a new-session bit was named).
constexpr ULONG kLogonWithProfile = mapi::MAPI_UNICODE | mapi::MAPI_EXTENDED | mapi::MAPI_LOGON_UI;
// The two sets differ only in MAPI_USE_DEFAULT, the 0x40 that turns 0x80000021 into 0x80000061.
// Logon picks the first when it is given a profile name and the second when it is not.
constexpr ULONG kLogonDefault = kLogonWithProfile | mapi::MAPI_USE_DEFAULT;
static_assert(kLogonWithProfile == 0x80000021 && kLogonDefault == 0x80000061);

// The sort's settings, read by the comparison.
int g_sortKey = 2;
// File-level variables because the comparison takes only the two pairs. SortContacts sets both
// before it sorts.
DWORD g_sortFlags = 0;

const char16_t* sortText(const StringPair& p) {
    return g_sortKey == 1 ? p.second.c_str() : p.first.c_str();
}

// A strict "less than", so equal texts are never swapped. CompareStringW returns 0 on failure,
// which is not CSTR_LESS_THAN either, so a failed comparison leaves the pair as it stands.
bool before(const StringPair& a, const StringPair& b) {
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, g_sortFlags, sortText(a), -1, sortText(b), -1) ==
           CSTR_LESS_THAN;
}

// Finishes the short ranges quickSort leaves. The range must hold at least one element, since the
// scan starts at first + 1.
void insertionSort(StringPair* first, StringPair* last) {
    for (StringPair* i = first + 1; i < last; ++i)
        for (StringPair* j = i; j > first && before(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
}

// Loops on one side of the partition and recurses into the other until at most 16 elements are
// left, which insertionSort then finishes.
void quickSort(StringPair* first, StringPair* last) {
    while (last - first > 16) {
        // The middle element is the pivot, so a list that is already sorted splits evenly. It
        // waits in the last slot during the scan: with 17 elements, element 8 changes places with
        // element 16.
        StringPair* mid = first + (last - first) / 2;
        std::swap(*mid, *(last - 1));
        // Everything before store sorts before the pivot. The scan stops short of the last slot,
        // so the pivot is not compared with itself.
        StringPair* store = first;
        for (StringPair* i = first; i < last - 1; ++i)
            if (before(*i, *(last - 1))) std::swap(*i, *store++);
        // The pivot lands in its final place. Both sides leave it out from here on, so each pass
        // works on a shorter range even when nothing sorted before it.
        std::swap(*store, *(last - 1));
        // The smaller side first keeps the depth logarithmic.
        if (store - first < last - store - 1) {
            quickSort(first, store);
            first = store + 1;
        } else {
            quickSort(store + 1, last);
            last = store;
        }
    }
    if (last - first > 1) insertionSort(first, last);
}

// MAPI reports a column it could not fill under the same property id with an error type. Comparing
// the whole tag rejects such a value before its union is read as a string pointer.
bool isUnicodeText(const mapi::SPropValue& v, ULONG tag) {
    return v.ulPropTag == tag && v.Value.lpszW != nullptr;
}

// Matches on the property id alone, so the value found may carry another type, such as an error.
// The caller has to compare the full tag before using the value; null means the row has no such
// column.
const mapi::SPropValue* column(const mapi::SRow& row, ULONG tag) {
    for (ULONG i = 0; i < row.cValues; ++i)
        if (mapi::PROP_ID(row.lpProps[i].ulPropTag) == mapi::PROP_ID(tag)) return &row.lpProps[i];
    return nullptr;
}

template <class Fn>
Fn procOf(HMODULE m, const char* name) {
    // A null module gives a null function, so the constructors can look up their entry points
    // without first checking that the library loaded.
    return m ? reinterpret_cast<Fn>(GetProcAddress(m, name)) : nullptr;
}
template <class Fn>
Fn procOf(HMODULE m, WORD ordinal) {
    // GetProcAddress takes an ordinal in place of a name when it comes in the low word of the
    // pointer, which is what MAKEINTRESOURCEA produces.
    return m ? reinterpret_cast<Fn>(GetProcAddress(m, reinterpret_cast<LPCSTR>(MAKEINTRESOURCEA(ordinal))))
             : nullptr;
}

// Polls with a zero timeout and so does not block; a null event means the work cannot be
// cancelled. The readers poll again after a cancel was seen, so the event has to stay signalled:
// an auto-reset event would be reset by the first successful wait.
bool cancelled(HANDLE event) {
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

}  // namespace

bool GetDefaultMailClient() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Clients\\Mail", 0, KEY_READ, &key) != 0) return false;
    char16_t value[260] = {};
    // Registry text may be stored without a terminator. Holding back one character, 518 of the 520
    // bytes, keeps the last zero of the cleared buffer in place.
    DWORD size = sizeof value - sizeof(char16_t);
    // The null value name reads the key's default value. When there is none, the buffer stays
    // empty and matches neither name below.
    RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    for (const char16_t* name : {u"Outlook", u"Microsoft Outlook"})
        if (CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, value, -1, name, -1) == CSTR_EQUAL)
            return true;
    return false;
}

bool IsValidEmailAddress(const char16_t* text) {
    if (!text) return false;
    std::u16string_view s(text);
    if (s.size() < 6) return false;
    if (std::any_of(s.begin(), s.end(),
                    [](char16_t c) { return c < 0x20 || c == 0x7F || c == u' ' || c == u'<' || c == u'>'; }))
        return false;
    size_t at = s.find(u'@');
    return at != std::u16string_view::npos && at >= 1 && s.size() - at >= 4;
}

// The key and flags reach the comparison through shared variables, so two sorts must not run at
// the same time. A null list is ignored, and a list of one or none needs no sorting.
void SortContacts(ContactList* list, int key, DWORD compareFlags) {
    if (!list) return;
    g_sortKey = key;
    g_sortFlags = compareFlags;
    if (list->size() > 1) quickSort(list->data(), list->data() + list->size());
}

// Finds the library through the default value of the WAB DLLPath key. Every early return leaves
// wabOpen_ null, and LoadContacts then reports false, so construction itself needs no error
// result.
CWabContacts::CWabContacts(HANDLE cancelEvent) : cancel_(cancelEvent) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\WAB\\DLLPath", 0, KEY_READ, &key) != 0)
        return;
    char16_t path[260] = {};
    DWORD size = sizeof path - sizeof(char16_t), type = 0;
    LSTATUS r = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    // A value that cannot be read names nothing: nothing is loaded.
    if (r != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return;
    // The key can exist with an empty default value; the plain library name is used then.
    library_ = LoadLibraryW(path[0] ? path : u"WAB32.dll");
    wabOpen_ = procOf<mapi::LPWABOPEN>(library_, "WABOpen");
}

CWabContacts::~CWabContacts() {
    if (library_) FreeLibrary(library_);
}

bool CWabContacts::IsCancelled() const {
    return cancelled(cancel_);
}

// Opens the address book, then its personal container, then the container's table, and reads the
// rows one by one. Entries appended before a cancel stay in the list although the result is false.
bool CWabContacts::LoadContacts(ContactList* list) {
    // wabOpen_ is null both when the library did not load and when it lacks the export, so this
    // one test covers both.
    if (!list || !wabOpen_) return false;
    mapi::IAddrBook* book = nullptr;
    mapi::IWABObject* wab = nullptr;
    // A call that failed may still have handed out one of the two objects, so each is released on
    // its own.
    if (FAILED(wabOpen_(&book, &wab, nullptr, 0)) || !book || !wab) {
        if (book) book->Release();
        if (wab) wab->Release();
        return false;
    }
    ULONG cb = 0;
    mapi::ENTRYID* pab = nullptr;
    mapi::MapiUnknown* opened = nullptr;
    ULONG type = 0;
    if (SUCCEEDED(book->GetPAB(&cb, &pab)) && pab)
        book->OpenEntry(cb, pab, nullptr, mapi::MAPI_BEST_ACCESS, &type, &opened);
    // The entry id was allocated by the WAB and goes back through its own FreeBuffer. It is needed
    // only until OpenEntry has run.
    if (pab) wab->FreeBuffer(pab);
    auto* container = static_cast<mapi::IABContainer*>(opened);
    // Without a container there is nothing to read, and nothing was read.
    bool result = container != nullptr;
    mapi::IMAPITable* table = nullptr;
    if (container &&
        SUCCEEDED(container->GetContentsTable(mapi::MAPI_UNICODE | mapi::WAB_PROFILE_CONTENTS, &table)) &&
        table) {
        // The order given here fixes the places used below: property 0 is the display name,
        // property 1 the address.
        mapi::SizedPropTagArray<3> columns{
            3, {mapi::PR_DISPLAY_NAME_W, mapi::PR_EMAIL_ADDRESS_W, mapi::PR_ENTRYID}};
        table->SetColumns(columns.get(), 0);
        table->SeekRow(mapi::BOOKMARK_BEGINNING, 0, nullptr);
        ULONG count = 0;
        table->GetRowCount(0, &count);
        // The row count is only an upper limit. An empty row set or a failed query ends the loop
        // earlier, and what was read by then still counts as success.
        for (ULONG i = 0; i < count && result; ++i) {
            if (IsCancelled()) {
                result = false;
                break;
            }
            mapi::SRowSet* rows = nullptr;
            if (FAILED(table->QueryRows(1, 0, &rows)) || !rows) break;
            const bool atEnd = rows->cRows == 0;
            for (ULONG r = 0; r < rows->cRows; ++r) {
                // A cancel here does not leave the loop, because the properties of the remaining
                // rows still have to be freed. The false result stops further appending and ends
                // the outer loop.
                if (IsCancelled()) result = false;
                const mapi::SRow& row = rows->aRow[r];
                // The count and tag tests come before the first character of each text is read,
                // since a value with another tag holds no usable pointer. Entries with an empty
                // name or address are left out.
                if (result && row.cValues >= 2 && isUnicodeText(row.lpProps[1], mapi::PR_EMAIL_ADDRESS_W) &&
                    isUnicodeText(row.lpProps[0], mapi::PR_DISPLAY_NAME_W) && row.lpProps[1].Value.lpszW[0] &&
                    row.lpProps[0].Value.lpszW[0])
                    list->push_back({row.lpProps[1].Value.lpszW, row.lpProps[0].Value.lpszW});
                // Each row's property array is a separate allocation, so it is freed before the
                // row set that points to it.
                wab->FreeBuffer(row.lpProps);
            }
            wab->FreeBuffer(rows);
            if (atEnd) break;
        }
        table->Release();
    }
    if (container) container->Release();
    book->Release();
    wab->Release();
    return result;
}

// Resolves the MAPI functions by ordinal and initializes MAPI. Whatever is missing stays null and
// is tested where it is used; without logon_, for instance, Logon returns E_FAIL.
COutlookContacts::COutlookContacts(HWND parent, HANDLE cancelEvent) : parent_(parent), cancel_(cancelEvent) {
    library_ = LoadLibraryW(u"MAPI32.DLL");
    auto initialize = procOf<mapi::LPMAPIINITIALIZE>(library_, mapi::kOrdinalMAPIInitialize);
    uninitialize_ = procOf<mapi::LPMAPIUNINITIALIZE>(library_, mapi::kOrdinalMAPIUninitialize);
    logon_ = procOf<mapi::LPMAPILOGONEX>(library_, mapi::kOrdinalMAPILogonEx);
    freeBuffer_ = procOf<mapi::LPMAPIFREEBUFFER>(library_, mapi::kOrdinalMAPIFreeBuffer);
    queryAllRows_ = procOf<mapi::LPHRQUERYALLROWS>(library_, mapi::kOrdinalHrQueryAllRows);
    // From here on a non-null uninitialize_ also means that MAPIInitialize succeeded. The
    // destructor relies on this to call MAPIUninitialize only as the counterpart of a successful
    // start.
    if (initialize && uninitialize_ && FAILED(initialize(nullptr))) uninitialize_ = nullptr;
    if (!initialize) uninitialize_ = nullptr;
}

// The order matters: the session ends while MAPI is still initialized, and the library goes last
// because the calls before it run code inside it.
COutlookContacts::~COutlookContacts() {
    Logoff();
    if (uninitialize_) uninitialize_();
    if (library_) FreeLibrary(library_);
}

bool COutlookContacts::IsCancelled() const {
    return cancelled(cancel_);
}

// Without a name the default profile is asked for. session_ is overwritten by the call, so an open
// session has to be logged off before another log-on.
HRESULT COutlookContacts::Logon(const char16_t* profileName) {
    if (!logon_) return E_FAIL;
    ULONG flags = kLogonDefault;
    if (profileName) {
        std::u16string_view name(profileName);
        // The buffer is cleared first and at most 259 of its 260 characters are copied, so the
        // name stays terminated and nothing of a longer earlier name is left behind it.
        std::fill(std::begin(profile_), std::end(profile_), u'\0');
        std::copy_n(name.begin(), std::min<size_t>(name.size(), 259), profile_);
        flags = kLogonWithProfile;
    }
    return logon_(reinterpret_cast<ULONG_PTR>(parent_), profile_, nullptr, flags, &session_);
}

// Having no session counts as success, so the destructor can call this again after an explicit
// log-off. When the log-off fails, the session is kept and the call can be repeated.
bool COutlookContacts::Logoff() {
    if (!session_) return true;
    if (FAILED(session_->Logoff(reinterpret_cast<ULONG_PTR>(parent_), 0, 0))) return false;
    session_->Release();
    session_ = nullptr;
    return true;
}

// Reads either the personal address book alone or the containers listed in the root's hierarchy
// table, each through ReadContainer, which appends to the same list.
HRESULT COutlookContacts::LoadContacts(ContactList* list, bool personalBookOnly) {
    if (!session_ || !list) return 0;
    mapi::IAddrBook* book = nullptr;
    HRESULT hr = session_->OpenAddressBook(reinterpret_cast<ULONG_PTR>(parent_), nullptr, 0, &book);
    // MAPI_W_ERRORS_RETURNED is a warning and passes the FAILED test, so it is checked by name.
    // The caller then gets that code back with nothing read.
    if (FAILED(hr) || hr == mapi::MAPI_W_ERRORS_RETURNED || !book) {
        if (book) book->Release();
        return hr;
    }
    HRESULT result = E_FAIL;
    if (personalBookOnly) {
        ULONG cb = 0;
        mapi::ENTRYID* pab = nullptr;
        result = book->GetPAB(&cb, &pab);
        if (SUCCEEDED(result)) result = ReadContainer(book, cb, pab, mapi::MAPI_UNICODE, list);
        if (pab && freeBuffer_) freeBuffer_(pab);
    } else {
        mapi::MapiUnknown* opened = nullptr;
        ULONG type = 0;
        // An empty entry id opens the root container of the address book, whose hierarchy table
        // lists the containers below it.
        book->OpenEntry(0, nullptr, nullptr, 0, &type, &opened);
        auto* root = static_cast<mapi::IABContainer*>(opened);
        mapi::IMAPITable* hierarchy = nullptr;
        if (root && SUCCEEDED(root->GetHierarchyTable(mapi::MAPI_UNICODE, &hierarchy)) && hierarchy) {
            ULONG count = 0;
            hierarchy->GetRowCount(0, &count);
            mapi::SizedPropTagArray<2> columns{2, {mapi::PR_ENTRYID, mapi::PR_DISPLAY_NAME_W}};
            mapi::SRowSet* rows = nullptr;
            if (queryAllRows_ &&
                SUCCEEDED(queryAllRows_(hierarchy, columns.get(), nullptr, nullptr, static_cast<LONG>(count),
                                        &rows)) &&
                rows) {
                for (ULONG i = 0; i < rows->cRows && !IsCancelled(); ++i) {
                    const mapi::SPropValue* id = column(rows->aRow[i], mapi::PR_ENTRYID);
                    // column matches by id only; this drops a row whose entry id came back as an
                    // error value.
                    if (!id || id->ulPropTag != mapi::PR_ENTRYID) continue;
                    HRESULT read = ReadContainer(book, id->Value.bin.cb,
                                                 reinterpret_cast<const mapi::ENTRYID*>(id->Value.bin.lpb),
                                                 mapi::MAPI_UNICODE, list);
                    // One readable container is enough for success: if the first and third fail
                    // and the second is read, the result is S_OK. With none read it stays E_FAIL.
                    if (SUCCEEDED(read)) result = S_OK;
                }
                // Freeing has its own loop because the reading loop can stop at a cancel or skip
                // rows, and the properties of those rows need freeing as well.
                for (ULONG i = 0; i < rows->cRows; ++i)
                    if (freeBuffer_) freeBuffer_(rows->aRow[i].lpProps);
                if (freeBuffer_) freeBuffer_(rows);
            }
            hierarchy->Release();
        }
        if (root) root->Release();
    }
    book->Release();
    // Catches a cancel that came at a point where no reader noticed it. The list is emptied
    // completely, including anything it held before the call.
    if (IsCancelled()) {
        list->clear();
        return E_FAIL;
    }
    return result;
}

// Appends the usable entries of one container. E_UNEXPECTED means that the container or its table
// could not be opened; once the table is open, only a cancel makes the result a failure, even if a
// later row query fails.
HRESULT COutlookContacts::ReadContainer(mapi::IAddrBook* book, ULONG cbEntryId, const mapi::ENTRYID* entryId,
                                        ULONG tableFlags, ContactList* list) {
    if (IsCancelled()) return E_FAIL;
    if (!book || !list) return E_INVALIDARG;
    mapi::MapiUnknown* opened = nullptr;
    ULONG type = 0;
    book->OpenEntry(cbEntryId, entryId, nullptr, 0, &type, &opened);
    auto* container = static_cast<mapi::IABContainer*>(opened);
    if (!container) return E_UNEXPECTED;
    mapi::IMAPITable* table = nullptr;
    if (FAILED(container->GetContentsTable(tableFlags, &table)) || !table) {
        container->Release();
        return E_UNEXPECTED;
    }
    HRESULT result = S_OK;
    ULONG count = 0;
    HRESULT hr = table->GetRowCount(0, &count);
    if (SUCCEEDED(hr) && count > 0) {
        mapi::SizedPropTagArray<4> columns{4,
                                           {mapi::PR_ADDRTYPE_W, mapi::PR_DISPLAY_NAME_W,
                                            mapi::PR_EMAIL_ADDRESS_W, mapi::PR_SMTP_ADDRESS_W}};
        hr = table->SetColumns(columns.get(), 0);
        // The count is taken again once the columns are set. If either call fails, the loop below
        // does not run and the container counts as read without entries.
        if (SUCCEEDED(hr)) hr = table->GetRowCount(0, &count);
    }
    for (ULONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        if (IsCancelled()) {
            // This also drops what earlier containers added, so a cancelled read leaves no partial
            // list.
            list->clear();
            result = E_FAIL;
            break;
        }
        mapi::SRowSet* rows = nullptr;
        if (FAILED(table->QueryRows(1, 0, &rows)) || !rows) break;
        const bool atEnd = rows->cRows == 0;
        for (ULONG r = 0; r < rows->cRows; ++r) {
            const mapi::SRow& row = rows->aRow[r];
            if (row.cValues >= 4) {
                const mapi::SPropValue& kind = row.lpProps[0];
                // For an Exchange entry the e-mail address property holds a directory name and not
                // an Internet address, so the SMTP column (3) is read; other address types use
                // column 2.
                const bool exchange = isUnicodeText(kind, mapi::PR_ADDRTYPE_W) &&
                                      std::u16string_view(kind.Value.lpszW) == u"EX";
                const mapi::SPropValue& address = row.lpProps[exchange ? 3 : 2];
                const mapi::SPropValue& name = row.lpProps[1];
                // The expected tag has to follow the column chosen above, or valid Exchange
                // addresses would be turned away. IsValidEmailAddress then drops entries that
                // cannot be used as a recipient.
                if (isUnicodeText(address, exchange ? mapi::PR_SMTP_ADDRESS_W : mapi::PR_EMAIL_ADDRESS_W) &&
                    isUnicodeText(name, mapi::PR_DISPLAY_NAME_W) && address.Value.lpszW[0] &&
                    name.Value.lpszW[0] && IsValidEmailAddress(address.Value.lpszW))
                    list->push_back({address.Value.lpszW, name.Value.lpszW});
            }
            if (freeBuffer_) freeBuffer_(row.lpProps);
        }
        if (freeBuffer_) freeBuffer_(rows);
        if (atEnd) break;
    }
    table->Release();
    container->Release();
    return result;
}

// Runs without a parent window or cancel event. The results of the calls are not looked at:
// whatever fails simply adds no contacts, and the caller may get an empty list. secondCall has no
// effect on the WAB branch.
ContactList ReadAddressBook(bool secondCall) {
    ContactList list;
    if (GetDefaultMailClient()) {
        auto reader = std::make_unique<COutlookContacts>(nullptr, nullptr);
        reader->Logon(nullptr);
        reader->LoadContacts(&list, false);
        if (secondCall && list.empty()) reader->LoadContacts(&list, true);
        reader->Logoff();
    } else {
        CWabContacts reader(nullptr);
        reader.LoadContacts(&list);
    }
    // Key 2 sorts by address, as any key other than 1 does.
    SortContacts(&list, 2, NORM_IGNORECASE);
    return list;
}

}  // namespace hubvane
