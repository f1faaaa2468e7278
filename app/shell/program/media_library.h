// The media library's start and stop as the application calls them (Kinetra's KtrInitialize and
// KtrUninitialize), with a seam for the tests.
#pragma once

#include <cstdint>

namespace hubvane {

int KtrInitialize(uint32_t windowValue);
int KtrUninitialize();

// Tests: calls go to these instead (null: back to the library).
using KtrInitializeProc = int (*)(uint32_t);
using KtrUninitializeProc = int (*)();
void SetMediaLibraryForTest(KtrInitializeProc init, KtrUninitializeProc uninit);

}  // namespace hubvane
