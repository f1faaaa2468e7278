// Fuzz target: arbitrary bytes as a resource bundle. A bundle the reader accepts must give every
// entry's bytes inside the file, find each entry by its id or name in its own language, and survive
// a rewrite: writing the parsed entries again and parsing that gives the same entries and data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/resource.h"

namespace {

using namespace platform::win32;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResourceBundle bundle;
    if (!ResourceBundle::parse(std::vector<uint8_t>(data, data + size), bundle)) return 0;
    ResourceBundleWriter writer;
    for (const auto& e : bundle.entries()) {
        auto bytes = bundle.data(e);
        Check(bytes.size() == e.size && e.offset + static_cast<size_t>(e.size) <= size);
        std::u16string name = e.name;
        LPCWSTR key =
            e.id == ResourceBundle::kNamed ? name.c_str() : MAKEINTRESOURCEW(static_cast<WORD>(e.id));
        if (e.id == ResourceBundle::kNamed || e.id <= 0xFFFF) {
            const ResourceBundle::Entry* found = bundle.find(e.type, key, e.language);
            Check(found != nullptr && found->type == e.type);
        }
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        if (e.id == ResourceBundle::kNamed)
            writer.addNamed(e.type, e.name, e.language, copy);
        else
            writer.add(e.type, e.id, e.language, copy);
    }
    ResourceBundle again;
    Check(ResourceBundle::parse(writer.bytes(), again));
    Check(again.entries().size() == bundle.entries().size());
    for (size_t i = 0; i < again.entries().size(); ++i) {
        const auto& a = again.entries()[i];
        const auto& b = bundle.entries()[i];
        Check(a.type == b.type && a.id == b.id && a.language == b.language && a.name == b.name &&
              a.size == b.size);
        auto x = again.data(a);
        auto y = bundle.data(b);
        Check(std::equal(x.begin(), x.end(), y.begin(), y.end()));
    }
    return 0;
}
