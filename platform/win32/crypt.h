// Data protection for the current user: CryptProtectData / CryptUnprotectData.
//
// AES-256-GCM (OpenSSL) under a per-user 32-byte key in $XDG_CONFIG_HOME/kovrid/protect.key
// (else ~/.config/...), created exclusively with mode 0600 on first use and refused when another user
// owns it or others may read it. Blob: "KVDP" 0x01, 12-byte nonce, ciphertext, 16-byte tag; the
// optional entropy and the header are authenticated. A damaged blob, another user's key or other
// entropy fails with ERROR_INVALID_DATA, never with garbage. Output blocks are LocalAlloc'ed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/windef.h"

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;
struct CRYPTPROTECT_PROMPTSTRUCT;

namespace platform::win32 {

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// description and prompt are ignored (no dialogs here); CRYPTPROTECT_LOCAL_MACHINE is refused
// (ERROR_NOT_SUPPORTED): only per-user protection exists.
BOOL CryptProtectData(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                      CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);
// *description (when asked for) is an empty LocalAlloc'ed string.
BOOL CryptUnprotectData(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);

// Base64 as the platform's CryptBinaryToString/CryptStringToBinary (no line breaks) for text settings.
std::u16string base64Encode(const BYTE* data, size_t size);
// False for text that is not base64.
bool base64Decode(std::u16string_view text, std::vector<BYTE>& out);

// A secret as text settings keep it: the UTF-16 text (no terminator) protected for the current user and
// written as base64. "" stays ""; nullopt when the protection fails. Clear text copies made on the way
// are wiped.
std::optional<std::u16string> protectTextAsBase64(std::u16string_view clear);
// The reverse; "" for ""; nullopt for text that is not base64 or does not unprotect (another user's or a
// lost key, a damaged value) or is no UTF-16 text.
std::optional<std::u16string> unprotectBase64Text(std::u16string_view text);

}  // namespace platform::win32
