// Hostile help files: opening, the topic lookup and the extraction plan stay inside their limits, and
// every name the plan would write is a safe relative name.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/htmlhelp/help_file.h"

using namespace platform::htmlhelp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The #SYSTEM parser straight from the bytes too.
    std::vector<uint8_t> bytes(data, data + size);
    if (std::string t = parseDefaultTopic(bytes); !t.empty() && !isSafeEntryName(t)) std::abort();
    // The library reads files: the input as an in-memory one.
    static int fd = ::memfd_create("help", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    HelpFile help;
    if (help.open("/proc/self/fd/" + std::to_string(fd)) != HelpOpen::Ok) return 0;
    if (help.entries().size() > kMaxEntries) std::abort();
    uint64_t total = 0;
    for (const HelpEntry& e : help.entries()) {
        if (!isSafeEntryName(e.name)) std::abort();
        total += e.length;
    }
    if (total > kMaxBytes) std::abort();
    const std::string topic = help.defaultTopic().empty() ? "index.htm" : help.defaultTopic();
    std::vector<const HelpEntry*> plan = help.extractionPlan(topic);
    if (!plan.empty() && plan.front() != help.find(topic)) std::abort();
    // Reading is bounded by the limits; the first few entries are read as the viewer would.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < plan.size() && i < 8; ++i)
        if (help.read(*plan[i], out) && out.size() != plan[i]->length) std::abort();
    return 0;
}
