// Debug output: what a program sends to the debugger goes to a sink that tests can read.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/win32/windef.h"

namespace platform::win32 {

void OutputDebugStringW(LPCWSTR text);
// The text is UTF-8 (the ANSI code page).
void OutputDebugStringA(LPCSTR text);

// Receives each call's text as given (no line splitting). The default sink forwards to the platform
// trace (visible with KV_TRACE). An empty function restores it. Returns the previous sink.
using DebugOutputSink = std::function<void(std::u16string_view text)>;
DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

// For tests: collects all debug output while it lives, then puts the previous sink back.
class DebugOutputCapture {
  public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    // Everything written so far, concatenated.
    std::u16string text() const;
    std::string utf8() const;

  private:
    mutable std::mutex m_;
    std::u16string text_;
    DebugOutputSink previous_;
};

}  // namespace platform::win32
