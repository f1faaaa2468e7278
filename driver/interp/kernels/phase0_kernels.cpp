// Phase-0 kernels (tables 0-2): P's co-located sample is the temporal mix.
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase0MedianTable(InterpKernel* slots) {
    family::fillTable<0, kKernelKindMedian>(slots);
}
void fillPhase0TemporalTable(InterpKernel* slots) {
    family::fillTable<0, kKernelKindTemporal>(slots);
}
void fillPhase0BlendTable(InterpKernel* slots) {
    family::fillTable<0, kKernelKindBlend>(slots);
}

}  // namespace driver::interp::kernels
