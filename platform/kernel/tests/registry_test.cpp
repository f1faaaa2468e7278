// Registry: values survive a restart, the partial-information sizes, names, access and file naming.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kernel_fixture.h"
#include "platform/base/random.h"
#include "platform/base/utf16.h"
#include "platform/kernel/registry_store.h"

namespace platform::kernel {
namespace {

// Tests the registry calls and the file store behind them. The tests go through open, set and
// read, thin wrappers over the Zw calls, and use RegistryStore directly for file names and the
// byte format. Keys are cached in memory, so calling setStateDirectory with the same folder stands
// for a restart: it drops the cache and the next open reads the files. A test therefore closes its
// handles, resets the directory and opens again before it checks what was stored.
constexpr const char16_t* kServiceKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\kovrid";

class RegistryTest : public KernelTest {
  protected:
    // Returns the status untouched so that tests can expect failures too. disposition is used only
    // when create is true; ZwOpenKey has no such output.
    NTSTATUS open(HANDLE* h, const char16_t* path, ACCESS_MASK access, bool create,
                  ULONG* disposition = nullptr) {
        UNICODE_STRING name = unicode(path);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        return create ? ZwCreateKey(h, access, &oa, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition)
                      : ZwOpenKey(h, access, &oa);
    }
    NTSTATUS set(HANDLE h, const char16_t* value, ULONG type, const void* data, ULONG size) {
        UNICODE_STRING name = unicode(value);
        // The cast is needed because ZwSetValueKey takes a non-const pointer to the data.
        return ZwSetValueKey(h, &name, 0, type, const_cast<void*>(data), size);
    }
    // The two-step read of the driver: size first, then the value.
    NTSTATUS read(HANDLE h, const char16_t* value, ULONG& type, std::vector<uint8_t>& data) {
        UNICODE_STRING name = unicode(value);
        ULONG needed = 0;
        NTSTATUS s = ZwQueryValueKey(h, &name, KeyValuePartialInformation, nullptr, 0, &needed);
        // A status other than "too small" ends the read here, so a missing value comes back as
        // STATUS_OBJECT_NAME_NOT_FOUND with type and data unchanged.
        if (s != STATUS_BUFFER_TOO_SMALL) return s;
        std::vector<uint8_t> buf(needed);
        s = ZwQueryValueKey(h, &name, KeyValuePartialInformation, buf.data(), needed, &needed);
        if (!NT_SUCCESS(s)) return s;
        auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buf.data());
        type = info->Type;
        // info points into the local buffer, so the bytes are copied out before it goes away.
        data.assign(info->Data, info->Data + info->DataLength);
        return s;
    }
};

TEST_F(RegistryTest, ValuesSurviveARestartOfTheStore) {
    HANDLE key;
    ULONG disposition = 0;
    ASSERT_EQ(open(&key, kServiceKey, KEY_WRITE, true, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const uint8_t zoom[20] = {1, 0, 0, 0, 0, 0, 0x80, 0x3F, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7};
    DWORD dword = 0x12345678;
    ASSERT_EQ(set(key, u"Digital Zoom", REG_BINARY, zoom, sizeof zoom), STATUS_SUCCESS);
    ASSERT_EQ(set(key, u"Level", REG_DWORD, &dword, sizeof dword), STATUS_SUCCESS);
    // Three characters and the terminating null, two bytes each, make 8.
    ASSERT_EQ(set(key, u"Name", REG_SZ, u"cam", 8), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);

    setStateDirectory(stateDirectory());  // drops every cached key: the next open reads the files
    // The path is spelled in a different case from the one used to create the key, and "digital
    // zoom" below does the same for a value name: lookups ignore case.
    ASSERT_EQ(
        open(&key, u"\\REGISTRY\\machine\\system\\currentcontrolset\\services\\KOVRID", KEY_READ, false),
        STATUS_SUCCESS);
    ULONG type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(read(key, u"digital zoom", type, data), STATUS_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, std::vector<uint8_t>(zoom, zoom + 20));
    ASSERT_EQ(read(key, u"Level", type, data), STATUS_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // The DWORD 0x12345678 is stored in memory order, lowest byte first on a little-endian
    // machine.
    EXPECT_EQ(data, std::vector<uint8_t>({0x78, 0x56, 0x34, 0x12}));
    ZwClose(key);
}

TEST_F(RegistryTest, ValueWrittenByAnotherProcessIsReadAfterRestart) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE key;
        const uint8_t bytes[4] = {4, 3, 2, 1};
        // The child does not close the key, so the value must reach the file through the set call
        // itself.
        bool ok = NT_SUCCESS(open(&key, kServiceKey, KEY_WRITE, true)) &&
                  NT_SUCCESS(set(key, u"Room Security", REG_BINARY, bytes, 4));
        // _exit ends the child without running the parent's exit handlers or the rest of the tests
        // a second time. The exit code is its only way to report, as a failed expectation in the
        // child would not reach the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent may hold cached keys from before the child wrote, so they are dropped first.
    setStateDirectory(stateDirectory());
    HANDLE key;
    ASSERT_EQ(open(&key, kServiceKey, KEY_READ, false), STATUS_SUCCESS);
    ULONG type;
    std::vector<uint8_t> data;
    ASSERT_EQ(read(key, u"Room Security", type, data), STATUS_SUCCESS);
    EXPECT_EQ(data, std::vector<uint8_t>({4, 3, 2, 1}));
    ZwClose(key);
}

TEST_F(RegistryTest, PartialInformationSizesAsOnThePlatform) {
    HANDLE key;
    ASSERT_EQ(open(&key, kServiceKey, KEY_ALL_ACCESS, true), STATUS_SUCCESS);
    const uint8_t v[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(set(key, u"Picture Enhancement", REG_BINARY, v, 16), STATUS_SUCCESS);
    UNICODE_STRING name = unicode(u"Picture Enhancement");
    // The header is three ULONGs, 12 bytes, and the value has 16, so 28 are needed. Below 12
    // nothing fits, from 12 to 27 only the header does, and from 28 on the call succeeds.
    struct Case {
        ULONG length;
        NTSTATUS status;
        bool header;
    } cases[] = {{0, STATUS_BUFFER_TOO_SMALL, false}, {11, STATUS_BUFFER_TOO_SMALL, false},
                 {12, STATUS_BUFFER_OVERFLOW, true},  {27, STATUS_BUFFER_OVERFLOW, true},
                 {28, STATUS_SUCCESS, true},          {64, STATUS_SUCCESS, true}};
    for (const Case& c : cases) {
        // The buffer is always 64 bytes and only the stated length varies. The 0xEE fill shows
        // which bytes the call left alone.
        std::vector<uint8_t> buf(64, 0xEE);
        ULONG result = 0;
        EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buf.data(), c.length, &result),
                  c.status)
            << c.length;
        // The needed size is reported the same way for every length, including 0 and 64.
        EXPECT_EQ(result, 28u);
        auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buf.data());
        if (c.header) {
            EXPECT_EQ(info->Type, REG_BINARY);
            EXPECT_EQ(info->DataLength, 16u);
        }
        if (c.length < 12) {
            EXPECT_EQ(buf[0], 0xEE);  // nothing written
        } else if (c.length < 28) {
            // Holds at length 27 too, where 15 data bytes would have fitted: data is not copied in
            // part.
            EXPECT_EQ(buf[12], 0xEE);  // header only
        } else {
            EXPECT_EQ(std::memcmp(info->Data, v, 16), 0);
        }
    }
    UNICODE_STRING missing = unicode(u"Add Logo");
    ULONG result;
    EXPECT_EQ(ZwQueryValueKey(key, &missing, KeyValuePartialInformation, nullptr, 0, &result),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwDeleteValueKey(key, &name), STATUS_SUCCESS);
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, nullptr, 0, &result),
              STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(key);
}

