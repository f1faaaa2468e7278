// Data protection over OpenSSL's AES-256-GCM with a per-user key file.
#include "platform/win32/crypt.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/mime/base64.h"
#include "platform/win32/error.h"
#include "platform/win32/memory.h"

namespace platform::win32 {

namespace {

// Starts each blob and is also authenticated with it. Unprotecting compares these bytes before
// anything else, so changing one makes existing blobs unreadable.
constexpr BYTE kMagic[5] = {'K', 'V', 'D', 'P', 1};
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
constexpr size_t kKey = 32;
// 64 MiB, or 67,108,864 bytes. The limit keeps the plaintext length within the int that OpenSSL
// takes and the finished blob within a DWORD.
constexpr size_t kMaxPlain = 64u << 20;

// Relative paths in either variable are skipped, so the key's place never depends on the working
// directory. An empty result means that no folder was found, and userKey then fails.
std::string keyFolder() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/kovrid";
    if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.config/kovrid";
    if (passwd* pw = ::getpwuid(::geteuid())) return std::string(pw->pw_dir) + "/.config/kovrid";
    return {};
}

// The checks run on the open descriptor, not on the path, so the file that was checked is the one
// that is read. O_NOFOLLOW refuses a symbolic link as the last path component.
bool readKey(const std::string& path, BYTE key[kKey]) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    // The mask 077 covers the group and other bits: mode 0600 gives 0 and passes, 0640 gives 040
    // and is refused.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKey) &&
              ::read(fd, key, kKey) == static_cast<ssize_t>(kKey);
    ::close(fd);
    return ok;
}

// The user's key, made on first use: written to a private temporary file, then linked into place
// (link never replaces), so two processes starting at once agree on one key.
bool userKey(BYTE key[kKey]) {
    std::string folder = keyFolder();
    if (folder.empty()) return false;
    std::string path = folder + "/protect.key";
    if (readKey(path, key)) return true;
    // Creates each missing parent in turn: for /home/u/.config/kovrid it tries /home, /home/u,
    // /home/u/.config and then the whole path. Results are ignored because existing folders report
    // an error too; a folder that is really missing shows up when the temporary file is opened.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
    }
    BYTE fresh[kKey];
    if (RAND_bytes(fresh, kKey) != 1) return false;
    std::string tmp = path + ".new" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The bytes are flushed before the file gets its final name, so other processes don't find a
    // half-written key there.
    bool written = ::write(fd, fresh, kKey) == static_cast<ssize_t>(kKey) && ::fsync(fd) == 0;
    ::close(fd);
    bool linked = written && ::link(tmp.c_str(), path.c_str()) == 0;
    ::unlink(tmp.c_str());
    OPENSSL_cleanse(fresh, kKey);
    (void)linked;  // lost a race or won it: the file in place is the key
    // Reads the file back instead of returning the fresh bytes: a process that lost the race must
    // use the winner's key, or its blobs could not be opened later.
    return readKey(path, key);
}

// Frees the context on every way out of the caller. Creation can fail and leave p null, which
// callers test before use.
struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

bool fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Hands the caller a LocalAlloc'ed copy to release with LocalFree. On failure *out is left
// untouched.
bool output(const std::vector<BYTE>& bytes, DATA_BLOB* out) {
    auto* p = static_cast<BYTE*>(LocalAlloc(LPTR, bytes.size()));
    if (!p) return fail(ERROR_NOT_ENOUGH_MEMORY);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    out->cbData = static_cast<DWORD>(bytes.size());
    out->pbData = p;
    return true;
}

// AAD: the header and the entropy.
bool addAad(EVP_CIPHER_CTX* c, const DATA_BLOB* entropy, bool encrypt) {
    int n;
    auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    // A null output pointer tells OpenSSL that the bytes are authenticated only, not encrypted.
    // Both directions must feed the same bytes in the same order, or the tag will not match.
    if (update(c, nullptr, &n, kMagic, sizeof kMagic) != 1) return false;
    // Null entropy and zero-length entropy add nothing, so a blob made with one opens with the
    // other.
    if (entropy && entropy->cbData &&
        update(c, nullptr, &n, entropy->pbData, static_cast<int>(entropy->cbData)) != 1) {
        return false;
    }
    return true;
}

}  // namespace

BOOL CryptProtectData(DATA_BLOB* in, LPCWSTR, DATA_BLOB* entropy, PVOID, CRYPTPROTECT_PROMPTSTRUCT*,
                      DWORD flags, DATA_BLOB* out) {
    if (!in || !out || (in->cbData && !in->pbData) || in->cbData > kMaxPlain)
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & CRYPTPROTECT_LOCAL_MACHINE) return fail(ERROR_NOT_SUPPORTED);
    BYTE key[kKey];
    if (!userKey(key)) return fail(ERROR_ACCESS_DENIED);
    std::vector<BYTE> blob(kMagic, kMagic + sizeof kMagic);
    BYTE nonce[kNonce];
    // GCM must not see the same nonce twice under one key, so each call draws a new one.
    // Protecting the same data twice therefore gives different blobs.
    if (RAND_bytes(nonce, kNonce) != 1) return fail(ERROR_INVALID_FUNCTION);
    blob.insert(blob.end(), nonce, nonce + kNonce);
    // The header and nonce take 5 + 12 = 17 bytes. Ten bytes of plaintext make a blob of 17 + 10 +
    // 16 = 43 bytes.
    size_t head = blob.size();
    blob.resize(head + in->cbData + kTag);
    CipherCtx c;
    int n = 0, fin = 0;
    // The order matters: key and nonce, then the authenticated data, then the plaintext, and the
    // tag only after the final step has computed it. For empty input pbData may be null, so kMagic
    // serves as a valid pointer from which zero bytes are read.
    bool ok = c.p && EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
              addAad(c.p, entropy, true) &&
              EVP_EncryptUpdate(c.p, blob.data() + head, &n, in->pbData ? in->pbData : kMagic,
                                static_cast<int>(in->cbData)) == 1 &&
              EVP_EncryptFinal_ex(c.p, blob.data() + head + n, &fin) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, kTag, blob.data() + head + in->cbData) == 1;
    // Wiped before the result is tested, so success and failure both clear the key.
    OPENSSL_cleanse(key, kKey);
    if (!ok) return fail(ERROR_INVALID_FUNCTION);
    return output(blob, out) ? TRUE : FALSE;
}

