// The simulated camera's microphone for kvpages: what a machine with the camera plugged in would have
// (the audio interface's key in the USB enumeration, a mixer device of its name, an audio capture
// device of the camera), with the level meter registered beside the page server.
#pragma once

#include <string>

namespace tools::pages {

// `source` as the audio capture source takes it; `pagesModule` is the page server's path.
bool InstallMicrophone(const std::string& source, const std::string& pagesModule, std::string* error);

}  // namespace tools::pages
