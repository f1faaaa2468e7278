// Row copies of the pixel transfers: through the caches, or streamed past them when a whole
// transfer is larger than they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::engine {

// A transfer of at least this many bytes does not stay in the caches: its rows are streamed.
constexpr int64_t kStreamedTransferBytes = int64_t{8} << 20;

// Copies `bytes` from `from` to `to`. Streamed copies must be followed by StreamedCopiesDone()
// before the memory is handed back.
void CopyRow(uint8_t* to, const uint8_t* from, size_t bytes, bool streamed);
void StreamedCopiesDone();

// Ends the streamed copies of a transfer however it leaves its scope.
class StreamedTransfer {
  public:
    explicit StreamedTransfer(bool streamed) : streamed_(streamed) {}
    ~StreamedTransfer() {
        if (streamed_) {
            StreamedCopiesDone();
        }
    }
    StreamedTransfer(const StreamedTransfer&) = delete;
    StreamedTransfer& operator=(const StreamedTransfer&) = delete;
    bool streamed() const { return streamed_; }

  private:
    bool streamed_;
};

}  // namespace imaging::engine
