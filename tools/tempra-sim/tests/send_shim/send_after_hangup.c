// Preloaded into tempra-sim's client under test: a send waits (ten seconds
// at most) until the peer has closed the connection, as a simulator that
// refuses a peer does before the command leaves, so that every try meets
// the order in which the command finds the connection closed.
#define _GNU_SOURCE
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((visibility("default"))) ssize_t send(int fd, const void* buffer, size_t length, int flags)
{
    struct pollfd peer = {fd, POLLRDHUP, 0};
    (void)poll(&peer, 1, 10000);
    return (ssize_t)syscall(SYS_sendto, fd, buffer, length, flags, NULL, 0);
}
