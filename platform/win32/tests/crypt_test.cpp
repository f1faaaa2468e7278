// Data protection: round trip, another user's key, damaged blobs, other entropy, the key file's rules.
#include "platform/win32/crypt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32/error.h"
#include "platform/win32/memory.h"
#include "sandbox.h"

using namespace platform::win32;

namespace {

// Checks the data protection calls and the Base64 helpers. The functions protect and unprotect
// wrap the two calls for UTF-16 text, copying each result and freeing the call's buffer with
// LocalFree, so the tests hold plain vectors and strings. The round-trip test runs in a Sandbox
// and changes the key through XDG_CONFIG_HOME and the key file's mode; it puts each back before
// the next step, so that a failure has one cause.
std::vector<BYTE> protect(const std::u16string& text, DATA_BLOB* entropy = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(text.size() * 2),
                 reinterpret_cast<BYTE*>(const_cast<char16_t*>(text.data()))};
    DATA_BLOB out{};
    EXPECT_TRUE(CryptProtectData(&in, u"pw", entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// The blob is taken by value because DATA_BLOB needs a writable pointer. On failure text stays as
// it was, and the output blob must hold no buffer.
bool unprotect(std::vector<BYTE> blob, std::u16string& text, DATA_BLOB* entropy = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        EXPECT_EQ(out.pbData, nullptr);
        return false;
    }
    text.assign(reinterpret_cast<char16_t*>(out.pbData), out.cbData / 2);
    LocalFree(out.pbData);
    return true;
}

}  // namespace

TEST(DataProtection, RoundTripAndTheFailuresThePlatformGives) {
    Sandbox box;
    const std::u16string secret = u"p\u00e4ssw\u00f6rd \U0001F511";
    std::vector<BYTE> blob = protect(secret);
    // The parts are header, nonce, text and tag, and the text does not grow: 11 units make 22
    // bytes, 55 in all.
    EXPECT_EQ(blob.size(), 5 + 12 + secret.size() * 2 + 16);
    std::string key = box.root() + "/config/kovrid/protect.key";
    struct stat st;
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_NE(protect(secret), blob);  // a fresh nonce every time
    std::u16string back;
    ASSERT_TRUE(unprotect(blob, back));
    EXPECT_EQ(back, secret);
    EXPECT_TRUE(unprotect(protect(u""), back));
    EXPECT_EQ(back, u"");

    // Every damaged byte (header, nonce, text, tag) and every cut fails; nothing half-decoded comes out.
    for (size_t i = 0; i < blob.size(); ++i) {
        std::vector<BYTE> bad = blob;
        bad[i] ^= 0x01;
        SCOPED_TRACE(i);
        EXPECT_FALSE(unprotect(bad, back));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
    // The cuts leave nothing, part of the header, a few bytes of the text (which starts at 17),
    // and all but the tag's last byte.
    for (size_t cut : {size_t{0}, size_t{4}, size_t{20}, blob.size() - 1}) {
        EXPECT_FALSE(unprotect(std::vector<BYTE>(blob.begin(), blob.begin() + cut), back));
    }
    // Entropy must match.
    BYTE e1[] = {1, 2, 3};
    // Only the last byte differs from e1; leaving the entropy out must fail as well.
    BYTE e2[] = {1, 2, 4};
    DATA_BLOB ent1{3, e1}, ent2{3, e2};
    std::vector<BYTE> withEntropy = protect(secret, &ent1);
    EXPECT_TRUE(unprotect(withEntropy, back, &ent1));
    EXPECT_FALSE(unprotect(withEntropy, back, &ent2));
    EXPECT_FALSE(unprotect(withEntropy, back));

    // Another user (another key) cannot read it.
    ::setenv("XDG_CONFIG_HOME", (box.root() + "/other").c_str(), 1);
    EXPECT_FALSE(unprotect(blob, back));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    ::setenv("XDG_CONFIG_HOME", (box.root() + "/config").c_str(), 1);
    // Opening the blob again shows that the other folder's key caused the failure and that the
    // first key was not replaced.
    ASSERT_TRUE(unprotect(blob, back));

    // A key file others may read is not used.
    ::chmod(key.c_str(), 0644);
    EXPECT_FALSE(unprotect(blob, back));
    DATA_BLOB in{2, reinterpret_cast<BYTE*>(const_cast<char16_t*>(u"x"))}, out{};
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    ::chmod(key.c_str(), 0600);
    // The mode is 0600 again, so this refusal comes from the flag alone.
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(DataProtection, Base64AsSettingsStoreIt) {
    const std::vector<BYTE> bytes = {0, 1, 2, 250, 251, 252, 253};
    // Lengths 0 to 7 cover each remainder of three, and so zero, one and two padding characters.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        std::u16string text = base64Encode(bytes.data(), n);
        std::vector<BYTE> back;
        ASSERT_TRUE(base64Decode(text, back));
        EXPECT_EQ(back, std::vector<BYTE>(bytes.begin(), bytes.begin() + n));
    }
    EXPECT_EQ(base64Encode(reinterpret_cast<const BYTE*>("Man"), 3), u"TWFu");
    std::vector<BYTE> out;
    // In turn: missing padding, data after padding, a foreign character, padding alone, and a
    // trailing line break.
    for (const char16_t* bad : {u"TWF", u"TW=u", u"T!Fu", u"====", u"TWFu\r\n"})
        EXPECT_FALSE(base64Decode(bad, out));
}
