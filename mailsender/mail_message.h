// The mail message of the SMTP path: sender, recipients, subject and its MIME parts.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Receives the next piece of a part's content; false stops the writing.
using ContentSink = std::function<bool(std::string_view)>;

class MimePart {
  public:
    explicit MimePart(std::string content = {}) : content_(std::move(content)) {}
    virtual ~MimePart() = default;
    virtual std::string ContentType() const = 0;
    virtual std::string ContentDisposition() const { return {}; }
    virtual std::string TransferEncoding() const = 0;
    virtual std::string Content() = 0;

    // Streaming form used for sending: prepares the content (false: it cannot be read and the
    // part is left out), then writes it in pieces.
    virtual bool OpenContent() { return true; }
    virtual bool WriteContent(const ContentSink& sink) { return sink(Content()); }
    // The values that go into header lines, for the injection check.
    virtual std::vector<std::string_view> HeaderValues() const { return {}; }
    // Whether the server takes 8-bit data (8BITMIME), and whether this part then sends any.
    virtual void AllowEightBit(bool) {}
    virtual bool CarriesEightBit() const { return false; }

  protected:
    std::string content_;
};

// Plain text. "8bit" as long as every line is short and 7-bit (or 8-bit bytes may be sent as they
// are); quoted-printable otherwise.
class MimeTextPart : public MimePart {
  public:
    MimeTextPart(std::string text, std::string charset);
    std::string ContentType() const override;
    std::string TransferEncoding() const override;
    std::string Content() override;
    std::vector<std::string_view> HeaderValues() const override { return {charset_}; }
    const std::string& Charset() const { return charset_; }
    void AllowEightBit(bool allowed) override { eightBitAllowed_ = allowed; }
    bool CarriesEightBit() const override;

  private:
    bool NeedsQuotedPrintable() const;
    std::string charset_;
    bool eightBitAllowed_ = false;
};

// A file sent as base64, read from disk only when the part is written.
class MimeAttachmentPart : public MimePart {
  public:
    explicit MimeAttachmentPart(std::string path);
    ~MimeAttachmentPart() override;
    std::string ContentType() const override;
    std::string ContentDisposition() const override;
    std::string TransferEncoding() const override { return "base64"; }
    // The whole base64 text (also stored); empty when the file cannot be read.
    std::string Content() override;
    bool OpenContent() override;
    bool WriteContent(const ContentSink& sink) override;
    std::vector<std::string_view> HeaderValues() const override { return {path_, fileName_}; }
    const std::string& Path() const { return path_; }
    const std::string& FileName() const { return fileName_; }

  private:
    std::string path_;
    std::string fileName_;
    std::FILE* file_ = nullptr;
};

class MailMessage {
  public:
    using RecipientMap = std::multimap<std::string, std::string>;

    void SetSenderName(std::string name) { senderName_ = std::move(name); }
    const std::string& GetSenderName() const { return senderName_; }
    void SetSenderAddress(std::string address) { senderAddress_ = std::move(address); }
    const std::string& GetSenderAddress() const { return senderAddress_; }
    void SetPriority(std::string priority) { priority_ = std::move(priority); }
    const std::string& GetPriority() const { return priority_; }
    void SetSubject(std::string subject) { subject_ = std::move(subject); }
    const std::string& GetSubject() const { return subject_; }

    // Equal display names keep the order they were added in (multimap insertion at the upper bound).
    void AddRecipient(std::string name, std::string address) {
        recipients_.emplace(std::move(name), std::move(address));
    }
    const RecipientMap& GetRecipients() const { return recipients_; }

    void AddPart(std::unique_ptr<MimePart> part) { parts_.push_back(std::move(part)); }
    const std::vector<std::unique_ptr<MimePart>>& GetParts() const { return parts_; }

  private:
    std::string senderName_;
    std::string senderAddress_;
    RecipientMap recipients_;
    std::string priority_ = "3";
    std::string subject_;
    std::vector<std::unique_ptr<MimePart>> parts_;
};
