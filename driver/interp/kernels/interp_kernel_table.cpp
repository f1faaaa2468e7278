// Kernel table fill: the fifteen tables in order, each by its own filler.
#include "driver/interp/kernels/interp_kernel_table.h"

#include "driver/interp/kernels/kernel_fillers.h"

namespace driver::interp::kernels {

void FillKernelTable(InterpKernelTable& table) {
    for (int t = 0; t < kKernelTableCount; ++t) kTableFillers[t](table.data() + kernelTableBase(t));
}

}  // namespace driver::interp::kernels
