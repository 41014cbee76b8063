// How the SNTP exchange reaches its server: an interface with the real UDP
// socket behind it, so that tests can put a simulated server in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ISntpTransport
{
public:
    enum class Status
    {
        Done,     // the datagram went out or one arrived; `bytes` says how long
        TimedOut, // nothing happened within the timeout
        Failed,   // the socket reported an error (or is not open)
    };
    struct Result
    {
        Status status = Status::Failed;
        size_t bytes = 0;
    };

    virtual ~ISntpTransport() = default;
    // Prepares a socket that talks to the IPv4 address in dotted form and the
    // UDP port, and accepts datagrams from that peer only. False when the text
    // is not an address or no socket can be made; sends and receives then fail.
    virtual bool Open(const std::string& server, uint16_t port) = 0;
    // Sends one datagram, waiting at most timeoutMs for the socket to take it.
    virtual Result Send(const uint8_t* data, size_t size, uint32_t timeoutMs) = 0;
    // Waits at most timeoutMs for one datagram from the peer and reads at most
    // `capacity` bytes of it (a longer one is cut, and reported as `capacity`).
    virtual Result Receive(uint8_t* buffer, size_t capacity, uint32_t timeoutMs) = 0;
    virtual void Close() = 0;
};

// Makes the transport of one polling thread.
using SntpTransportFactory = std::function<std::unique_ptr<ISntpTransport>()>;

// The real transport: a connected, non-blocking UDP socket waited on with poll.
class CUdpSntpTransport final : public ISntpTransport
{
public:
    CUdpSntpTransport() = default;
    ~CUdpSntpTransport() override;
    CUdpSntpTransport(const CUdpSntpTransport&) = delete;
    CUdpSntpTransport& operator=(const CUdpSntpTransport&) = delete;

    bool Open(const std::string& server, uint16_t port) override;
    Result Send(const uint8_t* data, size_t size, uint32_t timeoutMs) override;
    Result Receive(uint8_t* buffer, size_t capacity, uint32_t timeoutMs) override;
    void Close() override;

private:
    // Waits for the socket to become ready for `events`; TimedOut, Failed or
    // Done (ready).
    Status WaitReady(short events, uint32_t timeoutMs);

    int m_socket = -1;
};
