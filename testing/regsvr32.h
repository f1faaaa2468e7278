// The registration tool run as the tests' installer: a child process on the test's state directory.
#pragma once

#include <string>
#include <vector>

namespace kv::testing {

// Runs `program` (regsvr32) with `args` and KV_STATE_DIR=`stateDir`; its exit code, -1 when it could not
// run or did not exit.
int RunRegsvr32(const std::string& program, const std::string& stateDir, std::vector<std::string> args);

}  // namespace kv::testing
