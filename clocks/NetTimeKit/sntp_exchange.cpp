// The SNTP exchange: requests, reply checks and bursts.
#include "clocks/NetTimeKit/sntp_exchange.h"

#include <cstring>

#include "clocks/NetTimeKit/debug_output.h"
#include "clocks/NetTimeKit/sntp_client.h"

namespace
{

constexpr uint8_t kClientRequestHeader = 0x1B; // leap 0, version 3, mode 3 (client)
constexpr uint8_t kModeServer = 4;
constexpr uint8_t kLeapAlarm = 3; // the server's clock is not synchronised
// Byte offsets of the 64-bit originate, receive and transmit timestamps in the packet. The client
// writes its own time at the transmit offset, and the server's reply carries it back at the
// originate offset.
constexpr size_t kOriginateOffset = 24;
constexpr size_t kReceiveOffset = 32;
constexpr size_t kTransmitOffset = 40;

} // namespace

CSntpExchange::CSntpExchange(CSNTPClient& client, ISntpTransport& transport, uint32_t timeoutMs)
    : m_client(client), m_transport(transport), m_timeoutMs(timeoutMs)
{
}

bool CSntpExchange::Open(const std::string& server, uint16_t port)
{
    // Only hands the address to the transport. No packet goes out here, so a server that does not
    // answer first shows up in Burst as failed attempts.
    return m_transport.Open(server, port);
}

bool CSntpExchange::IsUsableReply(const uint8_t* packet)
{
    // The leap indicator is the top two bits of byte 0 and the mode is its low three bits. A
    // stratum of 0, or of 16 and above, fails the range test.
    const uint8_t leap = packet[0] >> 6;
    const uint8_t mode = packet[0] & 7;
    const uint8_t stratum = packet[1];
    return mode == kModeServer && leap != kLeapAlarm && stratum >= 1 && stratum <= 15 &&
           sntp::ReadLittleEndian64(packet, kReceiveOffset) != 0 &&
           sntp::ReadLittleEndian64(packet, kTransmitOffset) != 0;
}

bool CSntpExchange::Burst(SntpBurst& burst)
{
    // With kBurstRecords at 5, measured is 5 / 2 + 1 = 3 exchanges, and records 3 and 4 are
    // derived from them.
    const size_t n = kBurstRecords;
    const size_t measured = n / 2 + 1;
    // Reset after each usable reply, so the limit counts consecutive failed attempts across the
    // whole burst: the 21st failure in a row returns false.
    uint32_t failures = 0;
    bool receiveOnly = false;
    // Kept outside the attempt loop so that a receive-only attempt still compares replies against
    // the request that is still outstanding.
    uint64_t requestTime = 0;

    for (size_t j = 0; j < measured; ++j)
    {
        for (;;)
        {
            std::memset(m_packet, 0, sizeof m_packet);
            m_packet[0] = kClientRequestHeader;
            if (!receiveOnly)
            {
                // The request's send time also identifies it: the reply must carry this value at
                // the originate offset for the check below to accept it.
                requestTime = m_client.GetNtpTime();
                sntp::WriteLittleEndian64(m_packet, kTransmitOffset, requestTime);
                const ISntpTransport::Result sent = m_transport.Send(m_packet, sizeof m_packet, m_timeoutMs);
                if (sent.status == ISntpTransport::Status::Failed)
                {
                    SntpDebugText("*** WSASendTo failed\n");
                }
                else if (sent.status == ISntpTransport::Status::TimedOut)
                {
                    SntpDebugText("*** WSAWait failed during send\n");
                }
                // Stamped whatever Send returned, so a failed send still records a send time and
                // the attempt still waits for a reply.
                burst.sendTimes[j] = m_client.GetNtpTime();
                if (sent.status == ISntpTransport::Status::Done && sent.bytes < sizeof m_packet)
                {
                    SntpDebugText("*** Did not send all SNTP Data\n");
                }
            }

            const ISntpTransport::Result received =
                m_transport.Receive(m_packet, sizeof m_packet, m_timeoutMs);
            // The arrival is stamped at once, counter and client time from
            // one counter reading.
            const int64_t arrivalCounter = m_client.CounterValue();
            const uint64_t arrivalTime = m_client.GetNtpTimeAt(arrivalCounter);
            if (received.status == ISntpTransport::Status::TimedOut)
            {
                SntpDebugText("*** WSAWait failed while waiting for reply from server\n");
            }
            else if (received.status == ISntpTransport::Status::Failed)
            {
                SntpDebugText("*** WSARecv failed while waiting for reply from server\n");
            }

            bool usable = false;
            bool stale = false;
            if (received.status == ISntpTransport::Status::Done)
            {
                if (received.bytes != sizeof m_packet)
                {
                    SntpDebugText("*** SNTP data packet from server is the wrong size\n");
                }
                else if (sntp::ReadLittleEndian64(m_packet, kOriginateOffset) != requestTime)
                {
                    // Not the answer to the request outstanding (a late reply
                    // to an earlier one, or forged): dropped, and the next
                    // attempt waits for another reply without sending again.
                    SntpDebugText("*** Reply timestamp does not match request timestamp\n");
                    stale = true;
                }
                else if (!IsUsableReply(m_packet))
                {
                    SntpDebugText("*** SNTP reply from server is not usable\n");
                }
                else
                {
                    usable = true;
                }
            }

            if (usable)
            {
                CSntpSample& record = burst.records[j];
                // Read in the same byte order it was written in, so T1 equals the requestTime the
                // originate check just matched.
                record.T1 = sntp::ReadLittleEndian64(m_packet, kOriginateOffset);
                record.T2 = sntp::ReadPacketTimestamp(m_packet, kReceiveOffset);
                record.T3 = sntp::ReadPacketTimestamp(m_packet, kTransmitOffset);
                record.T4 = arrivalTime;
                record.derived = false;
                burst.counters[j] = arrivalCounter;
                failures = 0;
                receiveOnly = false;
                break;
            }

            // Counts every attempt without a usable reply: timed out, failed, wrong size, stale or
            // rejected by IsUsableReply.
            ++m_udpTimeouts;
            if (++failures > kMaxConsecutiveFailures)
            {
                SntpDebugText("**** Connection problem with NTP Server\n");
                return false;
            }
            // Only a stale reply skips resending. Any other failure sends a fresh request with a
            // new send time.
            receiveOnly = stale;
        }
    }

    // For k = 3, i = 0 pairs records 0 and 1; for k = 4, i = 1 pairs records 1 and 2.
    for (size_t k = measured; k < n; ++k)
    {
        const size_t i = k - measured;
        const CSntpSample& first = burst.records[i];
        const CSntpSample& second = burst.records[i + 1];
        CSntpSample& record = burst.records[k];
        // The derived Offset becomes ((first.T3 − first.T4) + (second.T2 − second.T1)) / 2: the
        // return leg of one exchange combined with the outgoing leg of the next.
        record.T1 = first.T4;
        record.T2 = first.T3;
        record.T3 = second.T2;
        record.T4 = second.T1;
        record.derived = true;
        // A derived record takes the counter value and send time of the earlier record of its
        // pair.
        burst.counters[k] = burst.counters[i];
        burst.sendTimes[k] = burst.sendTimes[i];
    }
    return true;
}
