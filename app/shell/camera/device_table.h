// The supported-device table from Profile.lum [Device Info], its presence marks, and the camera
// presence questions asked at start-up. The entries are the capture element's own records (the element
// keeps the table's address, so it stays in place until the next Load); the application's extra fields
// (compare text, driver file, matched flag) sit beside them, one per entry.
#pragma once

#include <vector>

#include "capture/pix_capture.h"
#include "platform/win32/windef.h"

namespace hubvane {

using DeviceRecord = capture::DeviceProfileEntry;

// The fields of an entry that only the application uses.
struct DeviceRecordExtra {
    int32_t matched = 0;
    char16_t compare[capture::kPathChars] = {};
    char16_t id[capture::kPathChars] = {};  // driver file name
};

class CDeviceTable {
  public:
    // Rebuilds the table from Profile.lum, then DetectCameras.
    void Load();
    // Marks entries whose driver file (Windows 98) or hardware id (other systems) is found; 1 when
    // any entry is present.
    int DetectCameras();

    int Count() const { return static_cast<int>(m_records.size()); }
    bool Empty() const { return m_records.empty(); }
    DeviceRecord& Record(int i) { return m_records[static_cast<size_t>(i)]; }
    DeviceRecordExtra& Extra(int i) { return m_extras[static_cast<size_t>(i)]; }
    // What VCAP_SET_DEVICE_TABLE takes; valid until the next Load.
    capture::DeviceProfileTable* ElementTable();

    // The hardware-id pass of DetectCameras for one id (lower-cased in place): vid and pid found in
    // table order independently; the record holding the pid is marked. 1 when one was marked.
    int MarkHardwareId(char16_t* hardwareId);

  private:
    std::vector<DeviceRecord> m_records;
    std::vector<DeviceRecordExtra> m_extras;
    capture::DeviceProfileTable m_elementTable{};
};

// Windows kind flags; each pointer that is not null is written.
void GetWindowsKind(int* is98, int* isMe, int* isNtAbove4);
// 1 when a supported camera is installed (plugged in or not). A null table answers 0.
int IsCameraInstalled(CDeviceTable* table);
// Windows 98: a listed driver file in the system drivers folder.
int IsDriverFileInstalled();
// Other systems: a capture device whose first hardware id matches an entry.
int FindCaptureDeviceByHardwareId(CDeviceTable* table);
// 1 when the text (lower-cased in place) holds the vid and pid of one entry; that entry is marked
// present, earlier entries whose vid is missing from the text are cleared.
int MatchHardwareId(CDeviceTable* table, char16_t* hardwareId);

}  // namespace hubvane
