// Test reset of the kernel executive substitute.
#include "platform/kernel/kernel.h"
