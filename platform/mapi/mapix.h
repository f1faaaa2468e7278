// Address books as the programs call them: the WAB library ("WAB32.dll", WABOpen) and Extended MAPI
// (MAPI32 ordinals 11 MAPILogonEx, 17 MAPIFreeBuffer, 21 MAPIInitialize, 23 MAPIUninitialize,
// 75 HrQueryAllRows), both over vCard files that are only read.
//
// WAB: the file named by HKCU\Software\Microsoft\WAB\WAB4 "Wab File Name", default
// AppData\Roaming\Address Book\Contacts.vcf; its one container is the personal address book.
// Extended MAPI: a profile is a folder under AppData\Local\MAPI Profiles (the default one named by
// [General] DefaultProfile of its profiles.ini); each .vcf file in it is a container of the root's
// hierarchy, but Contacts.vcf, the personal address book (GetPAB). No such profile: the log-on is refused.
// A row per card: PR_DISPLAY_NAME_W (FN) and PR_EMAIL_ADDRESS_W (the preferred EMAIL, else the first);
// a card with X-EX-DN is an Exchange entry (PR_ADDRTYPE_W "EX", the DN as PR_EMAIL_ADDRESS_W, its EMAIL
// as PR_SMTP_ADDRESS_W). A missing value is a PT_ERROR column. Buffers (row sets, property blocks,
// entry ids) are freed with MAPIFreeBuffer or the WAB object's FreeBuffer.
#pragma once

#include <string>

#include "platform/base/ntstatus.h"
#include "platform/mapi/mapi.h"
#include "platform/win32/module.h"
#include "platform/win32/windef.h"

namespace platform::mapi {

constexpr ULONG PT_LONG = 0x0003, PT_ERROR = 0x000A, PT_UNICODE = 0x001F, PT_BINARY = 0x0102;
constexpr ULONG PROP_TYPE(ULONG tag) {
    return tag & 0xFFFF;
}
constexpr ULONG PROP_ID(ULONG tag) {
    return tag >> 16;
}
constexpr ULONG PR_OBJECT_TYPE = 0x0FFE0003, PR_ENTRYID = 0x0FFF0102, PR_DISPLAY_NAME_W = 0x3001001F,
                PR_ADDRTYPE_W = 0x3002001F, PR_EMAIL_ADDRESS_W = 0x3003001F, PR_SMTP_ADDRESS_W = 0x39FE001F;

constexpr ULONG MAPI_UNICODE = 0x80000000, MAPI_BEST_ACCESS = 0x00000010, WAB_PROFILE_CONTENTS = 0x00200000,
                MAPI_NEW_SESSION = 0x00000002, MAPI_EXTENDED = 0x00000020, MAPI_USE_DEFAULT = 0x00000040;
constexpr ULONG MAPI_ABCONT = 4, MAPI_MAILUSER = 6;
constexpr LONG BOOKMARK_BEGINNING = 0;

constexpr HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102),
                  MAPI_E_INVALID_ENTRYID = static_cast<HRESULT>(0x80040107),
                  MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010F),
                  MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111),
                  MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605),
                  MAPI_W_ERRORS_RETURNED = static_cast<HRESULT>(0x00040380);

struct SBinary {
    ULONG cb;
    BYTE* lpb;
};

union PropValueUnion {
    LONG l;
    HRESULT err;
    LPWSTR lpszW;
    SBinary bin;
};

struct SPropValue {
    ULONG ulPropTag;
    ULONG dwAlignPad;
    PropValueUnion Value;
};

struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    SPropValue* lpProps;
};

struct SRowSet {
    ULONG cRows;
    SRow aRow[1];
};

struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
};

// A fixed-size tag list to pass where an SPropTagArray is wanted.
template <ULONG N>
struct SizedPropTagArray {
    ULONG cValues = N;
    ULONG aulPropTag[N];
    const SPropTagArray* get() const { return reinterpret_cast<const SPropTagArray*>(this); }
};

