// TraceMessage: the text, then "\n", to the debugger output.
#include "medialib/trace.h"

#include "platform/win32/debug.h"

namespace medialib {

void TraceMessage(const char* text) {
    platform::win32::OutputDebugStringA(text ? text : "");
    platform::win32::OutputDebugStringA("\n");
}

}  // namespace medialib
