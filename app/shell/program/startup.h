// Start-up and shutdown of the desktop application: the resource library, the DirectX check, the
// single-instance refusal, the framework application with the main skin, the centred main window, the
// main window object, the message loop, and the tear-down in its fixed order.
#pragma once

#include <cstdint>

#include "platform/win32/windef.h"

namespace hubvane {

// Runs the whole program; 0 on every path.
int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand);

// CheckDirectXVersion results.
constexpr uint32_t kDirectXOk = 0, kDirectXMissing = 0x8F001001, kDirectXUnknown = 0x8F001002,
                   kDirectXTooOld = 0x8F001003;
// Detected once per process (see ResetDirectXVersionForTest).
uint32_t CheckDirectXVersion();
// The version from the system folder's files: major << 16 | minor << 8 | letter (1 = "a"); text "%d.%d"
// or "%d.%d%c" cut to the buffer. 0, or 0x80004005 when the scan cannot run.
int32_t GetDirectXVersion(uint32_t* version, char16_t* text, int textLength);
// 0 and a.b.c.d as a<<48 | b<<32 | c<<16 | d; 0x80070057 null argument, 0x80004005 no version resource.
int32_t GetFileVersion64(const char16_t* path, uint64_t* version);
// Non-zero when this instance must end (another runs); 0 to go on.
int CheckSingleInstance();
int AppInit();
int AppUninit();

// Tests: the next CheckDirectXVersion detects again.
void ResetDirectXVersionForTest();

}  // namespace hubvane
