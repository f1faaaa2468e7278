// Registration of the program folder's COM servers through its regsvr32, remembered in a stamp file.
#include "tools/kovrid/registration.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

// Decides whether the COM servers must be registered and does it by running regsvr32 on each one
// present. A stamp file in the state folder holds the version and program folder of the last
// success; NeedsRegistration compares it with the current ones. RegisterComServers writes it only
// after the servers went through, so a failure leaves the old state and the work is due again.
extern char** environ;

namespace tools::start {

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders on the way to `path`, made private when new.
bool MakeFolders(const std::string& path) {
    // Starts at 1 to skip a leading slash: "/a/b" makes "/a" and then "/a/b". A folder that exists
    // is accepted and keeps its mode.
    for (size_t i = 1; i <= path.size(); ++i)
        if ((i == path.size() || path[i] == '/') && ::mkdir(path.substr(0, i).c_str(), 0700) != 0 &&
            errno != EEXIST)
            return false;
    return true;
}

// The exit code of `args`, -1 when it could not run or did not exit.
int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A tool ended by a signal has no exit code and counts as not run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

const std::vector<std::string>& ComServers() {
    static const std::vector<std::string> servers{"Oplix.so", "Gainmeter.so"};
    return servers;
}

std::string StampPath(const std::string& stateFolder) {
    return stateFolder + "/com_registration.stamp";
}

// Both the writer and the check use this text, compared byte by byte, so changing its form makes
// every existing stamp outdated.
std::string StampText(const std::string& version, const std::string& programFolder) {
    return "version=" + version + "\nfolder=" + programFolder + "\n";
}

bool NeedsRegistration(const std::string& stateFolder, const std::string& version,
                       const std::string& programFolder) {
    std::ifstream in(StampPath(stateFolder), std::ios::binary);
    // A stamp that cannot be opened counts as a first start.
    if (!in) return true;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str() != StampText(version, programFolder);
}

bool RegisterComServers(const std::string& stateFolder, const std::string& version,
                        const std::string& programFolder, std::string* error) {
    const std::string tool = programFolder + "/regsvr32";
    if (!IsFile(tool)) {
        *error = "no " + tool;
        return false;
    }
    for (const std::string& name : ComServers()) {
        const std::string module = programFolder + "/" + name;
        // A server that is not in the folder is skipped without an error, and the stamp is still
        // written.
        if (!IsFile(module)) continue;
        // The first failure ends the loop. Servers done before it stay registered and are
        // registered again on the next try.
        if (const int rc = Run({tool, "/s", module}); rc != 0) {
            *error = "regsvr32 " + module + " failed (" + std::to_string(rc) + ")";
            return false;
        }
    }
    if (!MakeFolders(stateFolder)) {
        *error = "cannot make " + stateFolder;
        return false;
    }
    const std::string stamp = StampPath(stateFolder);
    // Written under another name and then renamed, so a write that breaks off cannot leave half a
    // stamp under the real name.
    const std::string part = stamp + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << StampText(version, programFolder);
        // Flushed by hand because the destructor would drop a write error. The block closes the
        // file before the rename.
        if (!out.flush()) {
            *error = "cannot write " + part;
            return false;
        }
    }
    if (std::rename(part.c_str(), stamp.c_str()) != 0) {
        *error = "cannot write " + stamp;
        return false;
    }
    return true;
}

}  // namespace tools::start
