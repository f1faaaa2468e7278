// Postrel, the one-shot mail sender: a hidden window receives WM_MAILJOB with the job path, sends
// one message (SMTP, or the mail client through Simple MAPI) and quits. Diagnostics go to the
// debugger output only; the exit code is always 0.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/win32/windef.h"

namespace MUtils {

class WinSockException : public std::runtime_error {
  public:
    explicit WinSockException(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace MUtils

inline constexpr UINT WM_MAILJOB = 0x0400 + 101;
inline constexpr std::size_t kJobPathBuffer = 260;

// The job's work, as WM_MAILJOB does it (without quitting). SMTP goes to smtpPort of the job's
// host; the program always passes 25.
void RunMailJob(HWND window, const char* jobPath, std::uint16_t smtpPort = 25);

// The program: class and hidden window "Postrel", WM_MAILJOB posted with the command line, the
// message loop; returns the quit message's code.
int PostrelMain(const std::string& commandLine, std::uint16_t smtpPort = 25);

// The command line after the program name: the arguments joined by blanks.
std::string PostrelCommandLine(int argc, char** argv);
