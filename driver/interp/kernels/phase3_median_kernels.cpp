// Phase-3 median and temporal kernels (tables 9-10): the temporal mix is avg(avg(p, q), q).
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase3MedianTable(InterpKernel* slots) {
    family::fillTable<3, kKernelKindMedian>(slots);
}
void fillPhase3TemporalTable(InterpKernel* slots) {
    family::fillTable<3, kKernelKindTemporal>(slots);
}

}  // namespace driver::interp::kernels
