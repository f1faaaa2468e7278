// Registry calls against the kernel side's store, between processes, and the platform's rules.
#include "platform/kernel/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/utf16.h"
#include "platform/kernel/object.h"
#include "platform/kernel/unicode_string.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"
#include "sandbox.h"

using namespace platform::win32;

namespace {

// Checks that the win32 registry calls and the kernel side's Zw calls work on one store, kept in
// the Sandbox's state folder. The kernel side names a key by its full path, where
// \Registry\Machine is what the win32 side opens as HKEY_LOCAL_MACHINE. One test writes through
// kernelSet and reads with the Reg calls, then goes the other way; the others cover creating,
// listing and deleting keys, and two processes writing to one key. Each test builds its own
// Sandbox first, so it starts from an empty store.
constexpr const char16_t* kServiceKey =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\kovrid\\Settings";

// Opens the key, creating it when needed, sets one value and closes the key again. The size is in
// bytes and is stored as given, so the caller decides whether a string carries its terminator. It
// returns nothing because the ASSERT macros need a void function.
void kernelSet(const char16_t* keyPath, const char16_t* name, ULONG type, const void* data, ULONG size) {
    UNICODE_STRING path, value;
    RtlInitUnicodeString(&path, keyPath);
    RtlInitUnicodeString(&value, name);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &path, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &oa, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(ZwSetValueKey(key, &value, 0, type, const_cast<void*>(data), size), STATUS_SUCCESS);
    ZwClose(key);
}

std::u16string queryString(HKEY key, const char16_t* name) {
    WCHAR buf[256];
    DWORD size = sizeof buf, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
        return u"<none>";
    return std::u16string(buf);
}

}  // namespace

