// Phase-2 kernels (tables 6-8): the temporal mix is avg(p, q).
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase2MedianTable(InterpKernel* slots) {
    family::fillTable<2, kKernelKindMedian>(slots);
}
void fillPhase2TemporalTable(InterpKernel* slots) {
    family::fillTable<2, kKernelKindTemporal>(slots);
}
void fillPhase2BlendTable(InterpKernel* slots) {
    family::fillTable<2, kKernelKindBlend>(slots);
}

}  // namespace driver::interp::kernels
