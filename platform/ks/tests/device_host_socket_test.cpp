// What a probe of the device host's socket finds: a host of this user, nothing, or another user's host.
#include "platform/ks/device_host_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testing/temp_folder.h"

namespace {

using platform::ks::wire::Probe;
using platform::ks::wire::probe;
using platform::ks::wire::unreachableText;

constexpr uid_t kOtherUser = 65534;  // nobody

// A Unix socket bound at `path`, listening when `listen` is set; -1 when it cannot be made.
int BindAt(const std::string& path, bool listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (listening && ::listen(fd, 4) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(DeviceHostProbe, TellsAHostOfThisUserFromNothing) {
    kv::testing::TempFolder folder;
    const std::string missing = folder.path() + "/missing.socket";
    const std::string stale = folder.path() + "/stale.socket";
    const std::string live = folder.path() + "/live.socket";
    const std::string plain = folder.path() + "/plain-file";
    const int staleFd = BindAt(stale, false);
    ASSERT_GE(staleFd, 0);
    close(staleFd);  // the file stays, nobody listens
    const int liveFd = BindAt(live, true);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(close(creat(plain.c_str(), 0600)), 0);
    struct Case {
        std::string path;
        Probe want;
    } cases[] = {
        {missing, Probe::Nothing},
        {stale, Probe::Nothing},
        {plain, Probe::Nothing},
        {"", Probe::Nothing},
        {std::string(200, 'x'), Probe::Nothing},
        {live, Probe::Answers},
    };
    for (const Case& c : cases) EXPECT_EQ(probe(c.path), c.want) << c.path;
    EXPECT_EQ(unreachableText(missing, "(start one)"),
              "no device host answers at " + missing + " (start one)");
    EXPECT_EQ(unreachableText(missing, ""), "no device host answers at " + missing);
    close(liveFd);
}

// Another user's host, both ways: its socket reached by root (the peer runs as another user), and this
// user's private socket tried by another user (the connection is refused).
TEST(DeviceHostProbe, AHostOfAnotherUserIsToldApart) {
    if (geteuid() != 0) GTEST_SKIP() << "a second user needs root here";
    kv::testing::TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string theirs = folder.path() + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    const std::string theirSocket = theirs + "/host.socket";
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // The other user's host: listens until the test is done.
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
        const int fd = BindAt(theirSocket, true);
        const char byte = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1) _exit(3);
        char end = 0;
        (void)!read(done[0], &end, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(probe(theirSocket), Probe::OtherUser);
    EXPECT_EQ(unreachableText(theirSocket, "(start one)"),
              "the device host at " + theirSocket + " serves another user");
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(host, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Our socket, mode 0600, as the host makes it; the other user's client is refused.
    const std::string ours = folder.path() + "/ours.socket";
    const mode_t old = umask(0177);
    const int fd = BindAt(ours, true);
    umask(old);
    ASSERT_GE(fd, 0);
    const pid_t client = fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
        _exit(probe(ours) == Probe::OtherUser ? 0 : 1);
    }
    waitpid(client, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    close(fd);
    for (int p : {ready[0], ready[1], done[0], done[1]}) close(p);
}

}  // namespace
