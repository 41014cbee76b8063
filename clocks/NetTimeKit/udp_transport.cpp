// The UDP transport of the SNTP exchange.
#include "clocks/NetTimeKit/sntp_transport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CUdpSntpTransport::~CUdpSntpTransport()
{
    Close();
}

bool CUdpSntpTransport::Open(const std::string& server, uint16_t port)
{
    Close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, server.c_str(), &address.sin_addr) != 1)
    {
        return false;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
    {
        return false;
    }
    // Connecting a datagram socket makes the kernel drop datagrams from any
    // other sender, so only the configured server can answer.
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        Close();
        return false;
    }
    return true;
}

ISntpTransport::Status CUdpSntpTransport::WaitReady(short events, uint32_t timeoutMs)
{
    if (m_socket < 0)
    {
        return Status::Failed;
    }
    pollfd entry{m_socket, events, 0};
    // poll may return early on a signal; wait out the rest of the time then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int remaining =
            left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)) : 0;
        const int ready = poll(&entry, 1, remaining);
        if (ready > 0)
        {
            return (entry.revents & (events | POLLERR)) ? Status::Done : Status::Failed;
        }
        if (ready == 0)
        {
            return Status::TimedOut;
        }
        if (errno != EINTR)
        {
            return Status::Failed;
        }
    }
}

ISntpTransport::Result CUdpSntpTransport::Send(const uint8_t* data, size_t size, uint32_t timeoutMs)
{
    const Status ready = WaitReady(POLLOUT, timeoutMs);
    if (ready != Status::Done)
    {
        return {ready, 0};
    }
    const ssize_t sent = send(m_socket, data, size, MSG_NOSIGNAL);
    if (sent < 0)
    {
        return {Status::Failed, 0};
    }
    return {Status::Done, static_cast<size_t>(sent)};
}

ISntpTransport::Result CUdpSntpTransport::Receive(uint8_t* buffer, size_t capacity, uint32_t timeoutMs)
{
    const Status ready = WaitReady(POLLIN, timeoutMs);
    if (ready != Status::Done)
    {
        return {ready, 0};
    }
    const ssize_t received = recv(m_socket, buffer, capacity, 0);
    if (received < 0)
    {
        // A refused port (ICMP) shows up here as ECONNREFUSED; a spurious
        // wake-up as EAGAIN, which leaves nothing to read within this wait.
        return {errno == EAGAIN || errno == EWOULDBLOCK ? Status::TimedOut : Status::Failed, 0};
    }
    return {Status::Done, static_cast<size_t>(received)};
}

void CUdpSntpTransport::Close()
{
    if (m_socket >= 0)
    {
        close(m_socket);
        m_socket = -1;
    }
}
