// The library's one diagnostic channel: texts to the debugger output, each followed by a line feed.
#pragma once

namespace medialib {

void TraceMessage(const char* text);

}  // namespace medialib
