// Phase-1 kernels (tables 3-5): the temporal mix is avg(p, avg(p, q)).
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase1MedianTable(InterpKernel* slots) {
    family::fillTable<1, kKernelKindMedian>(slots);
}
void fillPhase1TemporalTable(InterpKernel* slots) {
    family::fillTable<1, kKernelKindTemporal>(slots);
}
void fillPhase1BlendTable(InterpKernel* slots) {
    family::fillTable<1, kKernelKindBlend>(slots);
}

}  // namespace driver::interp::kernels
