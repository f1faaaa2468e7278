// Postrel: the mail job's window, SMTP and Simple MAPI paths.
#include "mailsender/postrel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "mailsender/job_paths.h"
#include "mailsender/mail_composer.h"
#include "mailsender/mail_job.h"
#include "mailsender/mapi_mailer.h"
#include "mailsender/protected_password.h"
#include "mailsender/smtp_session.h"
#include "platform/gdi/gdi_types.h"
#include "platform/net/winsock.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"

using namespace mailsender;
namespace user = platform::user;

namespace {

// Runs one mail job and then exits. PostrelMain stores the command line in a static buffer, posts
// its address to a hidden window and pumps messages; the window procedure passes the path to
// RunMailJob and asks the loop to quit. There the job's SendBackground value picks the SMTP
// session or the mail client. SMTP failures end as debug output and do not reach the exit code; a
// password that cannot be read is also written to a result file.
constexpr char16_t kClassName[] = u"Postrel";
// The charset of the job's text: the profile functions give UTF-8.
constexpr char kJobCharset[] = "utf-8";

// The posted WM_MAILJOB carries only this address, so the bytes must stay valid until the window
// procedure runs.
char jobPathBuffer[kJobPathBuffer];
// A window procedure has a fixed signature, so PostrelMain leaves the port here before it creates
// the window.
std::uint16_t smtpPort = 25;

void debugOut(const std::string& text) {
    platform::win32::OutputDebugStringA(text.c_str());
}

void wipe(std::string& secret) {
    // The overwrite has to come before clear(): afterwards size() is 0 and memset would touch
    // nothing.
    std::memset(secret.data(), 0, secret.size());
    secret.clear();
}

void startWinSock() {
    platform::net::WSADATA data{};
    if (platform::net::WSAStartup(platform::net::MAKEWORD_NET(2, 0), &data) != 0)
        throw MUtils::WinSockException("WSAStartup error");
    // WSAStartup has succeeded by now, so this failure must be paired with WSACleanup here;
    // sendBySmtp returns on the exception without calling it.
    if (data.wVersion != platform::net::MAKEWORD_NET(2, 0)) {
        platform::net::WSACleanup();
        throw MUtils::WinSockException("Winsock version not support");
    }
}

// The result the desktop application shows: "MailResult.ini" in the folder that holds the job's folder,
// written only for a job in a job folder of the application's ("Job-..."), never beside a job elsewhere.
void reportResult(const char* jobPath, const char* code) {
    std::string host = HostPath(jobPath);
    const size_t file = host.rfind('/');
    if (file == std::string::npos || file == 0) return;
    const size_t folder = host.rfind('/', file - 1);
    if (folder == std::string::npos || folder == 0 || host.compare(folder + 1, 4, "Job-") != 0) return;
    const std::string result = host.substr(0, folder) + "/MailResult.ini";
    int fd = ::open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = std::string("[Result]\nCode=") + code + "\n";
    ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
}

// The clear password; nullopt when a stored one cannot be unprotected (made under another key, damaged).
std::optional<std::string> jobPassword(const MailJob& job) {
    std::string stored = job.Text("Password");
    std::optional<std::string> clear = UnprotectPassword(stored);
    wipe(stored);
    return clear;
}

void sendBySmtp(const MailJob& job, const char* jobPath, std::uint16_t port) {
    // A login with an empty password in place of one that cannot be read would fail or, worse, pass as
    // another account: nothing is sent and the application is told.
    std::optional<std::string> password = jobPassword(job);
    if (!password) {
        debugOut("[ERROR]The stored mail password cannot be read; enter it again. Nothing was sent\n");
        reportResult(jobPath, "password-unreadable");
        return;
    }
    try {
        startWinSock();
    } catch (const MUtils::WinSockException& e) {
        debugOut(e.what());
        return;
    }
    {
        // The inner block ends before WSACleanup, so the message, and the session with its socket,
        // are gone while Winsock is still running.
        MailMessage message;
        message.SetSenderName("");
        message.SetSenderAddress(job.Text("Addresser"));
        int count = job.Int("RecipsCount");
        for (int i = 0; i < count; ++i) {
            std::string address = job.Text(IndexedKey("RecipsAddr", i));
            if (address.empty()) continue;
            message.AddRecipient(job.Text(IndexedKey("RecipsName", i)), address);
        }
        message.SetSubject(job.Text("Subject"));
        message.AddPart(std::make_unique<MimeTextPart>(job.Text("NoteText", kJobNoteBuffer), kJobCharset));
        int attachments = job.Int("AttachCount");
        for (int i = 0; i < attachments; ++i) {
            std::string path = job.Text(IndexedKey("Attach", i));
            if (!path.empty() && MailJobExists(path.c_str()))
                message.AddPart(std::make_unique<MimeAttachmentPart>(path));
        }
        message.SetPriority("3");
        std::string host = job.Text("Host");
        std::string userName = job.Text("UserID");
        try {
            // The constructor already connects and logs in, so the password can be wiped as soon
            // as it returns.
            SmtpSession session(host, userName, *password, port, SmtpTimeouts{},
                                SmtpSecurity::FromEnvironment());
            wipe(*password);
            // Declared after the session, so it is destroyed first; the session's destructor only
            // sends QUIT and closes, and does not use the attached composer.
            MailComposer composer(message);
            session.AttachMessage(&composer);
            session.SendMessage();
            session.End();
        } catch (const SmtpMailer::MailException& e) {
            debugOut(e.what());
        } catch (...) {
            debugOut(kErrorUnknown);
        }
        // Reached with the password still set when the constructor threw; after a normal login the
        // string is empty and this does nothing.
        wipe(*password);
    }
    platform::net::WSACleanup();
}

// Collects recipients and attachments first, then hands everything to the mail client in one Send
// call. The job's Password, Host and UserID are not read on this path.
void sendByMapi(HWND window, const MailJob& job) {
    MapiMailer mailer;
    int count = job.Int("RecipsCount");
    for (int i = 0; i < count; ++i) {
        std::string address = job.Text(IndexedKey("RecipsAddr", i));
        if (address.empty()) continue;
        std::string name = job.Text(IndexedKey("RecipsName", i), kJobTextBuffer, address);
        int type = job.Int(IndexedKey("RecipsType", i), 2);
        mailer.AddRecipient(address.c_str(), name.c_str(), static_cast<ULONG>(type));
    }
    int attachments = job.Int("AttachCount");
    for (int i = 0; i < attachments; ++i) {
        std::string path = job.Text(IndexedKey("Attach", i));
        if (!path.empty()) mailer.AddAttachment(path.c_str());
    }
    std::string subject = job.Text("Subject");
    std::string note = job.Text("NoteText", kJobNoteBuffer);
    mailer.Send(window, nullptr, nullptr, subject.c_str(), note.c_str(), false);
}

LRESULT mailJobWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_MAILJOB) return user::DefWindowProcW(window, msg, wParam, lParam);
    RunMailJob(window, reinterpret_cast<const char*>(lParam), smtpPort);
    // Posted even when RunMailJob refused the job; otherwise the loop in PostrelMain would go on
    // waiting behind a hidden window.
    user::PostQuitMessage(0);
    return 0;
}

}  // namespace

