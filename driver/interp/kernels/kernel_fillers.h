// Table fillers, one per table, defined by the per-phase translation units.
#pragma once

#include "driver/interp/kernels/interp_kernel_table.h"

namespace driver::interp::kernels {

// Each stores the 256 slots of its table at `slots` and touches nothing else.
using TableFiller = void (*)(InterpKernel* slots);

void fillPhase0MedianTable(InterpKernel* slots);
void fillPhase0TemporalTable(InterpKernel* slots);
void fillPhase0BlendTable(InterpKernel* slots);
void fillPhase1MedianTable(InterpKernel* slots);
void fillPhase1TemporalTable(InterpKernel* slots);
void fillPhase1BlendTable(InterpKernel* slots);
void fillPhase2MedianTable(InterpKernel* slots);
void fillPhase2TemporalTable(InterpKernel* slots);
void fillPhase2BlendTable(InterpKernel* slots);
void fillPhase3MedianTable(InterpKernel* slots);
void fillPhase3TemporalTable(InterpKernel* slots);
void fillPhase3BlendTable(InterpKernel* slots);
void fillPhase4MedianTable(InterpKernel* slots);
void fillPhase4TemporalTable(InterpKernel* slots);
void fillPhase4BlendTable(InterpKernel* slots);

// In table order 0..14.
inline constexpr TableFiller kTableFillers[kKernelTableCount] = {
    fillPhase0MedianTable,   fillPhase0TemporalTable, fillPhase0BlendTable,    fillPhase1MedianTable,
    fillPhase1TemporalTable, fillPhase1BlendTable,    fillPhase2MedianTable,   fillPhase2TemporalTable,
    fillPhase2BlendTable,    fillPhase3MedianTable,   fillPhase3TemporalTable, fillPhase3BlendTable,
    fillPhase4MedianTable,   fillPhase4TemporalTable, fillPhase4BlendTable,
};

}  // namespace driver::interp::kernels
