// A program that records how it was started: its file name and arguments, one run at a time, into a log
// file the test reads (and removes) once the run has written it.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace hubvane::test {

class LaunchLog {
  public:
    explicit LaunchLog(std::string path) : path_(std::move(path)) {}
    // Writes a recorder program at `program` (a Linux path) that logs "NAME [ARG]..." on one line.
    void writeRecorder(const std::string& program) const {
        std::filesystem::create_directories(std::filesystem::path(program).parent_path());
        std::ofstream(program)
            << "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' [%s]' "
               "\"$a\"; done; echo; } > '"
            << path_ << ".tmp'\nmv '" << path_ << ".tmp' '" << path_ << "'\n";
        ::chmod(program.c_str(), 0755);
    }
    // The next run's line (waiting for it as a hang guard only), "" when none came.
    std::string next(int waitMs = 30000) const {
        for (int i = 0; i < waitMs / 10 && !std::filesystem::exists(path_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(path_);
        std::string line;
        std::getline(in, line);
        std::filesystem::remove(path_);
        return line;
    }
    bool empty() const { return !std::filesystem::exists(path_); }

  private:
    std::string path_;
};

}  // namespace hubvane::test
