// The devices the library lists: kernel-streaming cameras, V4L2 nodes and the null audio source.
#pragma once

#include <string>
#include <vector>

#include "platform/grabora/grabora.h"

namespace platform::grabora {

struct DeviceEntry {
    int kind = GRABORA_KIND_NONE;  // GRABORA_KIND_*, or kAudioKind
    std::u16string friendlyName;
    std::u16string devicePath;
    std::string node;  // the filter path or the V4L2 node
};
constexpr int kAudioKind = 0;
constexpr char16_t kNullAudioName[] = u"Null Audio Source";
constexpr char16_t kNullAudioPath[] = u"null:audio";

// References: video devices from kVideoReferenceBase, audio devices from kAudioReferenceBase.
constexpr DWORD kVideoReferenceBase = 0x100;
constexpr DWORD kAudioReferenceBase = 0x200;

std::vector<DeviceEntry> listVideoDevices();
std::vector<DeviceEntry> listAudioDevices();

// Copies entries into records (names and paths cut to 259 characters and terminated, the rest zero);
// answers how many were written.
int fillRecords(const std::vector<DeviceEntry>& entries, DWORD referenceBase, CaptureDeviceRecord* records,
                int capacity);

}  // namespace platform::grabora
