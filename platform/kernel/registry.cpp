// Zw registry calls over the registry store, and the state directory that holds it.
#include "platform/kernel/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/utf16.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/registry_store.h"

namespace {

using platform::kernel::detail::HandleLookup;
using platform::kernel::detail::KernelObject;
using platform::kernel::detail::ObjectKind;
using platform::kernel::detail::RegistryStore;

constexpr ACCESS_MASK kMaximumAllowed = 0x02000000;
// Both limits count UTF-16 units, not characters, and are inclusive: a component of 255 units
// passes, one of 256 is refused.
constexpr size_t kMaxComponentUnits = 255;
constexpr size_t kMaxPathUnits = 32767;

// The process-wide choice of folder and the store built on it. The mutex guards both fields; the
// store is made on first use and dropped when the folder changes, so the two always belong
// together.
struct StateDirectory {
    std::mutex m;
    std::string path;  // empty until first use or set
    std::shared_ptr<RegistryStore> store;
};

StateDirectory& state() {
    // Allocated once and never deleted, so registry calls made while static objects are being
    // destroyed still find it.
    static StateDirectory* s = new StateDirectory;
    return *s;
}

// Takes the first usable candidate. An unset or empty variable is passed over, and the last two
// variables count only when they hold an absolute path: HOME=/home/u gives
// /home/u/.local/state/kovrid. The final fallback carries the numeric user id, so different users
// get different folders.
std::string defaultStateDirectory() {
    if (const char* env = std::getenv("KV_STATE_DIR"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/kovrid";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/state/kovrid";
    return "/tmp/kovrid-state-" + std::to_string(::getuid());
}

// Returns a shared reference, so a caller can finish its work on this store even if
// setStateDirectory replaces it meanwhile.
std::shared_ptr<RegistryStore> currentStore() {
    StateDirectory& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.path.empty()) s.path = defaultStateDirectory();
    if (!s.store) s.store = std::make_shared<RegistryStore>(s.path + "/registry");
    return s.store;
}

// What a key handle refers to. It holds its own reference to the store, so the handle outlives a
// change of state directory. Handles to the same key in one store share one Key, so a value set
// through one is seen through the others.
class KeyObject final : public KernelObject {
  public:
    KeyObject(std::shared_ptr<RegistryStore> owner, std::shared_ptr<RegistryStore::Key> node,
              std::u16string keyPath)
        : KernelObject(ObjectKind::Key),
          store(std::move(owner)),
          key(std::move(node)),
          path(std::move(keyPath)) {}
    void* body() override { return this; }
    std::shared_ptr<RegistryStore> store;
    std::shared_ptr<RegistryStore::Key> key;
    // Spelled as when the key was first created, not as in the call that opened this handle.
    // Relative opens build on it.
    std::u16string path;
};

// Adds the specific rights behind the generic bits, because keyFor tests specific bits only.
// GENERIC_READ adds 0x00020019, which contains KEY_QUERY_VALUE (0x0001) but not KEY_SET_VALUE
// (0x0002). Asking for the maximum grants full access.
ACCESS_MASK mapAccess(ACCESS_MASK a) {
    if (a & GENERIC_READ) a |= KEY_READ;
    if (a & GENERIC_WRITE) a |= KEY_WRITE;
    if (a & (GENERIC_ALL | kMaximumAllowed)) a |= KEY_ALL_ACCESS;
    return a;
}

bool passive(const char* call) {
    return platform::kernel::requireIrqlAtMost(PASSIVE_LEVEL, call);
}

bool validComponents(std::u16string_view rest) {
    size_t start = 0;
    // The bound is inclusive so that a trailing backslash is caught: for "a\" the second round
    // starts at 2, the size, finds an empty component and fails. An empty string fails the same
    // way.
    while (start <= rest.size()) {
        size_t end = rest.find(u'\\', start);
        if (end == std::u16string_view::npos) end = rest.size();
        std::u16string_view c = rest.substr(start, end - start);
        if (c.empty() || c.size() > kMaxComponentUnits) return false;
        for (char16_t ch : c) {
            // Counted strings can carry a zero unit in the middle, so it has to be looked for.
            if (ch == 0) return false;
        }
        start = end + 1;
    }
    return true;
}

// Full key path of the object attributes (absolute, or relative to a key handle).
NTSTATUS keyPath(POBJECT_ATTRIBUTES oa, std::u16string& out) {
    if (!oa || !oa->ObjectName) return STATUS_INVALID_PARAMETER;
    std::u16string_view name = platform::kernel::view(oa->ObjectName);
    if (oa->RootDirectory) {
        HandleLookup root;
        NTSTATUS s = platform::kernel::detail::lookupHandle(oa->RootDirectory, ObjectKind::Key, root);
        if (!NT_SUCCESS(s)) return s;
        out = root.object.as<KeyObject>()->path;
        // An empty relative name means the root key itself, which gives a second handle to the
        // same key.
        if (name.empty()) return STATUS_SUCCESS;
        if (name.front() == u'\\' || !validComponents(name)) return STATUS_OBJECT_NAME_INVALID;
        out += u'\\';
        out += name;
    } else {
        constexpr std::u16string_view kRoot = u"\\Registry\\";
        // The prefix is 10 units long and something must follow it, so "\Registry\" alone is
        // refused. The component check starts after the leading backslash, which would otherwise
        // count as an empty first component.
        if (name.size() <= kRoot.size() ||
            !platform::base::equalsNoCase(name.substr(0, kRoot.size()), kRoot) ||
            !validComponents(name.substr(1))) {
            return STATUS_OBJECT_NAME_INVALID;
        }
        out = name;
    }
    // Checked after joining, since a root path and a relative name can each be within the limit
    // and exceed it together.
    return out.size() > kMaxPathUnits ? STATUS_OBJECT_NAME_INVALID : STATUS_SUCCESS;
}

// Shared body of create and open. The handle is nulled before anything can fail, so it is null on
// each later error return.
NTSTATUS openOrCreate(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES oa, bool create,
                      ULONG createOptions, PULONG disposition) {
    if (!keyHandle) return STATUS_INVALID_PARAMETER;
    *keyHandle = nullptr;
    std::u16string path;
    NTSTATUS s = keyPath(oa, path);
    if (!NT_SUCCESS(s)) return s;
    std::shared_ptr<RegistryStore> store = currentStore();
    std::shared_ptr<RegistryStore::Key> key;
    bool created = false;
    // The volatile option matters only when the key is created here; an existing key keeps its own
    // kind.
    s = store->openKey(path, create, (createOptions & REG_OPTION_VOLATILE) != 0, key, created);
    if (!NT_SUCCESS(s)) return s;
    HANDLE h =
        platform::kernel::detail::insertHandle(new KeyObject(store, key, key->path), mapAccess(desiredAccess),
                                               (oa->Attributes & OBJ_KERNEL_HANDLE) != 0);
    // A key created just above stays in the store even though no handle could be given out.
    if (!h) return STATUS_INSUFFICIENT_RESOURCES;
    *keyHandle = h;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return STATUS_SUCCESS;
}

// The key behind a handle, when it was opened with `access`.
NTSTATUS keyFor(HANDLE handle, ACCESS_MASK access, HandleLookup& found) {
    NTSTATUS s = platform::kernel::detail::lookupHandle(handle, ObjectKind::Key, found);
    if (!NT_SUCCESS(s)) return s;
    // All requested bits must have been granted, not just one of them.
    if ((found.granted & access) != access) return STATUS_ACCESS_DENIED;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes, ULONG,
                     PUNICODE_STRING, ULONG createOptions, PULONG disposition) {
    if (!passive("ZwCreateKey")) return STATUS_INVALID_DEVICE_STATE;
    return openOrCreate(keyHandle, desiredAccess, objectAttributes, true, createOptions, disposition);
}

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes) {
    if (!passive("ZwOpenKey")) return STATUS_INVALID_DEVICE_STATE;
    return openOrCreate(keyHandle, desiredAccess, objectAttributes, false, 0, nullptr);
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG, ULONG type, PVOID data,
                       ULONG dataSize) {
    if (!passive("ZwSetValueKey")) return STATUS_INVALID_DEVICE_STATE;
    // Null data with size 0 is accepted and stores an empty value.
    if (!data && dataSize) return STATUS_INVALID_PARAMETER;
    HandleLookup found;
    NTSTATUS s = keyFor(keyHandle, KEY_SET_VALUE, found);
    if (!NT_SUCCESS(s)) return s;
    auto* k = found.object.as<KeyObject>();
    return k->store->setValue(*k->key, platform::kernel::view(valueName), type, data, dataSize);
}

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS infoClass,
                         PVOID keyValueInformation, ULONG length, PULONG resultLength) {
    if (!passive("ZwQueryValueKey")) return STATUS_INVALID_DEVICE_STATE;
    if (infoClass != KeyValuePartialInformation || !resultLength || (!keyValueInformation && length)) {
        return STATUS_INVALID_PARAMETER;
    }
    HandleLookup found;
    NTSTATUS s = keyFor(keyHandle, KEY_QUERY_VALUE, found);
    if (!NT_SUCCESS(s)) return s;
    auto* k = found.object.as<KeyObject>();
    RegistryStore::Value v;
    // A deleted key also ends here, because getValue finds nothing in it.
    if (!k->store->getValue(*k->key, platform::kernel::view(valueName), v))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    constexpr ULONG kHead = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    // A 4-byte value needs 12 + 4 = 16 bytes: length 8 is too small, 12 to 15 gets the header
    // only, and 16 gets everything.
    ULONG needed = kHead + static_cast<ULONG>(v.data.size());
    *resultLength = needed;
    // This must come before the first write: the buffer may be null when length is 0.
    if (length < kHead) return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(keyValueInformation);
    info->TitleIndex = 0;
    info->Type = v.type;
    info->DataLength = static_cast<ULONG>(v.data.size());
    if (length < needed) return STATUS_BUFFER_OVERFLOW;
    if (!v.data.empty())
        std::memcpy(static_cast<uint8_t*>(keyValueInformation) + kHead, v.data.data(), v.data.size());
    return STATUS_SUCCESS;
}

NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName) {
    if (!passive("ZwDeleteValueKey")) return STATUS_INVALID_DEVICE_STATE;
    HandleLookup found;
    // Removing a value takes the same right as writing one.
    NTSTATUS s = keyFor(keyHandle, KEY_SET_VALUE, found);
    if (!NT_SUCCESS(s)) return s;
    auto* k = found.object.as<KeyObject>();
    return k->store->deleteValue(*k->key, platform::kernel::view(valueName));
}

NTSTATUS ZwDeleteKey(HANDLE keyHandle) {
    if (!passive("ZwDeleteKey")) return STATUS_INVALID_DEVICE_STATE;
    HandleLookup found;
    // KEY_READ and KEY_WRITE do not include DELETE, so it must be requested itself or through full
    // access.
    NTSTATUS s = keyFor(keyHandle, DELETE, found);
    if (!NT_SUCCESS(s)) return s;
    auto* k = found.object.as<KeyObject>();
    return k->store->deleteKey(*k->key);
}

namespace platform::kernel {

void setStateDirectory(const std::string& path) {
    StateDirectory& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    // An empty path brings back the default, worked out at the next use.
    s.path = path;
    s.store.reset();
}

std::string stateDirectory() {
    StateDirectory& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    // The default is kept once found, so later changes to the environment have no effect until the
    // path is set again.
    if (s.path.empty()) s.path = defaultStateDirectory();
    return s.path;
}

}  // namespace platform::kernel
