// SMTP session.
#include "mailsender/smtp_session.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "mailsender/tls_channel.h"
#include "platform/mime/base64.h"
#include "platform/win32/debug.h"

using namespace platform::net;
using platform::mime::Base64Encode;

namespace {

// Speaks the client side of SMTP for one message. The constructor connects, reads the greeting,
// sends EHLO, upgrades to TLS where offered and enabled, and logs in; SendMessage then sends
// envelope, content and end of data, and End sends QUIT. Commands go out through SendCommand and
// Transmit, and answers come in through ReceiveReply, which feeds the reply reader. tls_ decides
// whether bytes pass through the TLS channel or the bare socket, while replyTimeout_ and
// sendTimeout_ hold the waits of the current phase.
constexpr int kPasswordStep = 3;
constexpr int kContentStep = 8;
constexpr std::size_t kReceiveBuffer = 1024;

void trace(const std::string& text) {
    platform::win32::OutputDebugStringA(text.c_str());
}

// Unset and empty give the fallback; anything else except exactly "0" counts as on, "no" and
// "false" included.
bool flagSet(const char* name, bool fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return std::string_view(v) != "0";
}

}  // namespace

SmtpSecurity SmtpSecurity::FromEnvironment() {
    SmtpSecurity s;
    s.startTls = flagSet("KV_SMTP_STARTTLS", true);
    s.requireTlsForPassword = flagSet("KV_SMTP_REQUIRE_TLS", false);
    if (const char* ca = std::getenv("KV_SMTP_CA_FILE")) s.caFile = ca;
    return s;
}

void SmtpSession::Raise(const std::string& text) {
    throw SmtpMailer::MailException(text);
}

SmtpSession::SmtpSession(std::string hostName, std::string userName, std::string password, std::uint16_t port,
                         SmtpTimeouts timeouts, SmtpSecurity security)
    : hostName_(std::move(hostName)),
      userName_(std::move(userName)),
      password_(std::move(password)),
      port_(port),
      timeouts_(timeouts),
      security_(std::move(security)),
      replyTimeout_(timeouts.command),
      sendTimeout_(timeouts.command) {
    try {
        Connect();
        Greet();
        // Without a user name there is nothing to log in with (an empty login only gets refused).
        if (!userName_.empty()) Authenticate();
        // The password serves the login only.
        std::fill(password_.begin(), password_.end(), '\0');
        password_.clear();
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the socket must be closed
        // here.
        ended_ = true;
        CloseSocket();
        throw;
    }
}

SmtpSession::~SmtpSession() {
    if (!ended_) {
        // An exception leaving the destructor would terminate the program, notably while a failed
        // SendMessage is already unwinding.
        try {
            Quit(false);
        } catch (...) {
        }
    }
    CloseSocket();
}

void SmtpSession::CloseSocket() {
    // The TLS shutdown needs the socket still open, so it goes first. Both members are reset, so a
    // second call does nothing.
    if (tls_) {
        tls_->Shutdown(sendTimeout_);
        tls_.reset();
    }
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
}

bool SmtpSession::SendCommand(int step, const std::string& text, bool raise) {
    // The password line is traced as empty text, since base64 can be read back by anyone.
    trace("[INFO]SEND:" + (step == kPasswordStep ? std::string() : text) + "\n");
    bool ok = Transmit(text.data(), text.size());
    if (!ok && raise) Raise(SmtpErrorTexts::Instance().ForStep(step));
    return ok;
}

