// Trace sink: diagnostics of the platform layers, off unless a sink is installed or KV_TRACE is set.
#pragma once

#include <functional>
#include <string_view>

namespace platform::base {

using TraceSink = std::function<void(std::string_view line)>;

// Installs a sink (empty function: back to the default). Returns the previous one.
TraceSink setTraceSink(TraceSink sink);
// printf-style; lines longer than 1 KiB are cut.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::base
