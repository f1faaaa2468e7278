// An event a client enabled: the host's own event stands in for the client's, and a thread passes
// each signal on to the client as a notice.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/base/types.h"

namespace tools::devhost {

class ClientSession;

class EventWatch {
  public:
    // `data`: the client's KSEVENTDATA (and what follows it); its handle is replaced by the host's.
    EventWatch(ClientSession* session, uint64_t id, const BYTE* data, uint32_t size);
    ~EventWatch();
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    bool valid() const { return event_ != nullptr; }
    // The buffer to enable and disable with (its address identifies the event to the pin or filter).
    BYTE* data() { return reinterpret_cast<BYTE*>(data_.data()); }
    uint32_t size() const { return size_; }
    // Starts passing signals on (after the driver accepted the event).
    void start();

  private:
    void run();

    ClientSession* session_;
    uint64_t id_;
    HANDLE event_ = nullptr;
    std::vector<LONGLONG> data_;
    uint32_t size_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tools::devhost
