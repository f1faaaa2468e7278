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

// Taps see every traced line as well, whether or not a sink is installed or KV_TRACE is set. A tap runs on
// the tracing thread with the trace lock held: it must be quick and must not trace.
using TraceTap = std::function<void(std::string_view line)>;
int addTraceTap(TraceTap tap);
void removeTraceTap(int id);

}  // namespace platform::base
