// Seams for tests of the library frame: a DirectDraw object that cannot be made, tables that cannot be
// allocated.
#pragma once

#include "platform/ddraw/ddraw.h"

namespace medialib {

using DirectDrawFactory = HRESULT (*)(platform::ddraw::IDirectDraw** dd);
// Null restores the platform's DirectDrawCreate.
void setDirectDrawFactory(DirectDrawFactory factory);
void failNextTableAllocations(int count);

}  // namespace medialib
