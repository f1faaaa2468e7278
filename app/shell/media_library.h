// The media library's start and stop as the application calls them: Kinetra's KtrInitialize and
// KtrUninitialize, found by name in "Kinetra.dll" when it is loaded; without the library both answer
// as if it were ready (the application never looks at the results).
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