struct ENTRYID {
    BYTE abFlags[4];
    BYTE ab[1];
};

// The reference-counted base of the address-book objects.
class MapiUnknown {
  public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    virtual ~MapiUnknown() = default;
};

class IMAPITable : public MapiUnknown {
  public:
    virtual HRESULT SetColumns(const SPropTagArray* columns, ULONG flags) = 0;
    virtual HRESULT SeekRow(LONG bookmark, LONG rowCount, LONG* rowsSought) = 0;
    virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
    // Up to rowCount rows from the current position; an empty set at the end.
    virtual HRESULT QueryRows(LONG rowCount, ULONG flags, SRowSet** rows) = 0;
};

class IABContainer : public MapiUnknown {
  public:
    virtual HRESULT GetContentsTable(ULONG flags, IMAPITable** table) = 0;
    virtual HRESULT GetHierarchyTable(ULONG flags, IMAPITable** table) = 0;
};

class IAddrBook : public MapiUnknown {
  public:
    // An empty entry id opens the root container (Extended MAPI). The object out is an IABContainer.
    virtual HRESULT OpenEntry(ULONG cbEntryID, const ENTRYID* entryId, const void* iid, ULONG flags,
                              ULONG* objectType, MapiUnknown** object) = 0;
    virtual HRESULT GetPAB(ULONG* cbEntryID, ENTRYID** entryId) = 0;
};

class IWABObject : public MapiUnknown {
  public:
    virtual ULONG FreeBuffer(void* buffer) = 0;
};

class IMAPISession : public MapiUnknown {
  public:
    virtual HRESULT OpenAddressBook(ULONG_PTR uiParam, const void* iid, ULONG flags, IAddrBook** book) = 0;
    virtual HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;
};

using LPWABOPEN = HRESULT (*)(IAddrBook** book, IWABObject** wab, void* params, DWORD reserved);
using LPMAPIINITIALIZE = HRESULT (*)(void* init);
using LPMAPIUNINITIALIZE = void (*)();
using LPMAPILOGONEX = HRESULT (*)(ULONG_PTR uiParam, LPWSTR profileName, LPWSTR password, FLAGS flags,
                                  IMAPISession** session);
using LPMAPIFREEBUFFER = ULONG (*)(void* buffer);
using LPHRQUERYALLROWS = HRESULT (*)(IMAPITable* table, const SPropTagArray* columns, void* restriction,
                                     void* sortOrder, LONG maxRows, SRowSet** rows);

constexpr WORD kOrdinalMAPILogonEx = 11, kOrdinalMAPIFreeBuffer = 17, kOrdinalMAPIInitialize = 21,
               kOrdinalMAPIUninitialize = 23, kOrdinalHrQueryAllRows = 75;

HRESULT WABOpen(IAddrBook** book, IWABObject** wab, void* params, DWORD reserved);
HRESULT MAPIInitialize(void* init);
void MAPIUninitialize();
HRESULT MAPILogonEx(ULONG_PTR uiParam, LPWSTR profileName, LPWSTR password, FLAGS flags,
                    IMAPISession** session);
ULONG MAPIFreeBuffer(void* buffer);
HRESULT HrQueryAllRows(IMAPITable* table, const SPropTagArray* columns, void* restriction, void* sortOrder,
                       LONG maxRows, SRowSet** rows);

// The Extended MAPI ordinals, for every provider that registers "MAPI32.DLL".
std::vector<win32::BuiltinExport> extendedMapiExports();
// Registers "WAB32.dll" (WABOpen) and, when HKLM\Software\Microsoft\WAB\DLLPath does not exist, writes it
// with an empty default value (the library is then loaded by name).
void registerAddressBooks();

// The WAB file's Windows path as the registry names it (default under AppData\Roaming).
std::u16string wabFilePath();
// The folder of the MAPI profiles (Windows path).
std::u16string mapiProfilesFolder();

}  // namespace platform::mapi
