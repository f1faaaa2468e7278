// Footprint: every kernel reads and writes only its allowed area, shown with PROT_NONE guard pages.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <tuple>

#include "driver/interp/kernels/interp_kernel_model.h"
#include "driver/interp/kernels/interp_kernel_table.h"
#include "kernel_test_support.h"

namespace driver::interp::kernels {
namespace {

using testing::entryName;
using testing::filledTable;

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// An area of `width` x `height` bytes whose every row sits in a page of its own between
// PROT_NONE pages, flush against the next page (Right) or the previous one (Left): one byte past
// the row's end or before its start, and any row above or below, faults.
class GuardedArea {
  public:
    enum class Align { Left, Right };

    GuardedArea(int width, int height, Align align, bool writable) {
        pages_ = 2 * static_cast<size_t>(height) + 3;
        void* m = mmap(nullptr, pages_ * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<uint8_t*>(m);
        std::mt19937 rng(static_cast<uint32_t>(width * 100 + height));
        for (int r = 0; r < height; ++r) {
            uint8_t* page = base_ + (2 + 2 * static_cast<size_t>(r)) * kPage;
            mprotect(page, kPage, PROT_READ | PROT_WRITE);
            for (size_t i = 0; i < kPage; ++i) page[i] = static_cast<uint8_t>(rng());
            if (!writable) mprotect(page, kPage, PROT_READ);
        }
        origin_ = base_ + 2 * kPage + (align == Align::Right ? kPage - static_cast<size_t>(width) : 0);
    }
    ~GuardedArea() { munmap(base_, pages_ * kPage); }
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;

    uint8_t* origin() const { return origin_; }
    // An address in a page that is never accessible.
    uint8_t* forbidden() const { return base_ + kPage / 2; }
    static int32_t stride() { return static_cast<int32_t>(2 * kPage); }

  private:
    uint8_t* base_ = nullptr;
    uint8_t* origin_ = nullptr;
    size_t pages_ = 0;
};

// Byte distance between two unrelated addresses, formed without pointer subtraction.
ptrdiff_t distance(const uint8_t* from, const uint8_t* to) {
    return static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
}

sigjmp_buf gFaultJump;
volatile sig_atomic_t gFaulted = 0;

void onFault(int) {
    gFaulted = 1;
    siglongjmp(gFaultJump, 1);
}

// Runs a call and reports whether it touched a guard page.
class FaultCatcher {
  public:
    FaultCatcher() {
        struct sigaction sa {};
        sa.sa_handler = onFault;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_NODEFER;
        sigaction(SIGSEGV, &sa, &oldSegv_);
        sigaction(SIGBUS, &sa, &oldBus_);
    }
    ~FaultCatcher() {
        sigaction(SIGSEGV, &oldSegv_, nullptr);
        sigaction(SIGBUS, &oldBus_, nullptr);
    }

    template <typename Fn>
    bool faults(Fn&& fn) {
        gFaulted = 0;
        if (sigsetjmp(gFaultJump, 1) == 0) fn();
        return gFaulted != 0;
    }

  private:
    struct sigaction oldSegv_ {};
    struct sigaction oldBus_ {};
};

class KernelFootprint : public ::testing::Test {
  protected:
    using Align = GuardedArea::Align;

    // Read-only source area of the given shape, made once.
    const GuardedArea& source(int width, int height, Align align) {
        auto key = std::make_tuple(width, height, align);
        auto& slot = sources_[key];
        if (!slot) slot = std::make_unique<GuardedArea>(width, height, align, false);
        return *slot;
    }
    const GuardedArea& destination(int height, Align align) {
        auto& slot = destinations_[std::make_tuple(height, align)];
        if (!slot) slot = std::make_unique<GuardedArea>(kKernelColumns, height, align, true);
        return *slot;
    }

