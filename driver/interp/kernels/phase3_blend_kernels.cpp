// Phase-3 blend kernels (table 11): the temporal mix is avg(avg(p, q), q).
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void fillPhase3BlendTable(InterpKernel* slots) {
    family::fillTable<3, kKernelKindBlend>(slots);
}

}  // namespace driver::interp::kernels