TEST_F(RegistryTest, AccessNamesAndLevelsAreChecked) {
    HANDLE key;
    // Must come before the first create, as it relies on the key not existing yet.
    EXPECT_EQ(open(&key, kServiceKey, KEY_READ, false), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(open(&key, kServiceKey, KEY_WRITE, true), STATUS_SUCCESS);
    ZwClose(key);
    ULONG disposition = 0;
    // Creating an existing key opens it, and the handle still gets only the access asked for. That
    // is why the set below is denied.
    ASSERT_EQ(open(&key, kServiceKey, KEY_READ, true, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    DWORD one = 1;
    EXPECT_EQ(set(key, u"x", REG_DWORD, &one, 4), STATUS_ACCESS_DENIED);

    // A relative name under an open key.
    UNICODE_STRING sub = unicode(u"Parameters");
    OBJECT_ATTRIBUTES oa;
    // With key as the root, the name has no leading backslash and is resolved below that key. The
    // absolute open that follows reaches the same child.
    InitializeObjectAttributes(&oa, &sub, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, key, nullptr);
    HANDLE child;
    ASSERT_EQ(ZwCreateKey(&child, KEY_ALL_ACCESS, &oa, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
    HANDLE again;
    ASSERT_EQ(open(&again, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\kovrid\\parameters",
                   KEY_READ, false),
              STATUS_SUCCESS);
    ZwClose(again);
    ZwClose(child);

    // In turn: no leading backslash and no root key, nothing after the root, an empty part in the
    // middle, a trailing backslash, and a different root.
    for (const char16_t* bad : {u"Services\\kovrid", u"\\Registry\\", u"\\Registry\\Machine\\\\x",
                                u"\\Registry\\Machine\\x\\", u"\\Other\\x"}) {
        HANDLE h;
        EXPECT_EQ(open(&h, bad, KEY_WRITE, true), STATUS_OBJECT_NAME_INVALID) << platform::base::toUtf8(bad);
    }
    ViolationRecorder violations;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    ULONG result;
    UNICODE_STRING name = unicode(u"x");
    // Without the raised level this would return STATUS_OBJECT_NAME_NOT_FOUND, as no value "x" was
    // stored. The level is checked first and reported as one violation.
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, nullptr, 0, &result),
              STATUS_INVALID_DEVICE_STATE);
    KeLowerIrql(old);
    EXPECT_EQ(violations.count(), 1u);
    ZwClose(key);
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
}

TEST_F(RegistryTest, KeyFilesStayInsideTheStoreFolder) {
    using detail::RegistryStore;
    // Parts that would mean something to the file system: parent and current folder, a slash
    // inside a key name, and letters outside ASCII.
    for (const char16_t* path : {u"\\Registry\\Machine\\..\\..\\etc", u"\\Registry\\a/b\\..",
                                 u"\\Registry\\.", u"\\Registry\\Machine\\\u00e9t\u00e9"}) {
        std::string name = RegistryStore::fileNameFor(path);
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        EXPECT_NE(name[0], '.');
    }
    std::u16string longPath = u"\\Registry\\Machine\\" + std::u16string(300, u'k');
    EXPECT_LE(RegistryStore::fileNameFor(longPath).size(), 210u);
    // Both names are over the length limit and differ only in their last character. Cutting them
    // off alone would put two keys into one file.
    EXPECT_NE(RegistryStore::fileNameFor(longPath), RegistryStore::fileNameFor(longPath + u"x"));
    EXPECT_EQ(RegistryStore::fileNameFor(u"\\Registry\\A"), RegistryStore::fileNameFor(u"\\registry\\a"));

    HANDLE key;
    // ".." is an ordinary key name to the registry, so the create succeeds; only the file name
    // must not climb out. The walk below checks that the files lie directly in the registry
    // folder.
    ASSERT_EQ(open(&key, u"\\Registry\\Machine\\..\\..\\escape", KEY_WRITE, true), STATUS_SUCCESS);
    ZwClose(key);
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(stateDirectory())) {
        if (e.is_directory()) continue;
        EXPECT_EQ(fs::path(e.path()).parent_path(), fs::path(stateDirectory()) / "registry") << e.path();
    }
}

TEST_F(RegistryTest, DamagedKeyFileKeepsTheKeyButNoValues) {
    using detail::RegistryStore;
    RegistryStore::Key k{u"\\Registry\\X", false, false, {{u"v", REG_BINARY, {1, 2, 3}}}};
    std::vector<uint8_t> bytes = RegistryStore::serialize(k);
    RegistryStore::Key back;
    ASSERT_TRUE(RegistryStore::parse(bytes, back));
    EXPECT_EQ(back.values.size(), 1u);
    // Tries each proper prefix, from empty to one byte short. A file cut off while being written
    // must not pass as a key with fewer values.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + cut);
        EXPECT_FALSE(RegistryStore::parse(shorter, back)) << cut;
    }
    // Damaged bytes never read outside the buffer and never yield a key that differs from the input.
    platform::base::Random15 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> mutated = bytes;
        // Overwrites 1 to 4 bytes. A new byte can equal the old one, so some rounds parse
        // successfully, and the fixed seed makes a failing round repeatable.
        for (int flips = 1 + random.next() % 4; flips > 0; --flips) {
            mutated[random.next() % mutated.size()] = static_cast<uint8_t>(random.next());
        }
        RegistryStore::Key k2;
        if (RegistryStore::parse(mutated, k2)) {
            // Writing the parsed key back must give the same bytes, so the parser may not accept a
            // field it ignores or corrects.
            EXPECT_EQ(RegistryStore::serialize(k2), mutated);
        }
    }
    HANDLE key;
    ASSERT_EQ(open(&key, kServiceKey, KEY_ALL_ACCESS, true), STATUS_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(set(key, u"v", REG_DWORD, &one, 4), STATUS_SUCCESS);
    ZwClose(key);
    std::string file = stateDirectory() + "/registry/" + RegistryStore::fileNameFor(kServiceKey);
    // Replaces the file behind the store's back. The cached key would hide this, so the directory
    // is set again before the open.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "KVREG001 garbage";
    setStateDirectory(stateDirectory());
    // Opened without create, so success means the key itself outlived its damaged file; the read
    // below then finds its value gone.
    ASSERT_EQ(open(&key, kServiceKey, KEY_READ, false), STATUS_SUCCESS);
    ULONG type;
    std::vector<uint8_t> data;
    EXPECT_EQ(read(key, u"v", type, data), STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(key);
}

}  // namespace
}  // namespace platform::kernel