void RunMailJob(HWND window, const char* jobPath, std::uint16_t port) {
    if (!jobPath || !*jobPath || !MailJobExists(jobPath)) return;
    if (!MailJobIsPrivate(jobPath)) return;
    MailJob job(jobPath);
    if (job.Int("SendBackground") != 0)
        sendBySmtp(job, jobPath, port);
    else
        sendByMapi(window, job);
}

int PostrelMain(const std::string& commandLine, std::uint16_t port) {
    smtpPort = port;
    user::WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = user::CS_HREDRAW | user::CS_VREDRAW;
    wc.lpfnWndProc = mailJobWindowProc;
    wc.hCursor = user::LoadCursorW(nullptr, user::IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(platform::gdi::COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    user::RegisterClassExW(&wc);
    HWND window = user::CreateWindowExW(0, kClassName, kClassName, user::WS_OVERLAPPEDWINDOW,
                                        user::CW_USEDEFAULT, user::CW_USEDEFAULT, user::CW_USEDEFAULT,
                                        user::CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    if (!window) return 0;
    user::ShowWindow(window, user::SW_HIDE);
    // A path that does not fit the buffer is refused rather than cut (a cut path names another file).
    std::memset(jobPathBuffer, 0, sizeof jobPathBuffer);
    // At most 259 bytes go into the zeroed 260, so a terminating zero remains. A refused path
    // leaves the buffer empty; the message is still posted, RunMailJob returns at once and the
    // program quits.
    if (commandLine.size() < kJobPathBuffer) {
        std::memcpy(jobPathBuffer, commandLine.data(), commandLine.size());
    } else {
        debugOut("[INFO]Mail job path too long, refused\n");
    }
    user::PostMessageW(window, WM_MAILJOB, 0, reinterpret_cast<LPARAM>(jobPathBuffer));
    user::MSG msg{};
    while (user::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        user::TranslateMessage(&msg);
        user::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

std::string PostrelCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}
