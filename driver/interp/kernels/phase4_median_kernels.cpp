// Phase-4 median and temporal kernels (tables 12-13): Q's co-located sample is the temporal mix.
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase4MedianTable(InterpKernel* slots) {
    family::fillTable<4, kKernelKindMedian>(slots);
}
void fillPhase4TemporalTable(InterpKernel* slots) {
    family::fillTable<4, kKernelKindTemporal>(slots);
}

}  // namespace driver::interp::kernels