bool SmtpSession::ReceiveReply(const std::string& expected, bool raise, const char* alternative) {
    reader_.Reset();
    SmtpReplyReader::Status status = SmtpReplyReader::Status::NeedMore;
    char buffer[kReceiveBuffer];
    for (;;) {
        std::size_t used = 0;
        // Bytes left over from the previous read are used before the socket is read again; with
        // pending_ empty, Feed just reports NeedMore. After a failed connect there is no socket,
        // so the loop ends here and Connect raises the text for "220".
        status = reader_.Feed(pending_, used);
        pending_.erase(0, used);
        if (status != SmtpReplyReader::Status::NeedMore || socket_ == INVALID_SOCKET) break;
        int n = ReceiveSome(buffer, sizeof buffer);
        if (n <= 0) break;
        // Loses nothing: NeedMore means that Feed has used up all of pending_.
        pending_.assign(buffer, static_cast<std::size_t>(n));
    }
    if (status != SmtpReplyReader::Status::Complete) {
        // A failed or timed-out receive, a closed connection or a reply past the bounds.
        pending_.clear();
        if (raise) Raise(SmtpErrorTexts::Instance().ForCode(expected));
        return false;
    }
    const std::string& reply = reader_.Reply();
    trace("[INFO]RECV(" + expected + "):" + reply + "\n");
    std::string_view code = std::string_view(reply).substr(0, 3);
    if (reply.size() >= 3 && code == expected) return true;
    // The alternative code is a refusal the caller is ready for: it returns false even with raise
    // set, so Hello can fall back to HELO on 500.
    if (alternative && reply.size() >= 3 && code == alternative) return false;
    if (raise) Raise(SmtpErrorTexts::Instance().ForCode(expected));
    return false;
}

void SmtpSession::Connect() {
    sockaddr_in address{};
    if (!resolveIPv4(hostName_, port_, address)) Raise(kErrorHostNotFound);
    socket_ = platform::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // A connection that cannot be made shows as a failed receive of the greeting.
    if (socket_ != INVALID_SOCKET && connectWithTimeout(socket_, address, timeouts_.connect) != 0)
        CloseSocket();
    replyTimeout_ = timeouts_.command;
    ReceiveReply("220", true);
}

bool SmtpSession::Transmit(const char* data, std::size_t size) {
    if (socket_ == INVALID_SOCKET) return false;
    if (tls_) return tls_->Send(data, size, sendTimeout_) == 0;
    return sendAll(socket_, data, size, sendTimeout_) == 0;
}

int SmtpSession::ReceiveSome(char* data, int size) {
    if (tls_) return tls_->Receive(data, size, replyTimeout_);
    return recvWithTimeout(socket_, data, size, replyTimeout_);
}

void SmtpSession::Greet() {
    char name[1024];
    if (platform::net::gethostname(name, sizeof name) != 0) Raise(kErrorLocalHostName);
    std::string local = name;
    Hello(local);
    if (extended_ && offersStartTls_ && security_.startTls) StartTls(local);
}

void SmtpSession::Hello(const std::string& local) {
    SendCommand(0, "EHLO " + local + "\r\n", true);
    extended_ = ReceiveReply("250", true, "500");
    offersStartTls_ = extended_ && SmtpReplyReader::Offers(reader_.Reply(), "STARTTLS");
    offersEightBitMime_ = extended_ && SmtpReplyReader::Offers(reader_.Reply(), "8BITMIME");
    if (!extended_) {
        SendCommand(0, "HELO " + local + "\r\n", true);
        ReceiveReply("250", true);
    }
}

void SmtpSession::StartTls(const std::string& local) {
    if (!SendCommand(0, "STARTTLS\r\n", false)) Raise(kErrorTls);
    // A refusal (454 and the like) leaves the dialogue in plain text.
    if (!ReceiveReply("220", false)) return;
    // Anything the server sent behind its 220 came before the handshake: it is not trusted.
    pending_.clear();
    // Kept local until the handshake succeeds: on failure tls_ is still null and CloseSocket
    // closes the socket without a TLS shutdown.
    auto channel = std::make_unique<TlsChannel>(socket_);
    std::string reason;
    if (!channel->Handshake(hostName_, security_.caFile, replyTimeout_, &reason)) {
        trace("[INFO]TLS:" + reason + "\n");
        Raise(kErrorTls);
    }
    tls_ = std::move(channel);
    trace("[INFO]TLS:started\n");
    // What the server offers is asked again over the encrypted link.
    Hello(local);
}

void SmtpSession::Authenticate() {
    if (security_.requireTlsForPassword && !tls_) {
        trace("[INFO]No TLS: the password is not sent\n");
        Raise(kErrorNeedsTls);
    }
    // A server that refuses AUTH LOGIN itself does not end the session: the mail is tried without
    // a login. Once it has answered 334, a later refusal raises.
    if (!SendCommand(1, "AUTH LOGIN\r\n", false)) return;
    if (!ReceiveReply("334", false)) return;
    SendCommand(2, Base64Encode(userName_) + "\r\n", true);
    ReceiveReply("334", true);
    SendCommand(kPasswordStep, Base64Encode(password_) + "\r\n", true);
    ReceiveReply("235", true);
}

