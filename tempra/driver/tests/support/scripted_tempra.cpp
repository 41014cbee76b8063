/*
 * Scripts a device on the fake transport: Install hooks writes to endpoint 0x01, pads each packet
 * to 64 bytes, looks up an answer by its first byte, and pushes any non-empty answer onto 0x81.
 * The answers built in the constructor read and write the struct's public fields, so a test sets
 * version, status byte, registers or clock offset before the driver asks. ScriptedFixture wires
 * one such device into a CTempraUsbDevice with a module binding that collects printed text.
 */
#include "tempra/driver/tests/support/scripted_tempra.h"

#include "tempra/driver/tempra_authorization.h"

#include <cstring>

uint64_t ScriptedHostTime()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

std::vector<uint8_t> ScriptedTempra::Header(const std::vector<uint8_t>& p, size_t size)
{
    // Copies at most the first three packet bytes into a zeroed answer, so an answer of size 2
    // echoes just two.
    std::vector<uint8_t> a(size, 0);
    for (size_t i = 0; i < 3 && i < size && i < p.size(); ++i)
        a[i] = p[i];
    return a;
}

ScriptedTempra::ScriptedTempra(std::shared_ptr<FakeUsbDevice> d) : device(std::move(d))
{
    // Byte 3 selects the action: 3 returns the status byte, 1 first collects the written block and
    // then reads it back, 2 clears it.
    answers[35] = [this](const std::vector<uint8_t>& p) -> std::vector<uint8_t>
    {
        if (p[3] == 3)
        {
            auto a = Header(p, 4);
            a[3] = statusByte;
            return a;
        }
        if (p[3] == 1)
        {
            if (authorization.size() < kTempraAuthorizationSize)
            {
                // Packets are padded to 64 bytes, so bytes 4 to 35 always exist; each write
                // appends one 32-byte chunk.
                authorization.insert(authorization.end(), p.begin() + 4, p.begin() + 36);
                return {};
            }
            auto a = Header(p, 35);
            // Each read-back takes the next chunk: the third read copies block bytes 64 to 95, and
            // a read past the end answers zeros.
            size_t k = static_cast<size_t>(readBacks++) * 32;
            if (k + 32 <= authorization.size())
                std::memcpy(a.data() + 3, authorization.data() + k, 32);
            return a;
        }
        if (p[3] == 2)
        {
            authorization.clear();
            readBacks = 0;
        }
        return {};
    };
    answers[28] = [this](const std::vector<uint8_t>& p)
    {
        auto a = Header(p, 7);
        // Each version goes out low byte first, so version2 = 7 gives a[5] = 7 and a[6] = 0.
        a[3] = static_cast<uint8_t>(version1);
        a[4] = static_cast<uint8_t>(version1 >> 8);
        a[5] = static_cast<uint8_t>(version2);
        a[6] = static_cast<uint8_t>(version2 >> 8);
        return a;
    };
    answers[26] = [this](const std::vector<uint8_t>& p)
    {
        // Byte 3 is the register count and the ids follow it; a count of 2 with ids 5 and 9 gives
        // a 5-byte answer holding registers[5] and registers[9].
        auto a = Header(p, p[3] + 3u);
        for (int i = 0; i < p[3]; ++i)
            a[3 + i] = registers[p[4 + i]];
        return a;
    };
    answers[24] = [](const std::vector<uint8_t>& p) { return Header(p, 8); };
    answers[27] = [](const std::vector<uint8_t>& p) { return Header(p, 35); };
    answers[31] = [](const std::vector<uint8_t>& p) { return Header(p, 5); };
    answers[32] = [](const std::vector<uint8_t>& p)
    { return p[3] == 1 ? Header(p, 5) : std::vector<uint8_t>{}; };
    answers[22] = [this](const std::vector<uint8_t>& p)
    {
        // Device time is host time plus the offset, so the default 5000 puts the device 5 ms
        // ahead.
        uint64_t t = static_cast<uint64_t>(static_cast<int64_t>(ScriptedHostTime()) + clockOffsetUs);
        for (uint8_t type : {22, 23})
        {
            std::vector<uint8_t> r(10, 0);
            r[0] = type;
            // The time goes out as five big-endian bytes after the type, with packet bytes 1 and 2
            // echoed; both events are pushed on 0x82 before the answer reaches 0x81.
            r[1] = static_cast<uint8_t>(t >> 32);
            r[2] = static_cast<uint8_t>(t >> 24);
            r[3] = static_cast<uint8_t>(t >> 16);
            r[4] = static_cast<uint8_t>(t >> 8);
            r[5] = static_cast<uint8_t>(t);
            r[6] = p[1];
            r[7] = p[2];
            device->PushIn(0x82, r);
        }
        return Header(p, 3);
    };
}

void ScriptedTempra::Install()
{
    device->SetWriteHook(
        [this](FakeUsbDevice& d, uint8_t ep, const std::vector<uint8_t>& data)
        {
            if (ep != 0x01 || data.empty())
                return;
            std::vector<uint8_t> packet(data);
            packet.resize(64, 0);
            // A code with no answer entry is written but never answered.
            auto it = answers.find(packet[0]);
            if (it == answers.end())
                return;
            std::vector<uint8_t> a = it->second(packet);
            if (!a.empty())
                d.PushIn(0x81, a);
        });
}

std::vector<std::vector<uint8_t>> ScriptedTempra::Sent(uint8_t code) const
{
    std::vector<std::vector<uint8_t>> out;
    for (auto& w : device->Writes(0x01))
        if (!w.empty() && w[0] == code)
            out.push_back(w);
    return out;
}

std::vector<std::array<uint8_t, 3>> ScriptedTempra::Triplets() const
{
    std::vector<std::array<uint8_t, 3>> out;
    // Byte 3 of each batch counts its triplets starting at byte 4; a count of 2 yields bytes 4 to
    // 6 and 7 to 9, and the size check stops at a short write.
    for (auto& w : Sent(0))
        for (size_t i = 0; i < w[3] && 4 + 3 * i + 2 < w.size(); ++i)
            out.push_back({w[4 + 3 * i], w[5 + 3 * i], w[6 + 3 * i]});
    return out;
}

ScriptedFixture::ScriptedFixture()
{
    fake = transport->Add("TP000123");
    tempra = std::make_unique<ScriptedTempra>(fake);
    tempra->Install();
    CTempraUsbDevice::SetModuleBinding(ScriptedHostTime,
                                       [this](const std::string& text)
                                       {
                                           std::lock_guard<std::mutex> lock(printLock);
                                           printed.push_back(text);
                                       });
    device = std::make_unique<CTempraUsbDevice>(transport);
    device->m_answerTimeoutMs = 200;
    device->m_syncWaitMs = 500;
}

ScriptedFixture::~ScriptedFixture()
{
    // The device goes before the binding is cleared, since the binding's print callback captures
    // this fixture's lock and list.
    device.reset();
    CTempraUsbDevice::SetModuleBinding(nullptr, nullptr);
}
