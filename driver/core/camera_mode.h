// Camera mode configuration: the alternate-setting choice, the negotiation with the effects module,
// the available rates and the 12-byte mode command.
#pragma once

#include <cstdint>

#include "driver/core/camera_state.h"
#include "platform/base/ntstatus.h"

namespace driver::core {

}  // namespace driver::core