BOOL CryptUnprotectData(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID,
                        CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB* out) {
    if (!in || !out || (in->cbData && !in->pbData)) return fail(ERROR_INVALID_PARAMETER);
    size_t head = sizeof kMagic + kNonce;
    // The smallest valid blob is 17 + 16 = 33 bytes, which holds an empty plaintext. The check
    // also keeps the subtraction for size below from wrapping around.
    if (in->cbData < head + kTag || std::memcmp(in->pbData, kMagic, sizeof kMagic) != 0)
        return fail(ERROR_INVALID_DATA);
    BYTE key[kKey];
    // If the key file was lost, userKey makes a new key here and the blob then fails at the tag
    // check.
    if (!userKey(key)) return fail(ERROR_INVALID_DATA);
    size_t size = in->cbData - head - kTag;
    std::vector<BYTE> plain(size);
    CipherCtx c;
    int n = 0, fin = 0;
    BYTE tag[kTag];
    std::memcpy(tag, in->pbData + head + size, kTag);
    // An empty vector may give a null data pointer, which OpenSSL would take as a request to add
    // authenticated data. This byte supplies a real address instead.
    BYTE scratch;
    // The expected tag has to be set before the final step, because that is where it is compared.
    bool ok = c.p &&
              EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, key, in->pbData + sizeof kMagic) == 1 &&
              addAad(c.p, entropy, false) &&
              EVP_DecryptUpdate(c.p, size ? plain.data() : &scratch, &n, in->pbData + head,
                                static_cast<int>(size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
              EVP_DecryptFinal_ex(c.p, size ? plain.data() + n : &scratch, &fin) == 1;
    OPENSSL_cleanse(key, kKey);
    // Decryption has already written bytes to plain before the tag was compared, so on a mismatch
    // they are wiped and never reach the caller.
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return fail(ERROR_INVALID_DATA);
    }
    if (!output(plain, out)) return FALSE;
    OPENSSL_cleanse(plain.data(), plain.size());
    if (description) {
        *description = static_cast<LPWSTR>(LocalAlloc(LPTR, sizeof(WCHAR)));
    }
    return TRUE;
}

std::u16string base64Encode(const BYTE* data, size_t size) {
    const std::string text =
        mime::Base64Encode(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
    // Base64 text is pure ASCII, so widening each char gives the right UTF-16 unit.
    return std::u16string(text.begin(), text.end());
}

// Each group of four characters carries 24 bits, the first character highest. For "QUI=" the
// values 16, 20, 8 and 0 give 0x414200; one pad drops the last byte and leaves 0x41 0x42. Empty
// text succeeds with no bytes. After a failure, out may still hold the groups decoded before the
// bad one.
bool base64Decode(std::u16string_view text, std::vector<BYTE>& out) {
    out.clear();
    if (text.size() % 4) return false;
    auto val = [](char16_t c) -> int {
        if (c >= u'A' && c <= u'Z') return c - u'A';
        if (c >= u'a' && c <= u'z') return c - u'a' + 26;
        if (c >= u'0' && c <= u'9') return c - u'0' + 52;
        if (c == u'+') return 62;
        if (c == u'/') return 63;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char16_t c = text[i + k];
            // Padding counts only as the third or fourth character of the last group. Once one pad
            // is seen, any other character fails the test below, so "QQ=A" is refused.
            if (c == u'=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad || (v[k] = val(c)) < 0) return false;
        }
        uint32_t w = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<BYTE>(w >> 16));
        if (pad < 2) out.push_back(static_cast<BYTE>(w >> 8));
        if (pad < 1) out.push_back(static_cast<BYTE>(w));
    }
    return true;
}

std::optional<std::u16string> protectTextAsBase64(std::u16string_view clear) {
    if (clear.empty()) return std::u16string();
    std::vector<BYTE> bytes(clear.size() * sizeof(char16_t));
    std::memcpy(bytes.data(), clear.data(), bytes.size());
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
    DATA_BLOB out{};
    BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    // The clear copy is wiped before the result is looked at, so a failed call clears it too.
    std::memset(bytes.data(), 0, bytes.size());
    if (!ok) return std::nullopt;
    std::u16string text = base64Encode(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text;
}

std::optional<std::u16string> unprotectBase64Text(std::u16string_view text) {
    if (text.empty()) return std::u16string();
    std::vector<BYTE> blob;
    if (!base64Decode(text, blob) || blob.empty()) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::optional<std::u16string> clear;
    // An odd byte count cannot be UTF-16 text, so clear stays nullopt; the buffer is still wiped
    // and freed below.
    if (out.cbData % sizeof(char16_t) == 0) {
        clear.emplace(out.cbData / sizeof(char16_t), u'\0');
        std::memcpy(clear->data(), out.pbData, out.cbData);
    }
    std::memset(out.pbData, 0, out.cbData);
    LocalFree(out.pbData);
    return clear;
}

}  // namespace platform::win32
