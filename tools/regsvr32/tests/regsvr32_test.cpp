// regsvr32 as a separate process on the shared registry: exactly the server's keys, the same keys
// when run twice, and /u removes exactly them.
#include "testing/regsvr32.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/sandbox.h"

extern char** environ;

namespace {

using namespace platform::win32;

// Every key and value below `key`, one line each, in enumeration order.
void dump(HKEY key, const std::u16string& path, std::string* out) {
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        BYTE data[2048];
        DWORD nameLength = 256, size = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        std::string value;
        if (type == REG_SZ)
            value = platform::base::toUtf8(std::u16string(reinterpret_cast<char16_t*>(data)));
        else
            value = "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";
        *out += platform::base::toUtf8(path) + " [" + platform::base::toUtf8(name) + "] = " + value + "\n";
    }
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::u16string child = path + u"\\" + name;
        *out += platform::base::toUtf8(child) + "\n";
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            dump(sub, child, out);
            RegCloseKey(sub);
        }
    }
}

std::string dumpAll() {
    std::string out;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) dump(root, registryPathOf(root), &out);
    return out;
}

class Regsvr32 : public ::testing::Test {
  protected:
    int run(std::vector<std::string> args) {
        return kv::testing::RunRegsvr32(REGSVR32, sandbox_.root() + "/state", std::move(args));
    }
    Sandbox sandbox_;
};

}  // namespace

TEST_F(Regsvr32, WritesExactlyTheServersKeysAndRemovesThem) {
    const std::string before = dumpAll();
    ASSERT_EQ(run({"/s", KV_COM_TEST_SERVER}), 0);
    const std::string registered = dumpAll();
    const std::string cls = "\\Registry\\Machine\\Software\\Classes\\CLSID";
    const std::string server = KV_COM_TEST_SERVER;
    std::string expected;
    for (const auto& [id, name] : {std::pair{"{6F1D2A10-1B2C-4D3E-9A01-112233445501}", "Test Object"},
                                   std::pair{"{6F1D2A10-1B2C-4D3E-9A01-112233445502}", "Test Plugin"}}) {
        std::string key = cls + "\\" + id;
        expected += key + "\n" + key + " [] = " + name + "\n" + key + "\\InprocServer32\n" + key +
                    "\\InprocServer32 [] = " + server + "\n" + key +
                    "\\InprocServer32 [ThreadingModel] = Both\n";
    }
    // What appeared is the class keys (and the folders above them that did not exist yet).
    std::string added;
    size_t at = 0;
    while (at < registered.size()) {
        size_t end = registered.find('\n', at);
        std::string line = registered.substr(at, end - at + 1);
        if (before.find(line) == std::string::npos) added += line;
        at = end + 1;
    }
    std::string classLines;
    for (size_t i = 0; i < added.size();) {
        size_t end = added.find('\n', i);
        std::string line = added.substr(i, end - i + 1);
        if (line.rfind(cls + "\\{", 0) == 0)
            classLines += line;
        else  // a key above them that did not exist yet
            EXPECT_EQ((cls + "\n").rfind(line.substr(0, line.size() - 1), 0), 0u) << line;
        i = end + 1;
    }
    EXPECT_EQ(classLines, expected);

    ASSERT_EQ(run({"/s", KV_COM_TEST_SERVER}), 0);
    EXPECT_EQ(dumpAll(), registered);

    ASSERT_EQ(run({"/u", "/s", KV_COM_TEST_SERVER}), 0);
    const std::string removed = dumpAll();
    EXPECT_EQ(removed.find("{6F1D2A10"), std::string::npos);
    // Only the class keys went: every line of the dump before registering is still there.
    at = 0;
    while (at < before.size()) {
        size_t end = before.find('\n', at);
        EXPECT_NE(removed.find(before.substr(at, end - at + 1)), std::string::npos);
        at = end + 1;
    }
}

TEST_F(Regsvr32, ExitStatusForFailures) {
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(run({"/x", KV_COM_TEST_SERVER}), 1);
    EXPECT_EQ(run({"/s", "kv_com_test_server.so"}), 1);  // a bare name is never looked for
    EXPECT_EQ(run({"/s", sandbox_.root() + "/missing.so"}), 3);
    // A library without the entry points.
    EXPECT_EQ(run({"/s", REGSVR32}), 3);
    EXPECT_EQ(dumpAll().find("{6F1D2A10"), std::string::npos);
}
