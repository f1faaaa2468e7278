// SMTP session: one connection, greeting, optional AUTH LOGIN, one message, QUIT.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mailsender/mail_composer.h"
#include "mailsender/smtp_error_texts.h"
#include "mailsender/smtp_reply_reader.h"
#include "platform/net/winsock.h"

// Waits in milliseconds (RFC 5321 section 4.5.3.2 values by default); negative waits without bound.
struct SmtpTimeouts {
    int connect = 5 * 60 * 1000;
    int command = 5 * 60 * 1000;  // greeting, EHLO, AUTH, MAIL, RCPT, QUIT
    int dataStart = 2 * 60 * 1000;
    int dataBlock = 3 * 60 * 1000;
    int dataEnd = 10 * 60 * 1000;
};

// What the session does about TLS.
struct SmtpSecurity {
    // Upgrade with STARTTLS whenever the server offers it.
    bool startTls = true;
    // Refuse to send a password over a connection that is not encrypted (off: port 25 peers often
    // speak plain text only).
    bool requireTlsForPassword = false;
    // When set, the server's certificate must chain to these certificates and name the host;
    // otherwise the link is encrypted without authenticating the peer.
    std::string caFile;
    // KV_SMTP_STARTTLS=0 turns the upgrade off, KV_SMTP_REQUIRE_TLS=1 refuses plain-text
    // passwords, KV_SMTP_CA_FILE names the certificates.
    static SmtpSecurity FromEnvironment();
};

class TlsChannel;

class SmtpSession {
  public:
    // Connects to host:port, greets and logs in when a user name is given; raises
    // SmtpMailer::MailException. The mail sender always passes port 25.
    SmtpSession(std::string hostName, std::string userName, std::string password, std::uint16_t port = 25,
                SmtpTimeouts timeouts = {}, SmtpSecurity security = {});
    // Ends the session with QUIT when End was not called; a failure here is not raised.
    ~SmtpSession();
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    void AttachMessage(MailComposer* message) { message_ = message; }
    void SendMessage();
    // QUIT, raising its failure, then close.
    void End();

    bool Extended() const { return extended_; }
    // True once the dialogue runs over TLS.
    bool Encrypted() const { return tls_ != nullptr; }
    bool ReceiveReply(const std::string& expected, bool raise, const char* alternative = nullptr);
    bool SendCommand(int step, const std::string& text, bool raise);

  private:
    void Connect();
    void Greet();
    // EHLO (HELO when refused); reads the extensions the server offers.
    void Hello(const std::string& local);
    void StartTls(const std::string& local);
    void Authenticate();
    void SendEnvelope();
    void SendContent();
    void SendEnd();
    void Quit(bool raise);
    void CloseSocket();
    // Sends message data with dot-stuffing; false on a failed send.
    bool SendData(std::string_view text);
    // Through TLS when the dialogue was upgraded.
    bool Transmit(const char* data, std::size_t size);
    int ReceiveSome(char* data, int size);
    [[noreturn]] static void Raise(const std::string& text);

    std::string hostName_;
    std::string userName_;
    std::string password_;
    platform::net::SOCKET socket_ = platform::net::INVALID_SOCKET;
    bool extended_ = false;
    MailComposer* message_ = nullptr;

    std::uint16_t port_;
    SmtpTimeouts timeouts_;
    SmtpSecurity security_;
    std::unique_ptr<TlsChannel> tls_;
    bool offersStartTls_ = false;
    bool offersEightBitMime_ = false;
    int replyTimeout_;
    int sendTimeout_;
    SmtpReplyReader reader_;
    std::string pending_;  // bytes received after the last complete reply
    bool atLineStart_ = true;
    bool ended_ = false;
    bool inData_ = false;  // between 354 and the end-of-data reply: QUIT would be read as data
};
