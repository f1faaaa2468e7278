// The frame ring shared by the device host and a client: passed over a socket, filled on one side and
// read on the other, slots handed back through their state words; maps that do not fit are refused.
#include "platform/ks/frame_ring.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/ks/device_host_socket.h"

using namespace platform::ks::wire;

namespace {

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

class FrameRingTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0); }
    void TearDown() override {
        close(pair_[0]);
        close(pair_[1]);
    }
    // Sends the ring's memfd with `bytes` and receives it on the other end.
    int pass(const FrameRing& ring, const char* bytes = "ring") {
        EXPECT_TRUE(sendWithDescriptor(pair_[0], bytes, std::strlen(bytes), ring.fd()));
        char got[16] = {};
        int passed = -1;
        EXPECT_TRUE(recvAllWithDescriptor(pair_[1], got, std::strlen(bytes), &passed));
        EXPECT_STREQ(got, bytes);
        return passed;
    }
    int pair_[2] = {-1, -1};
};

TEST_F(FrameRingTest, FrameWrittenByTheHostIsReadByTheClientAndTheSlotHandedBack) {
    constexpr uint32_t kFrame = 640 * 480 * 2;
    auto host = FrameRing::create(kFrame);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->slots(), FrameRing::kMaxSlots);
    EXPECT_GE(host->slotBytes(), kFrame);
    EXPECT_EQ(host->slotBytes() % 4096, 0u);
    auto client = FrameRing::map(pass(*host), host->slots(), host->slotBytes());
    ASSERT_NE(client, nullptr);
    for (uint32_t slot : {0u, host->slots() - 1}) {
        std::memset(host->slot(slot), static_cast<int>(0x40 + slot), kFrame);
        EXPECT_FALSE(host->clientHolds(slot));
        host->giveToClient(slot);
        EXPECT_TRUE(host->clientHolds(slot));
        EXPECT_TRUE(client->clientHolds(slot));
        EXPECT_EQ(client->slot(slot)[0], 0x40 + slot);
        EXPECT_EQ(client->slot(slot)[kFrame - 1], 0x40 + slot);
        client->release(slot);
        EXPECT_FALSE(host->clientHolds(slot));
    }
    // Slots do not overlap.
    EXPECT_EQ(client->slot(1)[0], 0);
    // The client cannot shrink the memory under the host.
    EXPECT_NE(ftruncate(host->fd(), 4096), 0);
}

TEST_F(FrameRingTest, SizesThatDoNotFitAreRefused) {
    EXPECT_EQ(FrameRing::create(0), nullptr);
    EXPECT_EQ(FrameRing::create(static_cast<uint32_t>(FrameRing::kMaxBytes / 2)), nullptr);
    auto large = FrameRing::create(static_cast<uint32_t>(FrameRing::kMaxBytes / 4));
    ASSERT_NE(large, nullptr);
    EXPECT_LE(large->slots(), 3u);

    auto host = FrameRing::create(8000);
    ASSERT_NE(host, nullptr);
    struct Case {
        uint32_t slots, slotBytes;
    } refused[] = {
        {0, host->slotBytes()},
        {FrameRing::kMaxSlots + 1, host->slotBytes()},
        {host->slots(), host->slotBytes() + 4096},  // more than the file holds
        {host->slots(), 1000},                      // not whole pages
    };
    for (const Case& c : refused) {
        const int fd = pass(*host);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(FrameRing::map(fd, c.slots, c.slotBytes), nullptr) << c.slots << " x " << c.slotBytes;
        EXPECT_FALSE(IsOpen(fd));
    }
    // A file that is not sealed could be shrunk under the client.
    const int plain = memfd_create("plain", MFD_CLOEXEC);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(ftruncate(plain, 4096 + 2 * 8192), 0);
    EXPECT_EQ(FrameRing::map(plain, 2, 8192), nullptr);
    EXPECT_FALSE(IsOpen(plain));
    // Fewer slots than the file holds map.
    EXPECT_NE(FrameRing::map(pass(*host), 1, host->slotBytes()), nullptr);
}

TEST_F(FrameRingTest, DescriptorArrivesWithTheMessageItCameWith) {
    auto host = FrameRing::create(4096);
    ASSERT_NE(host, nullptr);
    // Bytes without a descriptor, then a message with one: each read sees only its own.
    ASSERT_TRUE(sendAll(pair_[0], "plain", 5));
    ASSERT_TRUE(sendWithDescriptor(pair_[0], "with", 4, host->fd()));
    char got[8] = {};
    int passed = 0;
    ASSERT_TRUE(recvAllWithDescriptor(pair_[1], got, 5, &passed));
    EXPECT_EQ(passed, -1);
    ASSERT_TRUE(recvAllWithDescriptor(pair_[1], got, 4, &passed));
    ASSERT_GE(passed, 0);
    EXPECT_NE(fcntl(passed, F_GETFD) & FD_CLOEXEC, 0);
    close(passed);
    // At the end of the stream the read fails.
    close(pair_[0]);
    pair_[0] = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_FALSE(recvAllWithDescriptor(pair_[1], got, 1, &passed));
    EXPECT_EQ(passed, -1);
}

}  // namespace
