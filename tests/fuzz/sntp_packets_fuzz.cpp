// The network clock's replies from its time server, through the whole
// discipline: the start-up calibration, passes and the timing log. The input
// is the server's side of the exchange. Its first byte chooses how far the
// counter moves at each reading and the log level; then each reply is one
// byte of how it arrives followed by up to 48 bytes of packet:
//   bit 0  the packet echoes the request's stamp (else it is stale)
//   bit 1  the packet is cut short to (byte >> 2) % 48 bytes
//   bit 6  the server's stamps are the client's own time, shifted by the
//          packet's first two bytes (a plausible server), else as they are
//   bit 7  the receive fails; bits 1 and 7 together: a time-out
// When the input is used up every further receive times out.
#include <cstdint>
#include <cstring>
#include <memory>

#include "clocks/NetTimeKit/debug_output.h"
#include "clocks/NetTimeKit/ntp_units.h"
#include "clocks/NetTimeKit/sntp_client.h"
#include "clocks/NetTimeKit/sntp_discipline.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

class SntpFuzzCounter final : public tessaly::ICounter
{
public:
    explicit SntpFuzzCounter(uint64_t step) : m_step(step) {}
    uint64_t Value() override { return m_value += m_step; }
    uint64_t Frequency() override { return 10'000'000; }

private:
    uint64_t m_step;
    uint64_t m_value = 1'000'000'000;
};

class SntpFuzzServer final : public ISntpTransport
{
public:
    SntpFuzzServer(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    void SetClient(CSNTPClient* client) { m_client = client; }
    bool Used() const { return m_at >= m_size; }

    bool Open(const std::string&, uint16_t) override { return true; }
    Result Send(const uint8_t* data, size_t size, uint32_t) override
    {
        if (size >= sntp::kPacketSize)
            std::memcpy(m_request, data, sntp::kPacketSize);
        return {Status::Done, size};
    }
    Result Receive(uint8_t* buffer, size_t capacity, uint32_t) override
    {
        if (Used())
            return {Status::TimedOut, 0};
        const uint8_t how = m_data[m_at++];
        uint8_t packet[sntp::kPacketSize] = {};
        const size_t n = std::min(sntp::kPacketSize, m_size - m_at);
        std::memcpy(packet, m_data + m_at, n);
        m_at += n;
        if (how & 0x80)
            return {how & 2 ? Status::TimedOut : Status::Failed, 0};
        if (how & 1)
            std::memcpy(packet + 24, m_request + 40, 8);
        if ((how & 0x40) && m_client)
        {
            const int16_t shift = static_cast<int16_t>(packet[0] | packet[1] << 8);
            const uint64_t now = m_client->GetNtpTime() + static_cast<uint64_t>(int64_t{shift} * 64);
            packet[0] = 0x24; // version 4, a server
            packet[1] = 2;
            sntp::WritePacketTimestamp(packet, 32, now);
            sntp::WritePacketTimestamp(packet, 40, now + (how >> 2));
        }
        const size_t bytes = how & 2 ? (how >> 2) % sntp::kPacketSize : sntp::kPacketSize;
        std::memcpy(buffer, packet, std::min(bytes, capacity));
        return {Status::Done, std::min(bytes, capacity)};
    }
    void Close() override {}

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    CSNTPClient* m_client = nullptr;
    uint8_t m_request[sntp::kPacketSize] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const bool quiet = []
    {
        SetSntpDebugSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    SntpFuzzCounter counter(2000u * (1 + data[0] % 64));
    SntpFuzzServer server(data + 1, size - 1);
    SntpClientSettings settings;
    settings.server = "127.0.0.1";
    settings.logLevel = data[0] >> 6;
    CSNTPClient client(settings, counter);
    client.SetLogFolder(fuzz::Folder());
    server.SetClient(&client);
    CSntpDiscipline discipline(client, server);
    if (discipline.Startup())
    {
        for (int i = 0; i < 64 && !server.Used(); ++i)
            discipline.Pass();
    }
    discipline.Finish();
    return 0;
}
