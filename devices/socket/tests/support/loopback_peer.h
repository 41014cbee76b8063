// Peers of the socket device on the loopback interface, in the test's own
// process: a TCP server that accepts one connection and a UDP socket bound
// to a free port. The test sends, receives and hangs up through them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wirekit_test
{

class LoopbackTcpServer
{
public:
    // Listens on 127.0.0.1 at a free port.
    LoopbackTcpServer();
    ~LoopbackTcpServer();
    LoopbackTcpServer(const LoopbackTcpServer&) = delete;
    LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

    int Port() const { return m_port; }
    // Waits for the device's connection; false after the time limit.
    bool Accept(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void Send(const std::vector<uint8_t>& bytes);
    // Bytes received until count arrived or the limit passed.
    std::vector<uint8_t> Receive(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // True when the device ended its side (end of stream) within the limit.
    bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Closes the accepted connection (the peer hangs up).
    void Hangup();
    // Sends the bytes and hangs up with the end of the stream in the same
    // segment: when the device can read the bytes it has also seen the end.
    void SendLastAndHangup(const std::vector<uint8_t>& bytes);

private:
    int m_listen = -1;
    int m_conn = -1;
    int m_port = 0;
};

// A TCP port on 127.0.0.1 that is bound but never listens: a connection to
// it is refused, and no other program takes the port while it is held.
class RefusingTcpPort
{
public:
    RefusingTcpPort();
    ~RefusingTcpPort();
    RefusingTcpPort(const RefusingTcpPort&) = delete;
    RefusingTcpPort& operator=(const RefusingTcpPort&) = delete;

    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

class LoopbackUdpPeer
{
public:
    // Bound to 127.0.0.1 at a free port.
    LoopbackUdpPeer();
    ~LoopbackUdpPeer();
    LoopbackUdpPeer(const LoopbackUdpPeer&) = delete;
    LoopbackUdpPeer& operator=(const LoopbackUdpPeer&) = delete;

    int Port() const { return m_port; }
    // One datagram, with the sender's port; empty after the limit.
    std::vector<uint8_t> Receive(int* fromPort = nullptr,
                                 std::chrono::milliseconds limit = std::chrono::seconds(5));
    // One datagram to 127.0.0.1 at the port.
    void SendTo(int port, const std::vector<uint8_t>& bytes);

private:
    int m_socket = -1;
    int m_port = 0;
};

// Polls the condition every millisecond until it holds or the limit passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace wirekit_test
