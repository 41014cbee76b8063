#include "devices/socket/tests/support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace wirekit_test
{
namespace
{

// Binding with sin_port left at 0 lets the system choose a free port, which getsockname reads back
// into port; failing to create or bind the socket throws.
int BoundSocket(int type, int& port)
{
    const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

// True only when poll reports the descriptor ready within the limit; a timeout or an error gives
// false. An end of stream also counts as readable, which WaitForEnd relies on.
bool Readable(int fd, std::chrono::milliseconds limit)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

} // namespace

LoopbackTcpServer::LoopbackTcpServer()
{
    m_listen = BoundSocket(SOCK_STREAM, m_port);
    // A backlog of 4; each Accept takes one connection from it.
    listen(m_listen, 4);
}

LoopbackTcpServer::~LoopbackTcpServer()
{
    // Closes the accepted connection, if any, before the listening socket.
    Hangup();
    close(m_listen);
}

bool LoopbackTcpServer::Accept(std::chrono::milliseconds limit)
{
    if (!Readable(m_listen, limit))
        return false;
    // On failure m_conn is negative and Accept returns false.
    m_conn = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    return m_conn >= 0;
}

void LoopbackTcpServer::Send(const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL makes a send to a closed peer return an error rather than raise SIGPIPE; on
        // an error or a zero result the rest of the bytes are dropped.
        const ssize_t n = send(m_conn, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> LoopbackTcpServer::Receive(size_t count, std::chrono::milliseconds limit)
{
    std::vector<uint8_t> bytes;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Readable(m_conn, left))
            break;
        uint8_t buffer[4096];
        // It never asks for more than is still missing, so bytes beyond count stay in the socket
        // for a later Receive.
        const ssize_t n = recv(m_conn, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        // An end of stream or an error ends the loop and returns what arrived so far.
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

bool LoopbackTcpServer::WaitForEnd(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Readable(m_conn, left))
            return false;
        uint8_t buffer[4096];
        // Bytes the device still sends are discarded; only recv returning 0 or an error counts as
        // the end.
        const ssize_t n = recv(m_conn, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
}

void LoopbackTcpServer::Hangup()
{
    // A second call finds m_conn at -1 and does nothing.
    if (m_conn >= 0)
    {
        close(m_conn);
        m_conn = -1;
    }
}

void LoopbackTcpServer::SendLastAndHangup(const std::vector<uint8_t>& bytes)
{
    // Corked, the bytes wait for the close, which adds its end of stream
    // to their segment.
    const int on = 1;
    setsockopt(m_conn, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    Send(bytes);
    Hangup();
}

RefusingTcpPort::RefusingTcpPort()
{
    m_socket = BoundSocket(SOCK_STREAM, m_port);
}

RefusingTcpPort::~RefusingTcpPort()
{
    close(m_socket);
}

LoopbackUdpPeer::LoopbackUdpPeer()
{
    m_socket = BoundSocket(SOCK_DGRAM, m_port);
}

LoopbackUdpPeer::~LoopbackUdpPeer()
{
    close(m_socket);
}

std::vector<uint8_t> LoopbackUdpPeer::Receive(int* fromPort, std::chrono::milliseconds limit)
{
    if (!Readable(m_socket, limit))
        return {};
    // 65536 bytes hold any UDP datagram, so none is cut short.
    uint8_t buffer[65536];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return {};
    if (fromPort)
        *fromPort = ntohs(from.sin_port);
    return std::vector<uint8_t>(buffer, buffer + n);
}

void LoopbackUdpPeer::SendTo(int port, const std::vector<uint8_t>& bytes)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the clock, so one that already holds gives true even with a
    // zero limit; after each 1 ms sleep it is checked again.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace wirekit_test
