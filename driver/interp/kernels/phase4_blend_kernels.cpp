// Phase-4 blend kernels (table 14): Q's co-located sample is the temporal mix.
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase4BlendTable(InterpKernel* slots) {
    family::fillTable<4, kKernelKindBlend>(slots);
}

}  // namespace driver::interp::kernels
