// The capture album's mail command: the selected items with their kinds and thumbnails, the
// attach-to-e-mail dialog, the size question, the job and the mail sender.
#include <cstdio>
#include <memory>

#include "app/albums/album_mail.h"
#include "app/albums/capture_album_panel.h"
#include "app/albums/mail_job_handover.h"
#include "app/albums/panel_events.h"
#include "app/albums/shell_item_base.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/windows/skin_message.h"
#include "platform/base/trace.h"
#include "platform/base/utf16.h"
#include "platform/folivo/folivo.h"
#include "platform/win32/memory.h"

namespace hubvane {

using panel_events::readText;

namespace {

// Mails the selected album items as attachments. SendAlbumItemsByMail gathers the readable files,
// passes them to the registered dialog runner, asks about an oversized total through
// FormatMailSizeQuestion, then writes a job and starts the mail sender on it. Without a registered
// runner the command ends before any job is written. Thumbnail handles are held until the command
// ends, and each way out after gathering releases them.
AttachMailDialogRunner g_runAttachMail = nullptr;

// One conversion of a printf format: its kind ('f' floating, 'd' integer, 0 other) and its end.
char conversionAt(std::string_view f, size_t& i) {
    ++i;  // the '%'
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) ++i;
    // The width takes at most three digits; a fourth is then read as the conversion letter and
    // yields 0, which rejects the format.
    size_t digits = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9' && digits < 3) ++i, ++digits;
    if (i < f.size() && f[i] == '.') {
        ++i;
        digits = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9' && digits < 2) ++i, ++digits;
    }
    if (i >= f.size()) return 0;
    // Length modifiers and a '*' width land here too and yield 0, because the caller passes
    // exactly one double and one int.
    char c = f[i++];
    if (c == 'f' || c == 'F' || c == 'g' || c == 'G' || c == 'e' || c == 'E') return 'f';
    if (c == 'd' || c == 'i') return 'd';
    return 0;
}

}  // namespace

void SetAttachMailDialogRunner(AttachMailDialogRunner run) {
    g_runAttachMail = run;
}

AttachMailDialogRunner GetAttachMailDialogRunner() {
    return g_runAttachMail;
}

// The format is loaded text, so its conversions are checked before snprintf reads arguments by
// them. "%.1f MB, limit %d" gives kinds "fd" and is formatted; "%d of %f" gives "df" and comes
// back unformatted, as does a result that would not fit the buffer.
std::u16string FormatMailSizeQuestion(std::u16string_view format, double megabytes, int limitMegabytes) {
    const std::string f = platform::base::toUtf8(format);
    std::string kinds;
    for (size_t i = 0; i < f.size();) {
        if (f[i] != '%') {
            ++i;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            i += 2;
            continue;
        }
        char kind = conversionAt(f, i);
        if (!kind) return std::u16string(format);
        kinds += kind;
    }
    if (kinds != "fd") return std::u16string(format);
    char out[1024];
    int n = std::snprintf(out, sizeof out, f.c_str(), megabytes, limitMegabytes);
    if (n < 0 || static_cast<size_t>(n) >= sizeof out) return std::u16string(format);
    return platform::base::toUtf16(out);
}

void CCaptureAlbumPanel::SendAlbumItemsByMail() {
    CAlbumStore* cur = manager_ ? manager_->GetCurrent() : nullptr;
    CollectSelectedPaths();
    if (!cur) return;
    // The readable selected items, each with its own kind and thumbnail.
    std::vector<std::unique_ptr<MailAttachment>> owned;
    // Borrowed pointers into owned. They stay valid while owned grows, since moving a unique_ptr
    // leaves its object in place.
    std::vector<MailAttachment*> list;
    for (int index : selection_) {
        std::u16string path = readText([&](char16_t* b, int n) { return cur->GetFilePath(index, b, n); });
        if (path.empty() || !IsReadableFile(path.c_str())) continue;
        auto a = std::make_unique<MailAttachment>();
        a->path = path;
        if (std::unique_ptr<ItemFileInfo> info{cur->GetFileInfo(index)}) {
            a->kind = (info->dwMediaKind & platform::folivo::kMediaClip)      ? kCapturedClip
                      : (info->dwMediaKind & platform::folivo::kMediaPicture) ? kCapturedPicture
                                                                              : 0;
        }
        a->thumbnail = cur->GetThumbnail(index);
        list.push_back(a.get());
        owned.push_back(std::move(a));
    }
    // MailAttachment has no destructor that frees its thumbnail, so clearing owned alone would
    // leak the handles.
    auto release = [&owned] {
        for (auto& a : owned)
            if (a->thumbnail) platform::win32::GlobalFree(a->thumbnail);
        owned.clear();
    };
    HWND mainWindow = nullptr;
    if (CMainWindow* w = AppContext::GetMainWindow()) mainWindow = w->GetHwnd();
    std::u16string recipient, subject;
    if (!g_runAttachMail || g_runAttachMail(mainWindow, list, recipient, subject) != 1) {
        release();
        return;
    }
    uint64_t total = 0;
    for (const MailAttachment* a : list) total += GetFileSize64(a->path.c_str());
    // A total exactly at the limit passes without a question. The text shows units of 1048576
    // bytes, so 15728640 bytes reads as 15.0.
    if (total > kMailSizeLimit) {
        std::u16string text =
            FormatMailSizeQuestion(LoadResString(kTextMailTooLarge), static_cast<double>(total) / 1048576.0,
                                   kMailSizeLimitMegabytes);
        if (ShowSkinMessage(mainWindow, text.c_str(), kMessageOkCancel) != 1) {
            release();
            return;
        }
    }
    MailJobValues job;
    for (const MailAttachment* a : list) job.attachments.push_back(a->path);
    // One flag per attachment, in the same order as job.attachments.
    job.copies.assign(list.size(), false);
    job.sendBackground = 0;
    job.recipient = recipient;
    job.lastSend = recipient;
    job.subject = subject;
    const std::u16string jobPath = WriteMailJob(job);
    if (jobPath.empty())
        platform::base::trace("mail: the job for %zu attachments could not be written", list.size());
    else
        StartMailSender(jobPath.c_str(), true);
    // The job holds its own copies of the paths, so the records can go now.
    release();
}

}  // namespace hubvane
