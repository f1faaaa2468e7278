// A copy of the program run by another user (uid 65534, needs root): a forked child that holds the
// instance lock's mutexes, the local one in a session folder of its own, until it is dropped.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/util/instance_mutex.h"

namespace hubvane::test {

class OtherUserCopy {
  public:
    // `objects`: the folder that holds this test's "global" folder. Test() of the child's lock, as a digit,
    // or 0 when the child could not start.
    explicit OtherUserCopy(const std::string& objects) {
        ::chmod(objects.c_str(), 0755);
        ::chmod((objects + "/global").c_str(), 01777);
        std::string session = objects + "/other-session";
        std::filesystem::create_directories(session);
        ::chmod(session.c_str(), 01777);
        int up[2];
        if (::pipe(up) != 0 || ::pipe(done_) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(up[0]);
            ::close(done_[1]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
            ::setenv("KV_SESSION_OBJECTS_DIR", session.c_str(), 1);
            CInstanceMutex theirs(u"Orvane Hubvane");
            char answer = static_cast<char>('0' + theirs.Test());
            if (::write(up[1], &answer, 1) != 1) _exit(4);
            char c;
            while (::read(done_[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        ::close(up[1]);
        ::close(done_[0]);
        if (::read(up[0], &answer_, 1) != 1) answer_ = 0;
        ::close(up[0]);
    }
    ~OtherUserCopy() {
        ::close(done_[1]);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    OtherUserCopy(const OtherUserCopy&) = delete;
    OtherUserCopy& operator=(const OtherUserCopy&) = delete;
    char answer() const { return answer_; }

  private:
    int done_[2] = {-1, -1};
    pid_t child_ = 0;
    char answer_ = 0;
};

}  // namespace hubvane::test
