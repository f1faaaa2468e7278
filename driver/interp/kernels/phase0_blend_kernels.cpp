// Phase-0 blend kernels (table 2): P's co-located sample is the temporal mix.
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase0BlendTable(InterpKernel* slots) {
    family::fillTable<0, kKernelKindBlend>(slots);
}

}  // namespace driver::interp::kernels
