// The framework's own property sets: pin types of a filter (KSPROPSETID_Pin), connections of a pin
// (KSPROPSETID_Connection).
#pragma once

#include "platform/ks/ks.h"

namespace platform::ks {

const KSAUTOMATION_TABLE* filterFrameworkTable();
const KSAUTOMATION_TABLE* pinFrameworkTable();

}  // namespace platform::ks
