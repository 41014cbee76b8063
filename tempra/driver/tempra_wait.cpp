/*
 * An eventfd counter serves as a manual-reset event. Set adds one and Reset drains the whole
 * count. IsSet and Wait only poll for readability, so the event stays set until Reset.
 * TempraWaitAny polls a short list of descriptors, which lets a thread wait on these events and on
 * other descriptors together.
 */
#include "tempra/driver/tempra_wait.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "common/realtime_thread.h"

TempraEvent::TempraEvent() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TempraEvent::~TempraEvent()
{
    if (m_fd >= 0)
        close(m_fd);
}

void TempraEvent::Set()
{
    uint64_t one = 1;
    while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR)
    {
    }
}

void TempraEvent::Reset()
{
    uint64_t value;
    // One read zeroes the count however many Sets came before it; on an unset event it fails with
    // EAGAIN and changes nothing.
    while (read(m_fd, &value, sizeof value) < 0 && errno == EINTR)
    {
    }
}

bool TempraEvent::IsSet() const
{
    return Wait(0);
}

bool TempraEvent::Wait(int timeoutMs) const
{
    return TempraWaitAny({m_fd}, timeoutMs) == 0;
}

int TempraWaitAny(std::initializer_list<int> fds, int timeoutMs)
{
    pollfd set[8];
    int n = 0;
    for (int fd : fds)
    {
        // Descriptors past the eighth are left out of the wait.
        if (n == 8)
            break;
        set[n].fd = fd;
        set[n].events = POLLIN;
        set[n].revents = 0;
        ++n;
    }
    for (;;)
    {
        int r = poll(set, n, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -2;
        if (r == 0)
            return -1;
        for (int i = 0; i < n; ++i)
            if (set[i].revents & (POLLIN | POLLHUP | POLLERR))
                return i;
        // Readiness with none of these bits, such as POLLNVAL alone, is reported as a failed wait.
        return -2;
    }
}

void TempraRaiseToHighest(std::thread& thread)
{
    if (!thread.joinable())
        return;
    tessaly::RaiseThreadToFifo(thread.native_handle(), sched_get_priority_max(SCHED_FIFO));
}
