// Monitor mode's mail and disk settings: one process-wide cached record backed by [Monitor] of
// OHubvane.ini, and the names of monitor log clips after the local date and time.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/util/paths.h"

namespace hubvane {

struct MonitorMailSettings {
    int32_t DiskSpace;   // MB of free disk space kept while recording logs
    int32_t bNotify;     // mail a picture of each log
    int32_t NotifyMode;  // 1: by SMTP
    char16_t SendTo[kPathChars];
    char16_t Host[kPathChars];
    char16_t UserID[kPathChars];
    char16_t Password[kPathChars];  // the protected text exactly as stored; nothing here decrypts it
    char16_t Addresser[kPathChars];
    char16_t FileNameAudio[kPathChars];
};

// With `force`, or while the cached DiskSpace is below 1 (not read yet, or a stored value of 0 or less),
// reads the nine keys into the cache first; then copies the cache out.
void ReadMonitorMailSettings(MonitorMailSettings& out, int force);
// Replaces the cache and writes all nine keys.
void WriteMonitorMailSettings(const MonitorMailSettings& record);

// The next monitor log clip: the media folder (else My Documents, else "C:") + "dd-MM-yy-hh-mmtt" of the
// local time + ".mpg", or "_1.mpg", "_2.mpg", ... for the first name no readable file has; the title is
// "dd-MM-yy hh:mm tt".
void MakeLogClipPath(std::u16string& path, std::u16string& title);

// Tests: the cache as at program start (DiskSpace -1).
void ResetMonitorMailSettingsForTest();

}  // namespace hubvane
