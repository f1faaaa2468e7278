// Logo from the capture host: uploaded to the driver in chunks through the effect property items.
#pragma once

#include <string>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "tools/capture/logo_picture.h"

namespace tools::capture {

// Drops the logo the driver holds, announces the picture and sends it in chunks of at most 1024 bytes,
// under the first logo id of the driver's logo settings. The first refusal ends it with a message.
NTSTATUS UploadLogo(HANDLE filter, const LogoPicture& picture, std::string* error);

// Logos the driver holds and their bytes.
NTSTATUS ReadLogoCounts(HANDLE filter, long* count, long* bytes);

}  // namespace tools::capture
