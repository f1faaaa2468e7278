// Simple MAPI mailer.
#include "mailsender/mapi_mailer.h"

#include "mailsender/job_paths.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"

using namespace platform::mapi;
namespace win32 = platform::win32;

// Sends mail through the Simple MAPI library loaded at run time. Construction looks up the entry
// points by the names in this table, recipients and attachments then gather in two lists, and Send
// turns copies of them into the C records that MAPISendMail takes. Only that entry point is called
// here. The lists survive a Send and are emptied by Reset.
const char* const MapiMailer::kEntryNames[kEntryPoints] = {
    "MAPILogon",      "MAPILogoff",   "MAPISendMail", "MAPISendDocuments",
    "MAPIFindNext",   "MAPIReadMail", "MAPISaveMail", "MAPIDeleteMail",
    "MAPIFreeBuffer", "MAPIAddress",  "MAPIDetails",  "MAPIResolveName",
};

namespace {
// Index of "MAPISendMail" in kEntryNames; reordering that table means changing this too.
constexpr int kSendMail = 2;
}

MapiMailer::MapiMailer() {
    Reset();
    Load();
}

MapiMailer::~MapiMailer() {
    // Unload must come first, because Reset drops the handle without freeing it.
    Unload();
    Reset();
}

DWORD MapiMailer::Load() {
    module_ = win32::LoadLibraryA("MAPI32.DLL");
    if (!module_) {
        for (auto& e : entries_) e = nullptr;
        return win32::GetLastError();
    }
    // A name the library lacks leaves a null entry and Load still returns 0, so Send tests its
    // pointer before the call.
    for (int i = 0; i < kEntryPoints; ++i) entries_[i] = win32::GetProcAddress(module_, kEntryNames[i]);
    return 0;
}

DWORD MapiMailer::Unload() {
    if (!module_) return 0;
    if (!win32::FreeLibrary(module_)) return win32::GetLastError();
    module_ = nullptr;
    return 0;
}

void MapiMailer::Reset() {
    module_ = nullptr;
    for (auto& e : entries_) e = nullptr;
    recipients_.clear();
    attachments_.clear();
}

void MapiMailer::AddRecipient(const char* address, const char* name, ULONG recipClass) {
    if (!address) return;
    std::string a = address;
    // Without an '@' find gives npos, and the whole address serves as the name.
    std::string n = name ? std::string(name) : a.substr(0, a.find('@'));
    if (recipClass != MAPI_TO && recipClass != MAPI_CC && recipClass != MAPI_BCC) recipClass = MAPI_TO;
    recipients_.push_back({"SMTP:" + a, n, recipClass});
}

int MapiMailer::AddAttachment(const char* path) {
    if (!path) return 0;
    // Only the search uses the Windows form; the list keeps the path as it was given.
    std::string pattern = mailsender::WindowsPath(path);
    WIN32_FIND_DATAA found{};
    HANDLE h = win32::FindFirstFileA(pattern.c_str(), &found);
    if (h == win32::INVALID_HANDLE_VALUE) return 0;
    bool keep = true;
    // A directory is kept only when the search finds something further.
    if (found.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY)
        keep = win32::FindNextFileA(h, &found) != FALSE;
    win32::FindClose(h);
    if (!keep) return 0;
    attachments_.push_back(path);
    return 1;
}

ULONG MapiMailer::Send(HWND window, const char* extraAddress, const char* extraName, const char* subject,
                       const char* noteText, bool silent) {
    // The extra recipient joins the stored list, so it is still there for a later Send.
    if (extraAddress) AddRecipient(extraAddress, extraName, MAPI_TO);
    // The records point into copies that live until the call returns.
    std::vector<Recipient> recipients = recipients_;
    std::vector<MapiRecipDesc> recips;
    // Taken by reference so that the pointers lead into recipients itself; a loop copy would leave
    // them dangling.
    for (auto& r : recipients)
        recips.push_back({0, r.recipClass, r.name.data(), r.address.data(), 0, nullptr});
    std::vector<std::string> paths = attachments_;
    std::vector<MapiFileDesc> files;
    // Position -1 tells MAPI that the attachment has no place marked in the note text.
    for (auto& p : paths) files.push_back({0, 0, static_cast<ULONG>(-1), p.data(), nullptr, nullptr});
    std::string subjectText = subject ? subject : "";
    std::string note = noteText ? noteText : "";
    MapiMessage message{};
    message.lpszSubject = subjectText.data();
    message.lpszNoteText = note.data();
    message.nRecipCount = static_cast<ULONG>(recips.size());
    message.lpRecips = recips.empty() ? nullptr : recips.data();
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();
    auto sendMail = reinterpret_cast<LPMAPISENDMAIL>(entries_[kSendMail]);
    if (!sendMail) return MAPI_E_FAILURE;
    // Silent drops the compose dialog, but a logon prompt may still appear.
    FLAGS flags = silent ? MAPI_LOGON_UI : MAPI_LOGON_UI | MAPI_DIALOG;
    return sendMail(0, reinterpret_cast<ULONG_PTR>(window), &message, flags, 0);
}
