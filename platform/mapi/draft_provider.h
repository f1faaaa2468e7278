// The default Simple MAPI provider: MAPISendMail with the dialog flag writes the message as an
// RFC 5322 draft (.eml, marked "X-Unsent: 1") into the user's drafts folder and opens it with the
// desktop's mail client through the opener program ("xdg-open", or $KV_MAPI_OPENER), started with an
// argument vector, never a shell.
//
// Drafts folder: $KV_MAPI_DRAFTS_DIR, else AppData\Local\Drafts ($XDG_DATA_HOME/kovrid/Drafts), made
// with mode 0700; drafts are new files of mode 0600. Results: SUCCESS_SUCCESS when the draft was written
// and the opener ended with 0; MAPI_E_ATTACHMENT_NOT_FOUND when an attachment cannot be read;
// MAPI_E_INVALID_RECIPS / MAPI_E_BAD_RECIPTYPE for an address or class it cannot write;
// MAPI_E_FAILURE for a header value with CR, LF or NUL, a draft that cannot be written or an opener
// that fails; MAPI_E_NOT_SUPPORTED without MAPI_DIALOG (nothing here can send by itself).
#pragma once

#include <ctime>
#include <string>

#include "platform/mapi/mapi.h"

namespace platform::mapi {

// Registers the draft provider as the in-process "MAPI32.DLL" (exporting MAPISendMail).
void registerDraftProvider();

ULONG DraftSendMail(LHANDLE session, ULONG_PTR uiParam, MapiMessage* message, FLAGS flags, ULONG reserved);

// The draft's bytes; SUCCESS_SUCCESS, or the MAPI code of what cannot be written.
ULONG ComposeDraft(const MapiMessage& message, std::time_t when, std::string& out);

// The Linux folder drafts go to (created when missing); "" when none can be had.
std::string draftsFolder();

}  // namespace platform::mapi
