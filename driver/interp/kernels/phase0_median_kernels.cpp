// Phase-0 median and temporal kernels (tables 0-1): P's co-located sample is the temporal mix.
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase0MedianTable(InterpKernel* slots) {
    family::fillTable<0, kKernelKindMedian>(slots);
}
void fillPhase0TemporalTable(InterpKernel* slots) {
    family::fillTable<0, kKernelKindTemporal>(slots);
}

}  // namespace driver::interp::kernels
