// Passing a driver's event signals on to the client that enabled the event.
#include "tools/devhost/event_watch.h"

#include <cstring>

#include "platform/kernel/object.h"
#include "platform/kernel/sync.h"
#include "platform/ks/user_api.h"
#include "tools/devhost/client_session.h"

namespace tools::devhost {

// Gives the driver an event of the host's own in place of the client's handle and turns each
// wake-up of a waiting thread into a notice carrying id_; the destructor uses the same event to
// stop that thread.
EventWatch::EventWatch(ClientSession* session, uint64_t id, const BYTE* data, uint32_t size)
    : session_(session), id_(id), data_((size + 7) / 8 + 1, 0), size_(size) {
    if (size) std::memcpy(data_.data(), data, size);
    // Too short to hold a handle: event_ stays null and valid() returns false.
    if (size < sizeof(KSEVENTDATA)) return;
    event_ = platform::kernel::createEventHandle(SynchronizationEvent, FALSE);
    KSEVENTDATA eventData;
    std::memcpy(&eventData, data_.data(), sizeof(eventData));
    eventData.EventHandle.Event = event_;
    std::memcpy(data_.data(), &eventData, sizeof(eventData));
}

EventWatch::~EventWatch() {
    if (thread_.joinable()) {
        // Set before the event is signalled, so that run(), once woken, sees it and returns
        // instead of sending a notice.
        stop_ = true;
        KeSetEvent(platform::kernel::eventFromHandle(event_), 0, FALSE);
        thread_.join();
    }
    if (event_) platform::ks::CloseHandle(event_);
}

void EventWatch::start() {
    thread_ = std::thread([this] { run(); });
}

void EventWatch::run() {
    PKEVENT event = platform::kernel::eventFromHandle(event_);
    for (;;) {
        KeWaitForSingleObject(event, Executive, UserMode, FALSE, nullptr);
        if (stop_) return;
        if (!session_->notifyEvent(id_)) return;
    }
}

}  // namespace tools::devhost
