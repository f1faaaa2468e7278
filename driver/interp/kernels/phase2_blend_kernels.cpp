// Phase-2 blend kernels (table 8): the temporal mix is avg(p, q).
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase2BlendTable(InterpKernel* slots) {
    family::fillTable<2, kKernelKindBlend>(slots);
}

}  // namespace driver::interp::kernels
