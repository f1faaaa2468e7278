// The real registration tool (KV_REGSVR32) run as the tests' installer: a child process that shares the
// test's state directory. Answers its exit code, -1 when it could not run or did not exit.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/registry.h"
#include "testing/regsvr32.h"

namespace kvtest {

inline int RunRegsvr32(std::vector<std::string> args) {
    return kv::testing::RunRegsvr32(KV_REGSVR32, platform::win32::registryStateDirectory(), std::move(args));
}

}  // namespace kvtest
