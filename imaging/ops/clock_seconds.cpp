// The seconds the time-seeded operations read.
#include <cstdlib>
#include <ctime>

#include "imaging/ops/effect_helpers.h"

namespace imaging::ops {
namespace {

int64_t WallSeconds() {
    // An unset or empty variable falls through to the system clock.
    if (const char* fixed = std::getenv("KV_PIX_CLOCK_SECONDS"); fixed && *fixed)
        return std::strtoll(fixed, nullptr, 10);
    return static_cast<int64_t>(std::time(nullptr));
}

SecondsSource g_source = WallSeconds;

}  // namespace

int64_t ClockSeconds() {
    return g_source();
}

// A null source restores WallSeconds, so g_source is never null and ClockSeconds calls it
// unchecked. The returned source lets a caller put it back.
SecondsSource SetClockSeconds(SecondsSource source) {
    const SecondsSource previous = g_source;
    g_source = source ? source : WallSeconds;
    return previous;
}

}  // namespace imaging::ops
