// File-backed registry store, internal to the kernel substitute: one file per key under a folder.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"

namespace platform::kernel::detail {

constexpr NTSTATUS STATUS_KEY_DELETED = static_cast<NTSTATUS>(0xC000017C);

class RegistryStore {
  public:
    struct Value {
        std::u16string name;
        ULONG type = 0;
        std::vector<uint8_t> data;
    };
    struct Key {
        std::u16string path;  // as first created
        bool isVolatile = false;
        bool deleted = false;
        std::vector<Value> values;
    };

    // `folder` is created when the first key is written.
    explicit RegistryStore(std::string folder);

    // fullPath: "\Registry\..." with non-empty components (checked by the caller).
    NTSTATUS openKey(std::u16string_view fullPath, bool create, bool isVolatile, std::shared_ptr<Key>& key,
                     bool& created);
    NTSTATUS setValue(Key& key, std::u16string_view name, ULONG type, const void* data, ULONG size);
    // Copies the value out; false when missing.
    bool getValue(const Key& key, std::u16string_view name, Value& out);
    NTSTATUS deleteValue(Key& key, std::u16string_view name);
    NTSTATUS deleteKey(Key& key);

    // File name of a key inside the folder: only [a-z0-9_+%-] characters, never "." or "..".
    static std::string fileNameFor(std::u16string_view fullPath);
    // The bytes of a key file, and their parser (false for a damaged file).
    static std::vector<uint8_t> serialize(const Key& key);
    static bool parse(const std::vector<uint8_t>& bytes, Key& key);

  private:
    NTSTATUS saveLocked(const Key& key);
    std::shared_ptr<Key> loadLocked(std::u16string_view fullPath);

    std::mutex m_;
    std::string folder_;
    std::map<std::u16string, std::shared_ptr<Key>> cache_;  // by folded path
};

// Case folding of key and value names (ASCII, as the platform's comparisons here).
std::u16string foldName(std::u16string_view s);

}  // namespace platform::kernel::detail
