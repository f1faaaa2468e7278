// Phase-2 median and temporal kernels (tables 6-7): the temporal mix is avg(p, q).
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase2MedianTable(InterpKernel* slots) {
    family::fillTable<2, kKernelKindMedian>(slots);
}
void fillPhase2TemporalTable(InterpKernel* slots) {
    family::fillTable<2, kKernelKindTemporal>(slots);
}

}  // namespace driver::interp::kernels
