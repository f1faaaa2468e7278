// The camera's still-image button, as the proxy serves it: KsEvent on the button event set (ids 16 to
// 23, KSEVENTF_EVENT_HANDLE with an event handle of the kernel substitute, as every kernel-streaming
// event takes) arms the event; pressing the button of a camera sets every event armed on it.
// A camera is named by its filter path (any category's path of the same filter names the same camera).
#pragma once

#include <string>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/types.h"

namespace platform::ksproxy {

constexpr GUID KSEVENTSETID_StillButton{
    0x00A242B0, 0x920E, 0x11D3, {0xA0, 0x8F, 0x00, 0xA0, 0x24, 0xAD, 0x71, 0xC2}};
constexpr ULONG kStillButtonFirstId = 16;
constexpr ULONG kStillButtonLastId = 23;

// `owner` and `clientData` identify the arming for disarmStillButton. STATUS_INVALID_HANDLE for a
// handle that is no event.
NTSTATUS armStillButton(const std::string& filterPath, const void* owner, const void* clientData,
                        HANDLE event);
// clientData null: everything `owner` armed. STATUS_NOT_FOUND when nothing matched.
NTSTATUS disarmStillButton(const void* owner, const void* clientData);
// The simulated camera's button: sets the armed events of that camera; returns how many.
int pressStillButton(const std::string& filterPath);

}  // namespace platform::ksproxy
