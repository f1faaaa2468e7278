// The mail hand-over: every mail is a job of its own (section MAIL of a fresh file, mode 0600, in a
// folder of its own under the per-user data folder, with copies of the attachments that the application
// may delete before the mail sender has read them), and the mail sender is started on it without being
// waited for. Jobs of earlier mails are removed once they are an hour old.
#pragma once

#include <string>
#include <vector>

namespace hubvane {

// The values of one job. Attachments listed in `copies` are copied into the job's folder (same file
// name) and the copies are what the job names.
struct MailJobValues {
    std::vector<std::u16string> attachments;
    std::vector<bool> copies;
    int sendBackground = 0;
    std::u16string recipient;  // RecipsAddr0 (RecipsType0 1)
    std::u16string subject;
    // Written only with `account`: Host, UserID, Password (protected text, copied), Addresser.
    bool account = false;
    std::u16string host, userId, password, addresser;
    // Not empty: [MAIL] LastSend of OHubvane.ini becomes this address.
    std::u16string lastSend;
};

constexpr int kMailJobMaxAgeSeconds = 3600;

// The new job file's Windows path; "" when no job folder or file can be made, when a value holds a control
// character (it could add keys to the job) or when an attachment to copy cannot be copied.
std::u16string WriteMailJob(const MailJobValues& job);
// Removes the job folders older than kMailJobMaxAgeSeconds; the number removed.
int RemoveOldMailJobs();
// The folder the jobs are made in (Windows path, no trailing backslash).
std::u16string MailJobFolder();

// Starts "<program folder>\Postrel.exe" with the command line "\"<exe>\" <job path>"; with `pause` sleeps
// 500 ms after the start. Both handles are closed; nothing waits for the process. True when it was
// created.
bool StartMailSender(const char16_t* jobPath, bool pause);

// What the mail sender left for the user: "MailResult.ini" in the job folder ([Result] Code); the code
// kMailResultPasswordUnreadable when a stored password could not be unprotected and nothing was sent.
constexpr char16_t kMailResultPasswordUnreadable[] = u"password-unreadable";
std::u16string MailSenderResult();
// Removes the result (a new password was stored).
void ClearMailSenderResult();

// Tests: the folder the mail sender is started from (null: the program's own).
void SetMailSenderFolderForTest(const char16_t* folder);

}  // namespace hubvane
