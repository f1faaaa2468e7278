// What the page server's registration adds for the camera's proxy: the control interface as the
// plug-in of the effects set, and the General and Picture pages listed for filters answering that set.
#pragma once

#include "platform/base/types.h"
#include "platform/com/hresult.h"

namespace camext {

// TRUE writes the entries (twice the same); FALSE removes the effects set's plug-in and pages.
HRESULT RegisterProxyEntries(BOOL doRegister);

}  // namespace camext
