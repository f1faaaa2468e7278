// MIME parts: the text part's encoding choice and the attachment streamed from disk.
#include "mailsender/mail_message.h"

#include "mailsender/job_paths.h"
#include "platform/mime/base64.h"
#include "platform/mime/header_encoding.h"
#include "platform/win32/debug.h"

namespace {

// SMTP allows 998 octets before CR LF.
constexpr std::size_t kMaxLine = 998;
// Quoted-printable lines stay within 76 characters.
constexpr std::size_t kQpLine = 76;
// Whole base64 lines per read: 57 bytes make one 76-column line.
constexpr std::size_t kReadChunk = 57 * 1024;

// Encodes text as quoted-printable. CR LF and bare LF both come out as CR LF, while a lone CR is
// data and becomes "=0D".
std::string quotedPrintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    auto emit = [&](std::string_view piece) {
        // One column is kept free for the "=" of a soft break, so 75 characters plus "=" make the
        // full 76. Pieces arrive whole, so an escape such as "=E9" is never split across lines.
        if (column + piece.size() > kQpLine - 1) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r') ++i;
            out += "\r\n";
            column = 0;
            continue;
        }
        // A space or tab at the end of a line is escaped, since mail transport may strip trailing
        // white space.
        bool lineEnd = i + 1 == text.size() || text[i + 1] == '\n' || text[i + 1] == '\r';
        // "=" opens an escape, so it must itself be written as "=3D".
        bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnd);
        if (literal) {
            char s[1] = {static_cast<char>(c)};
            emit(std::string_view(s, 1));
        } else {
            char s[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            emit(std::string_view(s, 3));
        }
    }
    return out;
}

// Bare LF line ends become CR LF (8bit text must use CR LF only).
std::string crlfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks at the input rather than the output, so an existing CR LF passes through unchanged
        // and is not doubled.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// Accepts both separators, since a job may hold Windows or Linux paths.
std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

MimeTextPart::MimeTextPart(std::string text, std::string charset)
    : MimePart(std::move(text)), charset_(std::move(charset)) {}

std::string MimeTextPart::ContentType() const {
    return "text/plain; charset=" + charset_;
}

// The one decision behind TransferEncoding, Content and CarriesEightBit, which keeps the header
// and the body in agreement. It scans the text anew on each call, so the answer follows the
// current 8-bit setting.
bool MimeTextPart::NeedsQuotedPrintable() const {
    std::size_t line = 0;
    for (std::size_t i = 0; i < content_.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(content_[i]);
        if ((c >= 0x80 && !eightBitAllowed_) || c == 0) return true;
        // A CR without LF may not stand in 8bit text, and only quoted-printable can carry it as
        // data.
        if (c == '\r' && (i + 1 == content_.size() || content_[i + 1] != '\n')) return true;
        line = c == '\n' ? 0 : line + 1;
        if (line > kMaxLine) return true;
    }
    return false;
}

bool MimeTextPart::CarriesEightBit() const {
    // Quoted-printable output is pure ASCII, whatever the text holds.
    if (NeedsQuotedPrintable()) return false;
    for (char c : content_)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

std::string MimeTextPart::TransferEncoding() const {
    return NeedsQuotedPrintable() ? "quoted-printable" : "8bit";
}

std::string MimeTextPart::Content() {
    return NeedsQuotedPrintable() ? quotedPrintable(content_) : crlfLines(content_);
}

// fileName_ is taken from path_, not from the moved-from parameter; this relies on path_ being
// declared first.
MimeAttachmentPart::MimeAttachmentPart(std::string path)
    : path_(std::move(path)), fileName_(lastComponent(path_)) {}

MimeAttachmentPart::~MimeAttachmentPart() {
    if (file_) std::fclose(file_);
}

std::string MimeAttachmentPart::ContentType() const {
    return "application/octet-stream; " + platform::mime::fileNameParameter("name", fileName_);
}

std::string MimeAttachmentPart::ContentDisposition() const {
    return "attachment; " + platform::mime::fileNameParameter("filename", fileName_);
}

// Closes a file left open by an earlier call, so calling again starts from the beginning. On
// success the file stays open for WriteContent.
bool MimeAttachmentPart::OpenContent() {
    if (file_) std::fclose(file_);
    std::string host = mailsender::HostPath(path_);
    file_ = host.empty() ? nullptr : std::fopen(host.c_str(), "rb");
    if (!file_) {
        std::string trace = "[INFO]Attachment not readable, left out: " + path_ + "\n";
        platform::win32::OutputDebugStringA(trace.c_str());
        return false;
    }
    return true;
}

bool MimeAttachmentPart::WriteContent(const ContentSink& sink) {
    // Works without a prior OpenContent, and because the file is closed at the end, a second write
    // opens it again.
    if (!file_ && !OpenContent()) return false;
    platform::mime::Base64LineEncoder encoder;
    std::string buffer(kReadChunk, '\0');
    std::string text;
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file_);
        if (n > 0) {
            text.clear();
            encoder.Add(std::string_view(buffer.data(), n), text);
            if (!sink(text)) {
                ok = false;
                break;
            }
        }
        // A short read means end of file or an error, and ferror tells which. A file of exactly
        // 58368 bytes fills the buffer once and ends on a second read of 0 bytes.
        if (n < buffer.size()) {
            ok = !std::ferror(file_);
            break;
        }
    }
    if (ok) {
        text.clear();
        // The encoder may still hold bytes that did not fill a group; they are written only after
        // a clean end of file, not after a read error or a refusal by the sink.
        encoder.Finish(text);
        ok = text.empty() || sink(text);
    }
    std::fclose(file_);
    file_ = nullptr;
    return ok;
}

// Collects the streamed pieces in memory and stores them only when the whole file was written.
std::string MimeAttachmentPart::Content() {
    std::string all;
    if (OpenContent() && WriteContent([&](std::string_view piece) {
            all += piece;
            return true;
        }))
        content_ = std::move(all);
    return content_;
}
