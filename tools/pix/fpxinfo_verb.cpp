// kvpix fpxinfo: the inside of a FlashPix file (storages, resolutions, tile table).
#include <cstdio>
#include <string>

#include "platform/fpx/fpx_toolkit.h"
#include "tools/pix/verbs.h"

namespace kvpix {

int runFpxInfo(int argc, char** argv) {
    if (argc != 1) return kExitUsage;
    std::string text;
    const bool ok = platform::fpx::DescribeFile(argv[0], &text);
    std::fputs(text.c_str(), ok ? stdout : stderr);
    if (!ok) std::fputc('\n', stderr);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace kvpix
