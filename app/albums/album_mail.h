// Mailing album items: the attach-to-e-mail dialog's runner (installed with the shared dialogs), the size
// question's checked text and the limit above which it is asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/albums/attachment_preview.h"
#include "platform/win32/windef.h"

namespace hubvane {

constexpr uint64_t kMailSizeLimit = 0x200000;  // bytes; above it the user is asked
constexpr int kMailSizeLimitMegabytes = 2;
constexpr unsigned kTextMailTooLarge = 0x420;

// Runs the attach-to-e-mail dialog over the attachments; 1 with the recipient and subject typed.
using AttachMailDialogRunner = int (*)(HWND owner, const std::vector<MailAttachment*>& attachments,
                                       std::u16string& recipient, std::u16string& subject);
void SetAttachMailDialogRunner(AttachMailDialogRunner run);
AttachMailDialogRunner GetAttachMailDialogRunner();

// `format` with the megabytes and the limit, when it holds exactly one floating conversion followed by one
// integer conversion (flags, width and precision allowed, "%%" a percent sign); otherwise `format` as it is.
std::u16string FormatMailSizeQuestion(std::u16string_view format, double megabytes, int limitMegabytes);

}  // namespace hubvane
