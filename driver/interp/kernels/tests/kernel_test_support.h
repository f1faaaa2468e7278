// Shared helpers of the kernel tests: one filled table, entry names for failure messages.
#pragma once

#include <string>

#include "driver/interp/kernels/interp_kernel_table.h"

namespace driver::interp::kernels::testing {

// Shares one table among the tests, filled on the first call through a function-local static, and
// turns entry numbers into readable failure messages.
inline const InterpKernelTable& filledTable() {
    static const InterpKernelTable table = [] {
        InterpKernelTable t{};
        FillKernelTable(t);
        return t;
    }();
    return table;
}

// Undoes the entry numbering: 2101 is table 8, so phase 2 and kind 2, and slot 53, so fracP 5 and
// fracQ 3.
inline std::string entryName(int entry) {
    const int table = entry / kKernelSlotCount;
    const int slot = entry % kKernelSlotCount;
    return "entry " + std::to_string(entry) + " (phase " + std::to_string(table / kKernelKindCount) +
           ", kind " + std::to_string(table % kKernelKindCount) + ", fracP " +
           std::to_string(slot % kFractionCodeCount) + ", fracQ " +
           std::to_string(slot / kFractionCodeCount) + ")";
}

}  // namespace driver::interp::kernels::testing
