// Whole-file reads with a size cap and whole-or-nothing writes (temporary file, sync, rename), by
// Windows path through the drive map or by host path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/windef.h"

namespace platform::qwikit {

// Files above this size are refused rather than read.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// Host path of a Windows path; empty when the drive map cannot place it.
std::string HostPathOf(LPCWSTR windowsPath);
std::string HostPathOf(LPCSTR windowsPath);

std::optional<std::vector<uint8_t>> ReadHostFile(const std::string& hostPath,
                                                 size_t maxBytes = kMaxFileBytes);
// The first bytes of a regular file, at most maxBytes of them (fewer for a shorter file).
std::optional<std::vector<uint8_t>> ReadHostFilePrefix(const std::string& hostPath, size_t maxBytes);
// Writes a temporary file beside the target, syncs it, renames it over the target and syncs the folder:
// a crash at any point leaves either the old file or the new one.
bool WriteHostFileAtomically(const std::string& hostPath, std::span<const uint8_t> bytes, bool flush = true);

}  // namespace platform::qwikit
