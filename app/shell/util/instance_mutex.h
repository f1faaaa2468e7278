// The instance lock: a global named mutex seen by every logon session and a local one seen by this
// session tell whether another copy of a program runs here or under another user account.
#pragma once

#include <string>

#include "platform/win32/windef.h"

namespace hubvane {

class CInstanceMutex {
  public:
    // Names from `name` (null: the program's module path), lower case, ":" and "\" made "_"; the
    // local name ends with "local", the global one starts with "Global\" from Windows 2000 on.
    explicit CInstanceMutex(const char16_t* name);

    // 0 first copy; 1 another copy in this logon session; 2 another copy under another account;
    // -1 any other failure.
    int Test();
    // Releases and forgets both handles without closing them: the names live until the process ends.
    void Release();

    // Texts 11000 and 11001 of Res_DLL.DLL; 0 for a null buffer or a missing library.
    static int LoadOtherUserText(char16_t* buffer, int size);
    static int LoadOtherUserText2(char16_t* buffer, int size);

    const std::u16string& GlobalName() const { return globalName_; }
    const std::u16string& LocalName() const { return localName_; }

  private:
    HANDLE global_ = nullptr;
    HANDLE local_ = nullptr;
    std::u16string globalName_;
    std::u16string localName_;
};

}  // namespace hubvane
