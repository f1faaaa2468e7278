// Fuzz target: arbitrary bytes as the key file of one registry key, read back through the Zw calls.
// A file the store accepts must give every value it holds, with the documented buffer answers for
// small and large buffers; a damaged one opens as a key without values. A value set afterwards
// must reach the file and survive a reload.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/kernel/object.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/registry_store.h"

namespace {

namespace fs = std::filesystem;
using platform::kernel::detail::foldName;
using platform::kernel::detail::RegistryStore;

constexpr char16_t kKeyPath[] = u"\\Registry\\Machine\\Software\\FuzzVendor\\Settings";
constexpr ULONG kHead = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The state directory, on a memory file system when there is one (every set syncs the file).
const std::string& StateDirectory() {
    static const std::string dir = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path d = base / ("kv_fuzz_registry_store_" + std::to_string(::getpid()));
        fs::create_directories(d / "registry");
        return d.string();
    }();
    return dir;
}

std::string KeyFile() {
    return StateDirectory() + "/registry/" + RegistryStore::fileNameFor(kKeyPath);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A counted string over `text` (Length in bytes, at most what a USHORT holds).
UNICODE_STRING Counted(const std::u16string& text) {
    UNICODE_STRING s;
    s.Length = static_cast<USHORT>(text.size() * sizeof(char16_t));
    s.MaximumLength = s.Length;
    s.Buffer = const_cast<PWSTR>(reinterpret_cast<PCWSTR>(text.data()));
    return s;
}

HANDLE OpenKey(ACCESS_MASK access) {
    std::u16string path(kKeyPath);
    UNICODE_STRING name = Counted(path);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE h = nullptr;
    Check(ZwOpenKey(&h, access, &oa) == STATUS_SUCCESS && h != nullptr);
    return h;
}

// The value a query of `name` answers: the first that matches without regard to case.
const RegistryStore::Value* Lookup(const std::vector<RegistryStore::Value>& values,
                                   const std::u16string& name) {
    for (const auto& v : values) {
        if (platform::base::equalsNoCase(v.name, name)) return &v;
    }
    return nullptr;
}

// Queries `name` with buffers of every interesting length, each an exact heap block.
void CheckQueries(HANDLE key, const std::u16string& name, const RegistryStore::Value* want) {
    UNICODE_STRING counted = Counted(name);
    if (!want) {
        ULONG result = 0xDEADBEEF;
        uint8_t buffer[16];
        Check(ZwQueryValueKey(key, &counted, KeyValuePartialInformation, buffer, sizeof buffer, &result) ==
              STATUS_OBJECT_NAME_NOT_FOUND);
        return;
    }
    const ULONG needed = kHead + static_cast<ULONG>(want->data.size());
    const ULONG lengths[] = {0, 1, kHead - 1, kHead, needed - 1, needed, needed + 13};
    for (ULONG length : lengths) {
        std::unique_ptr<uint8_t[]> buffer(length ? new uint8_t[length] : nullptr);
        if (length) std::memset(buffer.get(), 0xCD, length);
        ULONG result = 0;
        const NTSTATUS s =
            ZwQueryValueKey(key, &counted, KeyValuePartialInformation, buffer.get(), length, &result);
        Check(result == needed);
        if (length < kHead) {
            Check(s == STATUS_BUFFER_TOO_SMALL);
            for (ULONG i = 0; i < length; ++i) Check(buffer[i] == 0xCD);
            continue;
        }
        KEY_VALUE_PARTIAL_INFORMATION head;
        std::memcpy(&head, buffer.get(), kHead);
        Check(head.TitleIndex == 0 && head.Type == want->type && head.DataLength == want->data.size());
        if (length < needed) {
            Check(s == STATUS_BUFFER_OVERFLOW);
            continue;
        }
        Check(s == STATUS_SUCCESS);
        Check(want->data.empty() ||
              std::memcmp(buffer.get() + kHead, want->data.data(), want->data.size()) == 0);
        for (ULONG i = needed; i < length; ++i) Check(buffer[i] == 0xCD);
    }
}

// Every stored value, by its own name and by its name in upper case, and one name that is missing.
void CheckAllValues(HANDLE key, const std::vector<RegistryStore::Value>& values) {
    size_t asked = 0;
    for (const auto& v : values) {
        if (++asked > 64) break;
        CheckQueries(key, v.name, Lookup(values, v.name));
        std::u16string upper = v.name;
        for (char16_t& c : upper) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        }
        CheckQueries(key, upper, Lookup(values, upper));
    }
    const std::u16string missing = u"NoSuchValue\u00e9";
    CheckQueries(key, missing, Lookup(values, missing));
}

// What the store holds after loading `bytes`: its values when it accepts the file, none otherwise.
std::vector<RegistryStore::Value> Expected(const std::vector<uint8_t>& bytes) {
    RegistryStore::Key k;
    if (!RegistryStore::parse(bytes, k)) return {};
    // An accepted file is canonical: written back, it is the same bytes.
    Check(RegistryStore::serialize(k) == bytes);
    if (foldName(k.path) != foldName(kKeyPath)) return {};
    return k.values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every run starts from disk, as after a restart.
    platform::kernel::setStateDirectory(StateDirectory());
    const std::vector<uint8_t> bytes(data, data + size);
    {
        std::ofstream out(KeyFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<RegistryStore::Value> values = Expected(bytes);

    HANDLE key = OpenKey(KEY_READ | KEY_SET_VALUE);
    CheckAllValues(key, values);

    // A read-only handle may query but not set.
    HANDLE reader = OpenKey(KEY_READ);
    const std::u16string any = u"X";
    UNICODE_STRING anyName = Counted(any);
    ULONG one = 1;
    Check(ZwSetValueKey(reader, &anyName, 0, REG_DWORD, &one, sizeof one) == STATUS_ACCESS_DENIED);
    Check(ZwClose(reader) == STATUS_SUCCESS);

    // Overwrite one stored value (or add one) with the input's tail, under the name in another case.
    const size_t tail = size < 40 ? size : 40;
    const std::vector<uint8_t> newData(data + size - tail, data + size);
    const ULONG newType = size ? data[0] : REG_BINARY;
    std::u16string newName = u"FuzzAdded";
    if (!values.empty()) {
        newName = values[size % values.size()].name;
        for (char16_t& c : newName) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    UNICODE_STRING counted = Counted(newName);
    std::vector<uint8_t> staged = newData;  // the call takes a non-const pointer
    Check(ZwSetValueKey(key, &counted, 0, newType, staged.empty() ? nullptr : staged.data(),
                        static_cast<ULONG>(staged.size())) == STATUS_SUCCESS);
    if (RegistryStore::Value* v = const_cast<RegistryStore::Value*>(Lookup(values, newName))) {
        v->type = newType;
        v->data = newData;
    } else {
        values.push_back({newName, newType, newData});
    }
    CheckQueries(key, newName, Lookup(values, newName));
    Check(ZwClose(key) == STATUS_SUCCESS);

    // The file now holds exactly those values, and a reload gives them back.
    RegistryStore::Key written;
    Check(RegistryStore::parse(ReadFile(KeyFile()), written));
    Check(foldName(written.path) == foldName(kKeyPath) && written.values.size() == values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        Check(written.values[i].name == values[i].name && written.values[i].type == values[i].type &&
              written.values[i].data == values[i].data);
    }
    platform::kernel::setStateDirectory(StateDirectory());
    key = OpenKey(KEY_READ);
    CheckAllValues(key, values);
    Check(ZwClose(key) == STATUS_SUCCESS);
    return 0;
}
