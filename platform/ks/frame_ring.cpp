// The memfd frame slots shared by the device host and a client pin.
#include "platform/ks/frame_ring.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace platform::ks::wire {

namespace {

// Lays out a memfd as one page of state words followed by equal slots, and maps it in both
// processes. create picks the slot count, seals the file and maps it; map checks the announced
// layout before mapping the same bytes. From then on both sides reach a slot by the same offset,
// and its state word passes it back and forth. Slot indexes are not checked, so callers must keep
// them below slots().
constexpr size_t kPage = 4096;  // the state words; the slots start after it, page-aligned

size_t bytesFor(uint32_t slots, uint32_t slotBytes) {
    return kPage + size_t{slots} * slotBytes;
}

}  // namespace

FrameRing::FrameRing(int fd, BYTE* base, size_t size, uint32_t slots, uint32_t slotBytes)
    : fd_(fd), base_(base), size_(size), slots_(slots), slotBytes_(slotBytes) {}

// A ring made by map holds -1 here, having closed its descriptor already.
FrameRing::~FrameRing() {
    munmap(base_, size_);
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FrameRing> FrameRing::create(uint32_t frameBytes) {
    if (frameBytes == 0) return nullptr;
    // Rounds up to whole pages: 1382400 bytes are 337.5 pages and become 338, or 1384448 bytes.
    // The sum is done in size_t so that a frame size near the 32-bit limit does not wrap.
    const size_t slotBytes = (size_t{frameBytes} + kPage - 1) / kPage * kPage;
    // The state page comes off the budget first. Slots of 8294400 bytes (2025 pages) fit 8 times
    // into the remaining 16383 pages; smaller ones stop at kMaxSlots.
    const size_t fit = (kMaxBytes - kPage) / slotBytes;
    const auto slots = static_cast<uint32_t>(fit < kMaxSlots ? fit : kMaxSlots);
    if (slots < 2) return nullptr;
    const size_t size = bytesFor(slots, static_cast<uint32_t>(slotBytes));
    const int fd = memfd_create("kvdevhost-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    // Sealed so that a client cannot shrink the file under the host's mapping.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FrameRing>(
        new FrameRing(fd, static_cast<BYTE*>(base), size, slots, static_cast<uint32_t>(slotBytes)));
}

std::unique_ptr<FrameRing> FrameRing::map(int fd, uint32_t slots, uint32_t slotBytes) {
    struct stat st {};
    // The slot count and size are bounded before they are multiplied and compared with the file's
    // real length, so the mapping does not reach past its end.
    const bool fits = slots >= 1 && slots <= kMaxSlots && slotBytes > 0 && slotBytes % kPage == 0 &&
                      size_t{slots} * slotBytes <= kMaxBytes && fstat(fd, &st) == 0 &&
                      static_cast<size_t>(st.st_size) >= bytesFor(slots, slotBytes) &&
                      (fcntl(fd, F_GET_SEALS) & F_SEAL_SHRINK) != 0;
    void* base = MAP_FAILED;
    const size_t size = bytesFor(slots, slotBytes);
    // A mapping outlives its descriptor, so `fd` can be closed right after this whether or not
    // mmap ran.
    if (fits) base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) return nullptr;
    return std::unique_ptr<FrameRing>(new FrameRing(-1, static_cast<BYTE*>(base), size, slots, slotBytes));
}

BYTE* FrameRing::slot(uint32_t index) const {
    return base_ + kPage + size_t{index} * slotBytes_;
}

// kMaxSlots words take 64 bytes, well inside the state page.
uint32_t* FrameRing::state(uint32_t index) const {
    return reinterpret_cast<uint32_t*>(base_) + index;
}

// The acquire load pairs with the release store in release(): a host that reads 0 also knows the
// client's copying came before it. A new memfd reads as zeros, so every slot starts out free.
bool FrameRing::clientHolds(uint32_t index) const {
    return std::atomic_ref<uint32_t>(*state(index)).load(std::memory_order_acquire) != 0;
}

void FrameRing::giveToClient(uint32_t index) {
    std::atomic_ref<uint32_t>(*state(index)).store(1, std::memory_order_release);
}

void FrameRing::release(uint32_t index) {
    std::atomic_ref<uint32_t>(*state(index)).store(0, std::memory_order_release);
}

}  // namespace platform::ks::wire
