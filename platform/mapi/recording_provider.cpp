// Recording Simple MAPI provider.
#include "platform/mapi/recording_provider.h"

#include "platform/mapi/mapix.h"
#include "platform/win32/module.h"

namespace platform::mapi {

namespace {

// Answers MAPISendMail by copying the call's arguments into a RecordedSend and returning a preset
// result. The exported entry is a static function without an object, so it reaches the live
// provider through this pointer, which the constructor sets and the destructor clears.
RecordingMapiProvider* current = nullptr;

std::string text(LPCSTR s) {
    return s ? std::string(s) : std::string();
}

}  // namespace

RecordingMapiProvider::RecordingMapiProvider(ULONG result) : result_(result) {
    // Set before the module is registered, so a call through the new entry already finds its
    // provider.
    current = this;
    // A provider file on the module map would be found first.
    win32::setModulePath(u"MAPI32.DLL", "");
    std::vector<win32::BuiltinExport> exports = extendedMapiExports();
    exports.push_back({"MAPISendMail", 0, reinterpret_cast<void*>(&RecordingMapiProvider::SendMail)});
    win32::registerBuiltinModule(u"MAPI32.DLL", std::move(exports));
}

RecordingMapiProvider::~RecordingMapiProvider() {
    win32::registerBuiltinModule(u"MAPI32.DLL", {});
    current = nullptr;
}

ULONG RecordingMapiProvider::SendMail(LHANDLE session, ULONG_PTR uiParam, MapiMessage* m, FLAGS flags,
                                      ULONG reserved) {
    // A caller may still hold the function pointer after the provider is gone.
    if (!current) return MAPI_E_FAILURE;
    RecordedSend s{};
    s.session = session;
    s.uiParam = uiParam;
    s.flags = flags;
    s.reserved = reserved;
    if (m) {
        // Strings are copied so that the record does not depend on the caller's memory. Null
        // becomes "", and the matching flag keeps the two apart.
        s.subject = text(m->lpszSubject);
        s.noteText = text(m->lpszNoteText);
        s.subjectNull = !m->lpszSubject;
        s.noteTextNull = !m->lpszNoteText;
        s.messageTypeNull = !m->lpszMessageType;
        s.dateReceivedNull = !m->lpszDateReceived;
        s.conversationIdNull = !m->lpszConversationID;
        s.messageFlags = m->flFlags;
        s.originatorNull = !m->lpOriginator;
        // The count is stored as passed, even when the array is null and recips stays empty.
        s.recipCount = m->nRecipCount;
        for (ULONG i = 0; i < m->nRecipCount && m->lpRecips; ++i) {
            const MapiRecipDesc& r = m->lpRecips[i];
            s.recips.push_back({r.ulReserved, r.ulRecipClass, text(r.lpszName), text(r.lpszAddress),
                                !r.lpszName, !r.lpszAddress, r.ulEIDSize, !r.lpEntryID});
        }
        s.fileCount = m->nFileCount;
        s.filesNull = !m->lpFiles;
        for (ULONG i = 0; i < m->nFileCount && m->lpFiles; ++i) {
            const MapiFileDesc& f = m->lpFiles[i];
            s.files.push_back(
                {f.ulReserved, f.flFlags, f.nPosition, text(f.lpszPathName), !f.lpszFileName, !f.lpFileType});
        }
    }
    current->sends_.push_back(std::move(s));
    return current->result_;
}

}  // namespace platform::mapi
