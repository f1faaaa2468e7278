// The device host's Unix socket: where it is, connecting with the peer checked, whole-message I/O.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform::ks::wire {

// KV_DEVICE_SOCKET, else "kvdevhost.socket" under $XDG_RUNTIME_DIR, else under /tmp/kvdevhost-<uid>/.
std::string socketPath();
// True when the peer of a connected Unix socket runs as this process's user.
bool peerIsSameUser(int fd);
// A connected socket to `path` whose peer runs as this user, or -1.
int connectTo(const std::string& path);
// What a connection to `path` finds: a host of this user, nothing (no socket, or nobody listens), or a
// host that cannot serve us (its socket belongs to another user: the connection is refused or its peer
// runs as another user).
enum class Probe { Answers, Nothing, OtherUser };
Probe probe(const std::string& path);
// What a client says when `path` has no device host for it; `hint` ends the text when nothing answers.
std::string unreachableText(const std::string& path, const std::string& hint);
// Sends all of `a` then all of `b` (either may be empty); false when the peer is gone.
bool sendAll(int fd, const void* a, size_t aSize, const void* b = nullptr, size_t bSize = 0);
// Sends `size` bytes with the descriptor `pass` attached to them.
bool sendWithDescriptor(int fd, const void* data, size_t size, int pass);
// Receives exactly `size` bytes; false at end of stream or on an error.
bool recvAll(int fd, void* out, size_t size);
// As recvAll; a descriptor that came with the bytes is stored in *passed (else -1; any further one is
// closed). Read a message's start with it: descriptors travel with the first bytes of a message.
bool recvAllWithDescriptor(int fd, void* out, size_t size, int* passed);
// Reads and drops `size` bytes.
bool discard(int fd, size_t size);

}  // namespace platform::ks::wire