    // Calls `entry` with each area it may read flush against guard pages on the `align` side and
    // everything it must not read pointing into a guard page. False when it faulted or wrote
    // other values than the model.
    ::testing::AssertionResult staysInside(InterpKernel kernel, int entry, int32_t rows, Align align) {
        const int table = entry / kKernelSlotCount;
        const int slot = entry % kKernelSlotCount;
        const int phase = table / kKernelKindCount;
        const int kind = table % kKernelKindCount;
        const bool fetches = kind != kKernelKindTemporal;
        const int fracs[2] = {slot % kFractionCodeCount, slot / kFractionCodeCount};
        const GuardedArea& never = source(8, 1, align);

        const uint8_t* P = phase < 4 ? source(8, rows, align).origin() : never.forbidden();
        const uint8_t* Q = phase > 0 ? source(8, rows, align).origin() : never.forbidden();
        const uint8_t* fetch[2] = {never.forbidden(), never.forbidden()};
        if (fetches) {
            for (int i = 0; i < 2; ++i) {
                const int width = kKernelColumns + ((fracs[i] & 3) != 0 ? 1 : 0);
                const int height = rows + ((fracs[i] >> 2) != 0 ? 1 : 0);
                fetch[i] = source(width, height, align).origin();
            }
        }
        const ptrdiff_t offP = distance(P, fetch[0]);
        const ptrdiff_t offQ = distance(Q, fetch[1]);
        uint8_t* D = destination(rows, align).origin();
        const int32_t stride = GuardedArea::stride();
        const int32_t w = 1 + entry % 254;

        if (catcher_.faults([&] { kernel(nullptr, P, Q, D, offP, offQ, stride, stride, w, rows); })) {
            return ::testing::AssertionFailure() << entryName(entry) << " left its area, rows " << rows
                                                 << (align == Align::Left ? ", left" : ", right") << " edge";
        }
        std::array<uint8_t, kKernelColumns * kKernelMaxRows> want{};
        model::kernelAt(entry, P, Q, want.data(), offP, offQ, stride, kKernelColumns, w, rows);
        for (int32_t r = 0; r < rows; ++r) {
            if (std::memcmp(D + static_cast<ptrdiff_t>(r) * stride, want.data() + r * kKernelColumns,
                            kKernelColumns) != 0) {
                return ::testing::AssertionFailure() << entryName(entry) << " row " << r << " differs";
            }
        }
        return ::testing::AssertionSuccess();
    }

    FaultCatcher catcher_;
    std::map<std::tuple<int, int, Align>, std::unique_ptr<GuardedArea>> sources_;
    std::map<std::tuple<int, Align>, std::unique_ptr<GuardedArea>> destinations_;
};

TEST_F(KernelFootprint, EveryEntryStaysInsideItsArea) {
    const InterpKernelTable& table = filledTable();
    for (int entry = 0; entry < kKernelEntryCount; ++entry) {
        for (int32_t rows : {1, 3, kKernelMaxRows}) {
            for (Align align : {Align::Left, Align::Right}) {
                ASSERT_TRUE(staysInside(table[entry], entry, rows, align));
            }
        }
    }
}

// The guards do catch a kernel that reads one column or one row too many: run kernels with a
// sub-sample phase against areas cut for phase 0.
TEST_F(KernelFootprint, GuardsCatchAnOverread) {
    const InterpKernelTable& table = filledTable();
    const int32_t stride = GuardedArea::stride();
    const GuardedArea& tight = source(8, 4, Align::Right);
    uint8_t* D = destination(4, Align::Right).origin();
    for (int frac : {1, 4, 5}) {
        const InterpKernel k = table[kernelEntry(2, kKernelKindMedian, frac, 0)];
        EXPECT_TRUE(catcher_.faults([&] {
            k(nullptr, tight.origin(), tight.origin(), D, 0, 0, stride, stride, 0, 4);
        })) << "frac "
            << frac;
    }
    const InterpKernel copy = table[kernelEntry(2, kKernelKindTemporal, 0, 0)];
    EXPECT_TRUE(catcher_.faults(
        [&] { copy(nullptr, tight.origin(), tight.origin(), D, 0, 0, stride, stride, 0, 5); }));
    EXPECT_FALSE(catcher_.faults(
        [&] { copy(nullptr, tight.origin(), tight.origin(), D, 0, 0, stride, stride, 0, 4); }));
}

// rows <= 0: nothing is read or written, so every pointer may lie in a guard page.
TEST_F(KernelFootprint, NoRowsTouchNothing) {
    const InterpKernelTable& table = filledTable();
    const GuardedArea& never = source(8, 1, Align::Left);
    const uint8_t* bad = never.forbidden();
    uint8_t* badD = const_cast<uint8_t*>(bad);
    for (int entry = 0; entry < kKernelEntryCount; ++entry) {
        for (int32_t rows : {0, -1, INT32_MIN}) {
            ASSERT_FALSE(catcher_.faults([&] {
                table[entry](nullptr, bad, bad, badD, 0, 0, 64, 64, 128, rows);
            })) << entryName(entry)
                << ", rows " << rows;
        }
    }
}

}  // namespace
}  // namespace driver::interp::kernels
