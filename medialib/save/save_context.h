// SaveContext: the object behind a save handle: clocks, frame duration, the completed record, the back end
// and its output.
#pragma once

#include <memory>

#include "medialib/kinetra_save.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_output.h"

namespace medialib {

struct SaveContext {
    LONGLONG VideoTime = 0;      // 100-ns units: time of the next picture
    LONGLONG AudioTime = 0;      // 100-ns units: time of the next audio block
    LONGLONG FrameDuration = 0;  // 10,000,000 / dFrameRate; 0 without video
    tagSAVEASSTRUCT Params{};
    void* BackEnd = nullptr;
    const SaveBackEnd* Ops = nullptr;
    std::unique_ptr<SaveOutput> Output;
    bool IntermediateDone = false;  // a two-phase movie's first phase ended well
    bool Abandoned = false;         // ended by AbandonSave: nothing stays under the name
    int* DiskFullOut = nullptr;     // EndSaveReportingDisk's answer: whether a failed end met a full disk
};

// Checks and completes the record in place as KtrSaveStart does; false when it is refused.
bool CheckSaveRecord(tagSAVEASSTRUCT* record);

}  // namespace medialib
