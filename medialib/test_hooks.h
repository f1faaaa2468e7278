// Seams for tests of the library frame: a DirectDraw object that cannot be made, tables that cannot be
// allocated.
#pragma once

#include "platform/ddraw/ddraw.h"

namespace medialib {

using DirectDrawFactory = HRESULT (*)(platform::ddraw::IDirectDraw** dd);
// Null restores the platform's DirectDrawCreate.
void setDirectDrawFactory(DirectDrawFactory factory);
// The nth table allocation from now fails (1 the stream table, 2 the player table); 0 disarms.
void failTableAllocation(int nth);

}  // namespace medialib