void SmtpSession::SendMessage() {
    if (!message_) return;
    std::string what;
    if (!message_->CheckValues(&what)) {
        trace("[INFO]Refused " + what + ": line break, NUL or angle bracket\n");
        Raise(kErrorBadValue);
    }
    // Must come before SendEnvelope, which asks the composer whether to add BODY=8BITMIME to MAIL
    // FROM.
    message_->SetEightBitMime(offersEightBitMime_);
    SendEnvelope();
    SendContent();
    SendEnd();
}

void SmtpSession::SendEnvelope() {
    replyTimeout_ = timeouts_.command;
    std::string body = message_->CarriesEightBit() ? " BODY=8BITMIME" : "";
    SendCommand(4, "MAIL FROM: " + message_->SenderAddress() + body + "\r\n", true);
    ReceiveReply("250", true);
    for (message_->StartRecipients(); message_->HasMoreRecipients();) {
        SendCommand(5, "RCPT TO: " + message_->NextRecipient() + "\r\n", true);
        // One refused recipient raises and so stops the mail for all of them, before DATA is sent.
        ReceiveReply("250", true);
    }
    replyTimeout_ = timeouts_.dataStart;
    SendCommand(6, "DATA\r\n", true);
    ReceiveReply("354", true);
    // From here the server reads data until the end line; after a failure before that line, the
    // destructor closes without QUIT.
    inData_ = true;
    sendTimeout_ = timeouts_.dataBlock;
    atLineStart_ = true;
    std::string header = message_->ComposeMailHeader();
    trace("[INFO]SEND:" + header + "\n");
    if (!SendData(header)) Raise(SmtpErrorTexts::Instance().ForStep(7));
}

bool SmtpSession::SendData(std::string_view text) {
    // SMTP transparency: a line that begins with a period gets one more in front.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For "Hi\n.x" the loop sends "Hi\n" and an extra "."; start then stays on the original
        // period, so the tail ".x" follows and the line goes out as "..x".
        if (atLineStart_ && text[i] == '.') {
            if (!Transmit(text.data() + start, i - start) || !Transmit(".", 1)) return false;
            start = i;
        }
        // Kept in a member, because a line may end in one piece and a period open the next.
        atLineStart_ = text[i] == '\n';
    }
    return Transmit(text.data() + start, text.size() - start);
}

void SmtpSession::SendContent() {
    for (message_->StartParts(); message_->HasMoreParts();) {
        bool traced = false;
        auto result = message_->WriteNextPart([&](std::string_view piece) {
            // The part header is traced; the (possibly huge) content is not.
            if (!traced) {
                trace("[INFO]SEND:" + std::string(piece) + "\n");
                traced = true;
            }
            return SendData(piece);
        });
        if (result == MailComposer::PartResult::Failed)
            Raise(SmtpErrorTexts::Instance().ForStep(kContentStep));
    }
}

void SmtpSession::SendEnd() {
    replyTimeout_ = timeouts_.dataEnd;
    // The end-of-data line is sent as it stands.
    SendCommand(9, message_->ClosingText(), true);
    // Cleared before the reply is read: the data is closed even if the server then refuses the
    // mail, so QUIT is a command again.
    inData_ = false;
    ReceiveReply("250", true);
}

void SmtpSession::Quit(bool raise) {
    // Set first, so that the destructor does not try QUIT again after this one failed.
    ended_ = true;
    replyTimeout_ = timeouts_.command;
    sendTimeout_ = timeouts_.command;
    // A message broken off inside the data is not ended by the peer: just close.
    if (inData_ && !raise) {
        CloseSocket();
        return;
    }
    if (socket_ == INVALID_SOCKET) {
        if (raise) Raise(SmtpErrorTexts::Instance().ForStep(10));
        return;
    }
    // The 221 is awaited only when QUIT went out. With raise set, either failure throws past the
    // CloseSocket below, and End closes instead.
    bool ok = SendCommand(10, "QUIT\r\n", raise) && ReceiveReply("221", raise);
    (void)ok;
    CloseSocket();
}

void SmtpSession::End() {
    try {
        Quit(true);
    } catch (...) {
        CloseSocket();
        throw;
    }
}
