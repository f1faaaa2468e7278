// Process-wide generator and the trace sink.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/random.h"
#include "platform/base/trace.h"

namespace platform::base {

// Provides one random generator for the whole process, constructed with 1, and sends trace text to
// its listeners. trace formats a message, hands it to the taps in the order they were added, then
// to the sink, or to stderr if there is no sink and KV_TRACE is set. One mutex guards the taps and
// the sink.
Random15& globalRandom() {
    static Random15 r(1);
    return r;
}

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
TraceSink& sinkSlot() {
    static TraceSink s;
    return s;
}
struct Taps {
    int nextId = 1;
    std::vector<std::pair<int, TraceTap>> list;
};
Taps& taps() {
    static Taps* t = new Taps;
    return *t;
}
}  // namespace

int addTraceTap(TraceTap tap) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    const int id = taps().nextId++;
    taps().list.emplace_back(id, std::move(tap));
    return id;
}

void removeTraceTap(int id) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    auto& list = taps().list;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->first == id) {
            list.erase(it);
            return;
        }
}

TraceSink setTraceSink(TraceSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    TraceSink old = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return old;
}

void trace(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(sinkMutex());
    // The mutex is held, so a tap or sink must not call trace or change the taps.
    for (auto& [id, tap] : taps().list) tap(buf);
    if (sinkSlot()) {
        sinkSlot()(buf);
    } else if (std::getenv("KV_TRACE")) {
        std::fprintf(stderr, "%s\n", buf);
    }
}

}  // namespace platform::base
