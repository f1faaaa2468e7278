// Test helpers for the namespace: held interface pointers, names read out of STRRETs, a folder's children.
#pragma once

#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/shell/shell_folder.h"

namespace shelltest {

using namespace platform::shell;

// Releases the interface at the end of the scope.
template <typename T>
class Held {
  public:
    Held() = default;
    ~Held() {
        if (p_) p_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T** put() { return &p_; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }

  private:
    T* p_ = nullptr;
};

inline std::string narrow(std::u16string_view s) {
    return platform::base::toUtf8(s);
}

// The text of a STRRET as its kind says (the wide kind's memory is freed).
inline std::u16string strRetText(STRRET& ret, LPCITEMIDLIST list) {
    switch (ret.uType) {
        case STRRET_WSTR: {
            std::u16string s = ret.pOleStr;
            platform::com::CoTaskMemFree(ret.pOleStr);
            return s;
        }
        case STRRET_OFFSET:
            return platform::base::toUtf16(reinterpret_cast<const char*>(list) + ret.uOffset);
        default:
            return platform::base::toUtf16(ret.cStr);
    }
}

inline std::u16string nameOf(IShellFolder* folder, LPCITEMIDLIST list, DWORD flags) {
    STRRET ret{};
    if (FAILED(folder->GetDisplayNameOf(list, flags, &ret))) return u"(failed)";
    return strRetText(ret, list);
}

// The in-folder names of a folder's children in enumeration order.
inline std::vector<std::u16string> childNames(IShellFolder* folder, DWORD flags) {
    std::vector<std::u16string> names;
    Held<IEnumIDList> items;
    if (FAILED(folder->EnumObjects(nullptr, flags, items.put()))) return names;
    LPITEMIDLIST one = nullptr;
    while (items->Next(1, &one, nullptr) == S_OK) {
        names.push_back(nameOf(folder, one, SHGDN_INFOLDER));
        platform::com::CoTaskMemFree(one);
    }
    return names;
}

}  // namespace shelltest
