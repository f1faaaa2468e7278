// The COM servers of the program folder registered for this user: on the first start, and again when
// the installed version or the program folder changed since the last registration.
#pragma once

#include <string>
#include <vector>

namespace tools::start {

// The servers a user's programs need, by file name in the program folder.
const std::vector<std::string>& ComServers();

// The stamp file of the last registration under the state folder.
std::string StampPath(const std::string& stateFolder);
// What the stamp holds for this version and program folder.
std::string StampText(const std::string& version, const std::string& programFolder);
// True when the stamp is missing or holds another version or folder.
bool NeedsRegistration(const std::string& stateFolder, const std::string& version,
                       const std::string& programFolder);

// Registers every server of the folder that is there with the folder's regsvr32; the stamp is written
// when all of them succeeded. False with *error naming the first failure.
bool RegisterComServers(const std::string& stateFolder, const std::string& version,
                        const std::string& programFolder, std::string* error);

}  // namespace tools::start
