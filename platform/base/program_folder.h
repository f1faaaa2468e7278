// Where the running program lies: its modules, skins and data are read from this folder, never from
// the tree that built it.
#pragma once

#include <string>

namespace platform::base {

// The running executable's path with links resolved ("" when the system does not say).
std::string programPath();
// The folder of programPath() without a trailing slash ("." when unknown).
std::string programFolder();

}  // namespace platform::base
