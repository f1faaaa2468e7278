// Phase-1 blend kernels (table 5): the temporal mix is avg(p, avg(p, q)).
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase1BlendTable(InterpKernel* slots) {
    family::fillTable<1, kKernelKindBlend>(slots);
}

}  // namespace driver::interp::kernels
