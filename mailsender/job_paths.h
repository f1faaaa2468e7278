// Paths in a mail job: Windows paths (as the desktop application writes them) or Linux paths.
#pragma once

#include <string>

namespace mailsender {

// The Linux path: Windows paths through the drive map ("" when they map to nothing), Linux paths
// as they stand.
std::string HostPath(const std::string& path);
// The Windows path for the platform's calls: Windows paths as they stand, Linux paths through the
// drive map (their folder mounted when no drive holds it).
std::string WindowsPath(const std::string& path);

}  // namespace mailsender
