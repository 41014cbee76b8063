// The SNTP exchange of one polling thread: requests stamped with the
// client's own time, replies checked and turned into timestamp records, and a
// burst of three measured exchanges plus two records derived from them.
#pragma once

#include <cstdint>
#include <string>

#include "clocks/NetTimeKit/ntp_units.h"
#include "clocks/NetTimeKit/sntp_sample.h"
#include "clocks/NetTimeKit/sntp_transport.h"

class CSNTPClient;

class CSntpExchange
{
public:
    // Consecutive failed attempts after which a burst gives up.
    static constexpr uint32_t kMaxConsecutiveFailures = 20;

    CSntpExchange(CSNTPClient& client, ISntpTransport& transport, uint32_t timeoutMs);

    // Opens the transport towards the server; the result only says whether
    // the socket could be made (the exchanges fail otherwise).
    bool Open(const std::string& server, uint16_t port);

    // Fills the burst: three measured exchanges, each repeated until a usable
    // reply arrives, then two records derived from the pairs (0, 1) and
    // (1, 2). False after more than kMaxConsecutiveFailures failed attempts
    // in a row; the records not refreshed then keep their contents.
    bool Burst(SntpBurst& burst);

    // Timed-out, malformed, unusable and stale replies so far.
    uint32_t GetUdpTimeouts() const { return m_udpTimeouts; }

    // Whether a reply may be used: mode server, leap indicator not "alarm",
    // stratum 1 to 15, receive and transmit timestamps set.
    static bool IsUsableReply(const uint8_t* packet);

private:
    CSNTPClient& m_client;
    ISntpTransport& m_transport;
    uint32_t m_timeoutMs;
    uint32_t m_udpTimeouts = 0;
    uint8_t m_packet[sntp::kPacketSize] = {};
};
