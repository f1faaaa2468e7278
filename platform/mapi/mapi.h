// Simple MAPI as the programs call it: the records of MAPISendMail, its flags and result codes.
// "MAPI32.DLL" is resolved through the module map: a mapi32.so on the module path, else the provider
// registered in-process (the draft provider by default, a recording one in tests).
#pragma once

#include "platform/win32/windef.h"

namespace platform::mapi {

using LHANDLE = ULONG_PTR;
using FLAGS = ULONG;

struct MapiRecipDesc {
    ULONG ulReserved;
    ULONG ulRecipClass;
    LPSTR lpszName;
    LPSTR lpszAddress;
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};

struct MapiFileDesc {
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;
    LPSTR lpszPathName;
    LPSTR lpszFileName;
    LPVOID lpFileType;
};

struct MapiMessage {
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived;
    LPSTR lpszConversationID;
    FLAGS flFlags;
    MapiRecipDesc* lpOriginator;
    ULONG nRecipCount;
    MapiRecipDesc* lpRecips;
    ULONG nFileCount;
    MapiFileDesc* lpFiles;
};

using LPMAPISENDMAIL = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, MapiMessage* message, FLAGS flags,
                                 ULONG reserved);

constexpr ULONG MAPI_ORIG = 0, MAPI_TO = 1, MAPI_CC = 2, MAPI_BCC = 3;
constexpr FLAGS MAPI_LOGON_UI = 0x00000001, MAPI_DIALOG = 0x00000008;

constexpr ULONG SUCCESS_SUCCESS = 0, MAPI_USER_ABORT = 1, MAPI_E_FAILURE = 2, MAPI_E_INSUFFICIENT_MEMORY = 5,
                MAPI_E_ATTACHMENT_NOT_FOUND = 11, MAPI_E_ATTACHMENT_OPEN_FAILURE = 12,
                MAPI_E_BAD_RECIPTYPE = 15, MAPI_E_INVALID_RECIPS = 25, MAPI_E_NOT_SUPPORTED = 26;

}  // namespace platform::mapi