TEST(Registry, ValuesWrittenByTheKernelSideAreReadHere) {
    Sandbox box;
    const uint8_t effect[6] = {1, 2, 3, 4, 5, 6};
    kernelSet(kServiceKey, u"EffectState", REG_BINARY, effect, sizeof effect);
    DWORD dword = 0x12345678;
    kernelSet(kServiceKey, u"Brightness", REG_DWORD, &dword, sizeof dword);
    // Stored without its terminator.
    kernelSet(kServiceKey, u"FriendlyName", REG_SZ, u"Camera", 12);

    HKEY key;
    // The path differs in case from the one the kernel side wrote, and must still find the key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"system\\CurrentControlSet\\Services\\KOVRID\\settings", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    uint8_t bin[16];
    DWORD size = sizeof bin, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"effectstate", nullptr, &type, bin, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    // Fatal on a mismatch, since the comparison after it reads six bytes.
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(std::memcmp(bin, effect, 6), 0);
    DWORD got = 0;
    // The size goes in as the room in the buffer and comes out as the bytes of the value, so it
    // has to be set again before a call with another buffer.
    size = sizeof got;
    EXPECT_EQ(RegQueryValueExW(key, u"Brightness", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(got, dword);
    // The missing terminator is added; asking for the size counts it.
    size = 0;
    // A null buffer asks for the type and size alone and is no error, although the size passed in
    // is 0.
    EXPECT_EQ(RegQueryValueExW(key, u"FriendlyName", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Six characters are 12 bytes as stored, and the terminator adds 2.
    EXPECT_EQ(size, 14u);
    WCHAR text[7];
    // Fills the buffer with non-zero bytes, so the terminator found later must come from the call.
    std::memset(text, 0x55, sizeof text);
    // 12 bytes would hold the stored data but not the added terminator, so the call must report
    // too little room and not return an unterminated string.
    size = 12;
    EXPECT_EQ(RegQueryValueExW(key, u"FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_MORE_DATA);
    // The call leaves the needed size here, and the next call uses it unchanged.
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(RegQueryValueExW(key, u"FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"Camera");
    char narrow[16];
    size = sizeof narrow;
    EXPECT_EQ(RegQueryValueExA(key, "FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(narrow, "Camera");
    // The narrow form counts in bytes: six letters and the terminator.
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A read-only handle cannot write.
    EXPECT_EQ(RegSetValueExW(key, u"X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&got), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    // The parent exists though the kernel never created it on its own.
    HKEY parent;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services\\kovrid", 0, KEY_READ,
                            &parent),
              ERROR_SUCCESS);
    WCHAR name[64];
    // The length is in characters and goes in with room for the terminator. The call overwrites
    // it, so it is set again before the next one.
    DWORD nameLen = 64;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &nameLen, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Settings");
    nameLen = 64;
    // Settings is the only sub-key, so index 1 is already past the end; this is how a listing loop
    // learns to stop.
    EXPECT_EQ(RegEnumKeyExW(parent, 1, name, &nameLen, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(parent);

    // And a value written here is what the kernel side reads after its next start.
    HKEY rw;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services\\kovrid\\Settings", 0,
                            KEY_ALL_ACCESS, &rw),
              ERROR_SUCCESS);
    DWORD mirror = 1;
    ASSERT_EQ(RegSetValueExW(rw, u"Mirror", 0, REG_DWORD, reinterpret_cast<BYTE*>(&mirror), 4),
              ERROR_SUCCESS);
    RegCloseKey(rw);
    // Setting the state folder again stands for the kernel side's next start, so the value read
    // below has to come from what the Reg call stored.
    platform::kernel::setStateDirectory(box.root() + "/state");
    UNICODE_STRING path, value;
    RtlInitUnicodeString(&path, kServiceKey);
    RtlInitUnicodeString(&value, u"Mirror");
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &path, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE kkey;
    ASSERT_EQ(ZwOpenKey(&kkey, KEY_READ, &oa), STATUS_SUCCESS);
    // The header takes 12 bytes (title index, type, data length) and the DWORD 4, so 32 is enough.
    uint8_t info[32];
    ULONG len;
    ASSERT_EQ(ZwQueryValueKey(kkey, &value, KeyValuePartialInformation, info, sizeof info, &len),
              STATUS_SUCCESS);
    auto* partial = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(info);
    EXPECT_EQ(partial->Type, REG_DWORD);
    EXPECT_EQ(*reinterpret_cast<DWORD*>(partial->Data), 1u);
    ZwClose(kkey);
}

TEST(Registry, CreateDispositionEnumerationAndDeletion) {
    Sandbox box;
    HKEY key;
    DWORD disposition = 0;
    // One call creates the intermediate keys of the path as well.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{0001}\\InprocServer32", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const char16_t* path = u"C:\\x\\oplix.so";
    // A null name addresses the key's default value, which is read below under an empty name. The
    // size counts bytes: 13 characters and the terminator make 14 units, or 28.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), 28),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>("Both"), 5),
              ERROR_SUCCESS);
    // The array holds a, NUL, b, c, NUL and the literal's own NUL. The 10 bytes stored below leave
    // that last one out, so the list is saved without its closing terminator.
    const char16_t multi[] = u"a\0bc\0";
    ASSERT_EQ(RegSetValueExW(key, u"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), 10),
              ERROR_SUCCESS);
    EXPECT_EQ(queryString(key, u""), u"C:\\x\\oplix.so");
    EXPECT_EQ(queryString(key, u"threadingmodel"), u"Both");
    WCHAR list[8];
    DWORD size = sizeof list;
    EXPECT_EQ(RegQueryValueExW(key, u"List", nullptr, nullptr, reinterpret_cast<BYTE*>(list), &size),
              ERROR_SUCCESS);
    // The query adds the closing terminator: 10 bytes stored, 12 returned.
    EXPECT_EQ(size, 12u);
    // Both strings are given a length of 6, since otherwise they would end at the first NUL.
    EXPECT_EQ(std::u16string(list, 6), std::u16string(u"a\0bc\0\0", 6));
    // Values in stored order.
    WCHAR name[32];
    DWORD nameLen = 32, type = 0;
    // The default value was stored first and has index 0, so index 1 is ThreadingModel.
    ASSERT_EQ(RegEnumValueW(key, 1, name, &nameLen, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"ThreadingModel");
    // The length returned leaves out the terminator, unlike the one passed in.
    EXPECT_EQ(nameLen, 14u);
    nameLen = 32;
    EXPECT_EQ(RegEnumValueW(key, 3, name, &nameLen, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    // Closing a key twice is an error that is reported.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{0001}", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);  // HKCR is HKLM\Software\Classes
    // The result pointer is required even when the caller has no use for the handle.
    ASSERT_EQ(RegCreateKeyExA(key, "ProgID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    HKEY sub;
    ASSERT_EQ(RegCreateKeyExA(key, "ProgID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);
    char subName[32];
    DWORD subLen = 32;
    ASSERT_EQ(RegEnumKeyExA(key, 0, subName, &subLen, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(subName, "InprocServer32");
    subLen = 32;
    ASSERT_EQ(RegEnumKeyExA(key, 1, subName, &subLen, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(subName, "ProgID");
    DWORD subKeys = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Only direct sub-keys count: InprocServer32 and ProgID.
    EXPECT_EQ(subKeys, 2u);
    RegCloseKey(key);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{0001}"), ERROR_ACCESS_DENIED);  // has sub-keys
    // Removes the key together with what is below it; the two opens that follow check the child
    // and the key itself.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{0001}"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{0001}\\InprocServer32", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{0001}", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Temp0", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Temp0"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Temp0"), ERROR_FILE_NOT_FOUND);
    // The path in the call is a\\b with two backslashes, so it has an empty component and is
    // refused as malformed, not reported as not found.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"a\\\\b", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
}

TEST(Registry, TwoProcessesWritingOneKeyLoseNothing) {
    Sandbox box;
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    constexpr int kEach = 40;
    // Writes values named by letter and number, c0 to c39 in the child and p0 to p39 in the
    // parent. Both use the key handle opened before the fork.
    auto writeMany = [&](char16_t who) {
        for (DWORD i = 0; i < kEach; ++i) {
            std::u16string name = std::u16string(1, who) + platform::base::toUtf16(std::to_string(i));
            if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4) !=
                ERROR_SUCCESS)
                return false;
        }
        return true;
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child away from the checks below and from Sandbox's destructor.
    if (child == 0) _exit(writeMany(u'c') ? 0 : 1);
    EXPECT_TRUE(writeMany(u'p'));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // No name is shared, so fewer than 80 values would mean that one process overwrote the other's
    // work.
    EXPECT_EQ(values, 2u * kEach);
    RegCloseKey(key);
}
