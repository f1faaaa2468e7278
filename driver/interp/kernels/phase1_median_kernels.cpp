// Phase-1 median and temporal kernels (tables 3-4): the temporal mix is avg(p, avg(p, q)).
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase1MedianTable(InterpKernel* slots) {
    family::fillTable<1, kKernelKindMedian>(slots);
}
void fillPhase1TemporalTable(InterpKernel* slots) {
    family::fillTable<1, kKernelKindTemporal>(slots);
}

}  // namespace driver::interp::kernels
