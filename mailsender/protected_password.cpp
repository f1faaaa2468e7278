// Protected password text.
#include "mailsender/protected_password.h"

#include <cstring>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/win32/crypt.h"
#include "platform/win32/memory.h"

namespace mailsender {

using namespace platform::win32;

std::optional<std::string> ProtectPassword(std::string_view clearUtf8) {
    if (clearUtf8.empty()) return std::string();
    std::u16string wide = platform::base::toUtf16(clearUtf8);
    DATA_BLOB in{static_cast<DWORD>(wide.size() * sizeof(char16_t)), reinterpret_cast<BYTE*>(wide.data())};
    DATA_BLOB out{};
    BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    std::memset(wide.data(), 0, wide.size() * sizeof(char16_t));
    if (!ok) return std::nullopt;
    std::u16string text = base64Encode(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return platform::base::toUtf8(text);
}

std::optional<std::string> UnprotectPassword(std::string_view protectedText) {
    if (protectedText.empty()) return std::string();
    std::vector<BYTE> blob;
    if (!base64Decode(platform::base::toUtf16(protectedText), blob) || blob.empty()) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::optional<std::string> clear;
    if (out.cbData % sizeof(char16_t) == 0) {
        std::u16string wide(out.cbData / sizeof(char16_t), u'\0');
        std::memcpy(wide.data(), out.pbData, out.cbData);
        clear = platform::base::toUtf8(wide);
        std::memset(wide.data(), 0, wide.size() * sizeof(char16_t));
    }
    std::memset(out.pbData, 0, out.cbData);
    LocalFree(out.pbData);
    return clear;
}

}  // namespace mailsender
