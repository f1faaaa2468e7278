// The user's e-mail addresses for the mail dialogs: from Extended MAPI when the default mail program is
// Outlook, otherwise from the WAB library; the address check and the contact sort.
#pragma once

#include <vector>

#include "app/albums/string_pair.h"
#include "platform/mapi/mapix.h"
#include "platform/win32/module.h"
#include "platform/win32/windef.h"

namespace hubvane {

// first: the address, second: the display name.
using ContactList = std::vector<StringPair>;

// True when HKLM\SOFTWARE\Clients\Mail names Outlook ("Outlook" or "Microsoft Outlook", any case).
bool GetDefaultMailClient();
// At least 6 characters, one '@' with a character before it and at least 4 characters from it on; no
// control character, blank, '<' or '>' anywhere (a value that could say more than one address).
bool IsValidEmailAddress(const char16_t* text);
// Sorts in place (unstable): key 1 by display name, any other key by address, with CompareStringW flags.
void SortContacts(ContactList* list, int key, DWORD compareFlags);

class CWabContacts {
  public:
    explicit CWabContacts(HANDLE cancelEvent);
    virtual ~CWabContacts();
    CWabContacts(const CWabContacts&) = delete;
    CWabContacts& operator=(const CWabContacts&) = delete;
    // Appends {address, name} of every entry with both; false without the library, when the book cannot
    // be opened or has no container, or when cancelled.
    bool LoadContacts(ContactList* list);
    bool IsCancelled() const;

  private:
    platform::mapi::LPWABOPEN wabOpen_ = nullptr;
    HMODULE library_ = nullptr;
    HANDLE cancel_;
};

class COutlookContacts {
  public:
    COutlookContacts(HWND parent, HANDLE cancelEvent);
    ~COutlookContacts();
    COutlookContacts(const COutlookContacts&) = delete;
    COutlookContacts& operator=(const COutlookContacts&) = delete;
    HRESULT Logon(const char16_t* profileName);
    bool Logoff();
    // 0 without a session or list; the address book's failure unchanged; E_FAIL (list emptied) when
    // cancelled.
    HRESULT LoadContacts(ContactList* list, bool personalBookOnly);
    HRESULT ReadContainer(platform::mapi::IAddrBook* book, ULONG cbEntryId,
                          const platform::mapi::ENTRYID* entryId, ULONG tableFlags, ContactList* list);
    bool IsCancelled() const;

  private:
    HWND parent_;
    HANDLE cancel_;
    platform::mapi::IMAPISession* session_ = nullptr;
    char16_t profile_[260]{};
    HMODULE library_ = nullptr;
    platform::mapi::LPMAPIUNINITIALIZE uninitialize_ = nullptr;
    platform::mapi::LPMAPILOGONEX logon_ = nullptr;
    platform::mapi::LPMAPIFREEBUFFER freeBuffer_ = nullptr;
    platform::mapi::LPHRQUERYALLROWS queryAllRows_ = nullptr;
};

// What both mail dialogs do: the contacts of the default mail program's book (with `secondCall` the
// personal book is read when the first read gave none), sorted by address ignoring case.
ContactList ReadAddressBook(bool secondCall);

}  // namespace hubvane
