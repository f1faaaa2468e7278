// A Simple MAPI provider for tests: registered as the in-process "MAPI32.DLL", it keeps a copy of
// every MAPISendMail call and answers with a chosen result. One at a time; when it goes, the module
// is left with no entry points (MAPISendMail is then not found).
#pragma once

#include <string>
#include <vector>

#include "platform/mapi/mapi.h"

namespace platform::mapi {

struct RecordedRecipient {
    ULONG reserved;
    ULONG recipClass;
    std::string name;
    std::string address;
    bool nameNull;
    bool addressNull;
    ULONG entryIdSize;
    bool entryIdNull;
};

struct RecordedFile {
    ULONG reserved;
    ULONG flags;
    ULONG position;
    std::string pathName;
    bool fileNameNull;
    bool fileTypeNull;
};

struct RecordedSend {
    LHANDLE session;
    ULONG_PTR uiParam;
    FLAGS flags;
    ULONG reserved;
    std::string subject;
    std::string noteText;
    bool subjectNull;
    bool noteTextNull;
    bool messageTypeNull;
    bool dateReceivedNull;
    bool conversationIdNull;
    FLAGS messageFlags;
    bool originatorNull;
    ULONG recipCount;
    std::vector<RecordedRecipient> recips;
    ULONG fileCount;
    bool filesNull;
    std::vector<RecordedFile> files;
};

class RecordingMapiProvider {
  public:
    explicit RecordingMapiProvider(ULONG result = SUCCESS_SUCCESS);
    ~RecordingMapiProvider();
    RecordingMapiProvider(const RecordingMapiProvider&) = delete;
    RecordingMapiProvider& operator=(const RecordingMapiProvider&) = delete;

    const std::vector<RecordedSend>& Sends() const { return sends_; }

  private:
    static ULONG SendMail(LHANDLE session, ULONG_PTR uiParam, MapiMessage* message, FLAGS flags,
                          ULONG reserved);
    ULONG result_;
    std::vector<RecordedSend> sends_;
};

}  // namespace platform::mapi
