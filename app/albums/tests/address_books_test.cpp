// The address books of the mail dialogs: the address check, the sort, the default mail program, the WAB
// reader over its file and the Extended MAPI reader over a profile (Exchange entries, the personal book,
// cancelling), both against Python's vobject on the same file.
#include "app/albums/address_books.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "app/shell/tests/settings_fixture.h"
#include "platform/base/utf16.h"
#include "platform/mapi/draft_provider.h"
#include "platform/mapi/mapix.h"
#include "platform/win32/handles.h"
#include "platform/win32/registry.h"
#include "platform/win32/strings.h"
#include "platform/win32/sync.h"

namespace hubvane {
namespace {

namespace w = platform::win32;
namespace mapi = platform::mapi;
using platform::base::toUtf8;

// An empty `email` leaves the EMAIL line out altogether, giving a card with a name but no address.
// `more` goes in unchanged before END:VCARD, so every line in it must bring its own CRLF.
std::string card(const std::string& name, const std::string& email, const std::string& more = "") {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\n" +
           (email.empty() ? "" : "EMAIL:" + email + "\r\n") + more + "END:VCARD\r\n";
}

// A null `value` writes the key's default value. A failed ASSERT_EQ returns from this helper only;
// the calling test runs on with the failure recorded.
void setText(HKEY root, const char16_t* key, const char16_t* value, const std::u16string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(w::RegCreateKeyExW(root, key, 0, nullptr, 0, w::KEY_WRITE, nullptr, &k, nullptr), 0);
    // The size counts the terminating null in bytes: "Outlook" has 7 characters, so (7 + 1) * 2 =
    // 16 bytes are stored.
    w::RegSetValueExW(k, value, 0, w::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    w::RegCloseKey(k);
}

// Flattens the list, in list order, to one address, tab, name line per entry, so a single string
// comparison checks content, order and number of entries together.
std::string pairs(const ContactList& list) {
    std::string out;
    for (const StringPair& p : list) out += toUtf8(p.first) + "\t" + toUtf8(p.second) + "\n";
    return out;
}

class AddressBooks : public ::testing::Test {
  protected:
    void SetUp() override {
        mapi::registerAddressBooks();
        mapi::registerDraftProvider();
    }
    // AppData\Roaming and AppData\Local of the sandbox.
    std::string roaming(const std::string& rel) const { return box_.root() + "/config/kovrid/" + rel; }
    std::string local(const std::string& rel) const { return box_.root() + "/data/kovrid/" + rel; }
    void outlook() {
        setText(w::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Clients\\Mail", nullptr, u"Microsoft Outlook");
    }
    // Only names the default profile that Logon(nullptr) picks up. It makes no address files: a
    // test that needs entries writes the .vcf files under "MAPI Profiles/<name>/" itself.
    void profile(const std::string& name) {
        box_.write(local("MAPI Profiles/profiles.ini"), "[General]\nDefaultProfile=" + name + "\n");
    }
    SettingsSandbox box_;
};

}  // namespace

TEST(AddressCheck, TheCasesOfTheAddressCheck) {
    const struct {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {nullptr, false},
        {u"", false},
        {u"a@bcd", false},    // 5 characters: too short
        {u"ab@cde", true},    // 6, two before and three after
        {u"@abcdef", false},  // nothing before the '@'
        {u"abcd@ef", false},  // three from the '@' on
        {u"abc@def", true},
        {u"abcdef", false},  // no '@'
        {u"a@b.c@d", true},  // the first '@' counts
        {u"ann@example.org\r\nRCPT TO:<x@y.z>", false},
        {u"ann@example.org\n", false},
        {u"ann @example.org", false},
        {u"<ann@example.org", false},
        {u"ann@example.org>", false},
        {u"ann\t@example.org", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? toUtf8(c.text) : "null");
        EXPECT_EQ(IsValidEmailAddress(c.text), c.valid);
    }
}

// The key number runs opposite to the member order: 2 sorts by `first`, the address, and 1 by
// `second`, the name. The third argument carries the comparison flags.
TEST(AddressCheck, SortsByAddressOrNameIgnoringCase) {
    ContactList list;
    const char16_t* addresses[] = {u"Bert@x.org", u"carl@x.org", u"anna@x.org", u"Dora@x.org", u"BEA@x.org"};
    for (int round = 0; round < 8; ++round)  // more than the insertion-sort range
        for (const char16_t* a : addresses)
            list.push_back({a, platform::base::toUtf16(std::to_string(round)) + a});
    SortContacts(&list, 2, w::NORM_IGNORECASE);
    // Neighbours may compare equal because of the repeated addresses, so the loop only rules out a
    // pair in descending order.
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_NE(w::CompareStringW(w::LOCALE_SYSTEM_DEFAULT, w::NORM_IGNORECASE, list[i - 1].first.c_str(),
                                    -1, list[i].first.c_str(), -1),
                  w::CSTR_GREATER_THAN);
    EXPECT_EQ(list.front().first, u"anna@x.org");  // "a..." before "B..."
    EXPECT_EQ(list[8].first.substr(0, 1), u"B");
    SortContacts(&list, 1, 0);
    EXPECT_EQ(list.front().second.substr(0, 1), u"0");
    SortContacts(nullptr, 2, 0);  // nothing to do
}

TEST_F(AddressBooks, TheDefaultMailProgram) {
    // This has to come before the loop, whose first pass creates the key.
    EXPECT_FALSE(GetDefaultMailClient());  // no key
    // The rows show that case does not matter and that the whole text has to match: "Microsoft
    // Outlook Express" begins with an accepted name and is still refused.
    for (const auto& [value, outlook] : {std::pair<std::u16string, bool>{u"Outlook", true},
                                         {u"microsoft outlook", true},
                                         {u"Microsoft Outlook Express", false},
                                         {u"Mailer", false},
                                         {u"", false}}) {
        SCOPED_TRACE(toUtf8(value));
        setText(w::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Clients\\Mail", nullptr, value);
        EXPECT_EQ(GetDefaultMailClient(), outlook);
    }
}

TEST_F(AddressBooks, TheWabReaderListsWhatVobjectReadsInFileOrder) {
    if (std::system("/usr/bin/python3 -c 'import vobject' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-vobject is missing (scripts/deps.sh)";
    const std::string fixtures = std::string(KV_SOURCE_DIR) + "/platform/mapi/tests/data/";
    for (const char* file : {"book21.vcf", "book30.vcf", "book40.vcf"}) {
        SCOPED_TRACE(file);
        // The fixture is copied to the place the reader looks in by default, while the script
        // reads the original, so both parse the same bytes.
        box_.write(roaming("Address Book/Contacts.vcf"), Sandbox::read(fixtures + file));
        CWabContacts reader(nullptr);
        ContactList list;
        ASSERT_TRUE(reader.LoadContacts(&list));
        std::string vobject;
        // The deleter is pclose, so the pipe is closed and the child process reaped at the end of
        // each round, even if an assertion leaves the test early.
        std::unique_ptr<FILE, int (*)(FILE*)> p(
            ::popen(("/usr/bin/python3 " + fixtures + "vcards_vobject.py " + fixtures + file).c_str(), "r"),
            ::pclose);
        std::array<char, 4096> buffer{};
        // The output may be longer than the buffer, so it is collected in chunks until fread
        // returns 0. Appending exactly `n` bytes matters because the buffer is not
        // null-terminated.
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p.get())) > 0;)
            vobject.append(buffer.data(), n);
        EXPECT_EQ(pairs(list), vobject);
    }
}

TEST_F(AddressBooks, TheWabRegistrationAndFile) {
    box_.write(roaming("Address Book/Contacts.vcf"), card("Ann", "ann@example.org") + card("No Mail", ""));
    box_.write(box_.c("Books/other.vcf"), card("Other", "other@example.org"));
    {
        CWabContacts reader(nullptr);
        // The list starts with an entry to show that loading appends to what is there. The card
        // without an address is skipped.
        ContactList list{{u"kept@example.org", u"Kept"}};
        ASSERT_TRUE(reader.LoadContacts(&list));
        EXPECT_EQ(pairs(list), "kept@example.org\tKept\nann@example.org\tAnn\n");
        EXPECT_FALSE(reader.LoadContacts(nullptr));
    }
    // The registered file name takes the place of the default file: Contacts.vcf still exists, but
    // its entries no longer show up.
    setText(w::HKEY_CURRENT_USER, u"Software\\Microsoft\\WAB\\WAB4", u"Wab File Name",
            u"C:\\Books\\other.vcf");
    {
        CWabContacts reader(nullptr);
        ContactList list;
        ASSERT_TRUE(reader.LoadContacts(&list));
        EXPECT_EQ(pairs(list), "other@example.org\tOther\n");
    }
    // A library path that names nothing, and a value that is no text: nothing is loaded.
    setText(w::HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\WAB\\DLLPath", nullptr, u"C:\\Nowhere\\nowab.dll");
    {
        CWabContacts reader(nullptr);
        ContactList list;
        EXPECT_FALSE(reader.LoadContacts(&list));
        EXPECT_TRUE(list.empty());
    }
    HKEY k = nullptr;
    ASSERT_EQ(
        w::RegOpenKeyExW(w::HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\WAB\\DLLPath", 0, w::KEY_WRITE, &k),
        0);
    // Overwrites the same default value with a REG_DWORD, so it is the type of the value that
    // makes the load fail. setText cannot do this, as it writes REG_SZ only.
    const DWORD number = 7;
    w::RegSetValueExW(k, nullptr, 0, w::REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    w::RegCloseKey(k);
    {
        CWabContacts reader(nullptr);
        ContactList list;
        EXPECT_FALSE(reader.LoadContacts(&list));
    }
    // A cancel event that is set: false.
    setText(w::HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\WAB\\DLLPath", nullptr, u"");
    // Manual reset and initially set, so the event stays signalled however often the reader waits
    // on it.
    HANDLE cancel = w::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    {
        CWabContacts reader(cancel);
        ContactList list;
        EXPECT_FALSE(reader.LoadContacts(&list));
        EXPECT_TRUE(list.empty());
    }
    w::CloseHandle(cancel);
}

TEST_F(AddressBooks, WithoutAProfileTheLogOnIsRefused) {
    outlook();
    COutlookContacts reader(nullptr, nullptr);
    EXPECT_EQ(reader.Logon(nullptr), mapi::MAPI_E_LOGON_FAILED);
    ContactList list;
    // Without a session the call returns 0, the same number as S_OK, and adds nothing. A caller
    // has to go by the result of Logon to tell this from an address book with no entries.
    EXPECT_EQ(reader.LoadContacts(&list, false), 0);
    EXPECT_TRUE(list.empty());
    profile("..");  // a name that is no folder of the profiles
    EXPECT_EQ(reader.Logon(nullptr), mapi::MAPI_E_LOGON_FAILED);
    EXPECT_TRUE(reader.Logoff());
}

TEST_F(AddressBooks, ExchangeEntriesAreListedWithTheirSmtpAddress) {
    outlook();
    profile("Work");
    // Four cards, two of which are listed. Eve has an Exchange name and an SMTP address, and Sam
    // an address alone. "No Smtp" has only the Exchange name, and "bad@x" is 5 characters long,
    // one short of what the address check accepts.
    box_.write(local("MAPI Profiles/Work/Exchange.vcf"),
               card("Eve Exchange", "eve@corp.example", "X-EX-DN:/o=Corp/ou=First/cn=Recipients/cn=eve\r\n") +
                   card("No Smtp", "", "X-EX-DN:/o=Corp/ou=First/cn=Recipients/cn=nosmtp\r\n") +
                   card("Bad Address", "bad@x") + card("Sam Smtp", "sam@example.org"));
    box_.write(local("MAPI Profiles/Work/Contacts.vcf"), card("Pat Personal", "pat@example.org"));
    COutlookContacts reader(nullptr, nullptr);
    ASSERT_EQ(reader.Logon(nullptr), S_OK);
    ContactList list;
    EXPECT_EQ(reader.LoadContacts(&list, false), S_OK);
    // The hierarchy's containers (the personal book is none of them).
    EXPECT_EQ(pairs(list), "eve@corp.example\tEve Exchange\nsam@example.org\tSam Smtp\n");
    EXPECT_TRUE(reader.Logoff());
    // The same reader can log on again after Logoff. The personal book is then read by passing
    // true, which lists Contacts.vcf alone.
    EXPECT_EQ(reader.Logon(u"Work"), S_OK);  // by name
    ContactList personal;
    EXPECT_EQ(reader.LoadContacts(&personal, true), S_OK);
    EXPECT_EQ(pairs(personal), "pat@example.org\tPat Personal\n");
}

TEST_F(AddressBooks, AHierarchyWithoutAddressesFallsBackToThePersonalBook) {
    outlook();
    profile("Home");
    // Gives the hierarchy a container whose only card has no address, so the first load finds a
    // book but nothing to list.
    box_.write(local("MAPI Profiles/Home/Empty.vcf"), card("Nobody", ""));
    box_.write(local("MAPI Profiles/Home/Contacts.vcf"), card("Pat", "pat@example.org"));
    {
        COutlookContacts reader(nullptr, nullptr);
        ASSERT_EQ(reader.Logon(nullptr), S_OK);
        ContactList list;
        reader.LoadContacts(&list, false);
        EXPECT_TRUE(list.empty());
        // The second load runs in the same session, with no new Logon in between.
        EXPECT_EQ(reader.LoadContacts(&list, true), S_OK);
        EXPECT_EQ(pairs(list), "pat@example.org\tPat\n");
    }
    // The attach dialog's second call; the monitor settings dialog reads once.
    EXPECT_EQ(pairs(ReadAddressBook(true)), "pat@example.org\tPat\n");
    EXPECT_EQ(pairs(ReadAddressBook(false)), "");
}

TEST_F(AddressBooks, ACancelEventEmptiesTheList) {
    outlook();
    profile("Work");
    box_.write(local("MAPI Profiles/Work/Book.vcf"), card("Pat", "pat@example.org"));
    // Created unset so that Logon can succeed; the event is set only afterwards, which places the
    // cancellation in LoadContacts.
    HANDLE cancel = w::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    COutlookContacts reader(nullptr, cancel);
    ASSERT_EQ(reader.Logon(nullptr), S_OK);
    // Cancelling also throws away entries the caller had before the call, so a list that must
    // survive has to be kept elsewhere.
    ContactList list{{u"earlier@example.org", u"Earlier"}};
    w::SetEvent(cancel);
    EXPECT_EQ(reader.LoadContacts(&list, false), E_FAIL);
    EXPECT_TRUE(list.empty());
    w::CloseHandle(cancel);
}

}  // namespace hubvane
