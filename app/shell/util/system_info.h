// System information and registry marks: Windows version, the program's company, product name and
// version as used in folder and registry paths, file versions, disks and drives, screen, sound and
// printer presence, the browser version, the first-run mark, and whether machine settings are writable.
#pragma once

#include <cstdint>

namespace hubvane {

// 1 when the running system is at least the given version of its family (9x or NT).
int IsOsVersionAtLeast(unsigned major9x, unsigned minor9x, unsigned majorNt, unsigned minorNt,
                       unsigned servicePackNt);

// Numeric fields kept when a product version is cut: 2 at start, 1..4 (other values are ignored).
int SetVersionDepth(int depth);
int GetVersionDepth();

// Buffers hold 260 units. 0 for a null buffer.
int GetCompanyName(char16_t* buffer);
int GetOwnProductName(char16_t* buffer);
int GetOwnProductVersion(char16_t* buffer);
// Blanks skipped, other separators become ".", cut after the version depth's numeric fields.
void NormaliseVersionText(char16_t* text);
int GetFileVersionText(const char16_t* file, char16_t* buffer);

uint64_t GetFreeDiskBytes(const char16_t* path);
uint32_t GetFixedDrivesMask();
char16_t PickDriveWithMostFreeSpace();
int IsCdromReady(char16_t drive);
// Nothing is written unless all three are given.
int GetScreenInfo(int* width, int* height, int* bits);
int HasSoundDevice();
int HasDefaultPrinter();
// A buffer of 50 units.
int GetInternetExplorerVersion(char16_t* buffer);
// 1 the first time for this user and program version, and once more after a move to a newer family.
int IsFirstRun();
// 1 when a key can be created under HKEY_LOCAL_MACHINE (a probe key made here is removed again).
int CanWriteMachineSettings();

}  // namespace hubvane
