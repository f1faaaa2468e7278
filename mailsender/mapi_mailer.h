// The Simple MAPI path of the mail sender: recipients and attachments handed to the mail client's
// compose dialog through MAPISendMail of "MAPI32.DLL", loaded at run time.
#pragma once

#include <string>
#include <vector>

#include "platform/mapi/mapi.h"
#include "platform/win32/module.h"

class MapiMailer {
  public:
    struct Recipient {
        std::string address;  // "SMTP:" + address
        std::string name;
        ULONG recipClass;
    };

    // Clears every field, then Load.
    MapiMailer();
    // Unload, Reset.
    virtual ~MapiMailer();
    MapiMailer(const MapiMailer&) = delete;
    MapiMailer& operator=(const MapiMailer&) = delete;

    // 0, or the system error code with every entry point null.
    DWORD Load();
    // 0, or the system error code (the handle is kept).
    DWORD Unload();
    // Forgets the handle and entry points (without freeing) and empties both lists.
    void Reset();

    // A null address adds nothing; no name: the address up to its first '@'; a class other than
    // MAPI_TO, MAPI_CC, MAPI_BCC becomes MAPI_TO.
    void AddRecipient(const char* address, const char* name, ULONG recipClass);
    // 1 when kept; 0 for a null path, one the file search does not find, or a lone directory.
    int AddAttachment(const char* path);
    // The provider's result; MAPI_E_FAILURE when MAPISendMail is not available.
    ULONG Send(HWND window, const char* extraAddress, const char* extraName, const char* subject,
               const char* noteText, bool silent);

    bool Loaded() const { return module_ != nullptr; }
    const std::vector<Recipient>& Recipients() const { return recipients_; }
    const std::vector<std::string>& Attachments() const { return attachments_; }

    static constexpr int kEntryPoints = 12;
    static const char* const kEntryNames[kEntryPoints];

  private:
    HMODULE module_ = nullptr;
    platform::win32::FARPROC entries_[kEntryPoints] = {};
    std::vector<Recipient> recipients_;
    std::vector<std::string> attachments_;
};
