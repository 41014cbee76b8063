// A scripted Tempra for driver tests: canned answers by command code on top
// of the fake transport, enough for the open sequence and the commands a test
// looks at. Each test changes the few answers it needs.
#pragma once

#include "tempra/driver/fake_usb_transport.h"
#include "tempra/driver/tempra_usb_device.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct ScriptedTempra
{
    // Answer for a command packet; an empty vector sends no answer.
    using Answer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& packet)>;

    explicit ScriptedTempra(std::shared_ptr<FakeUsbDevice> device);
    void Install();

    std::shared_ptr<FakeUsbDevice> device;
    std::map<uint8_t, Answer> answers;    // by command code
    std::array<uint8_t, 256> registers{}; // answered to register reads
    uint16_t version1 = 1, version2 = 7;
    uint8_t statusByte = 0xFF;
    int64_t clockOffsetUs = 5000; // device minus host
    std::atomic<int> readBacks{0};
    std::vector<uint8_t> authorization; // the block the driver wrote

    // Packets written on the command pipe with this code.
    std::vector<std::vector<uint8_t>> Sent(uint8_t code) const;
    // The triplets of every register batch written, in order.
    std::vector<std::array<uint8_t, 3>> Triplets() const;

    static std::vector<uint8_t> Header(const std::vector<uint8_t>& packet, size_t size);
};

// The host time every test device reads: microseconds of the steady clock.
uint64_t ScriptedHostTime();

// A fake transport with one scripted device, and the module binding set.
struct ScriptedFixture
{
    ScriptedFixture();
    ~ScriptedFixture();
    std::shared_ptr<FakeUsbTransport> transport = std::make_shared<FakeUsbTransport>();
    std::shared_ptr<FakeUsbDevice> fake;
    std::unique_ptr<ScriptedTempra> tempra;
    std::unique_ptr<CTempraUsbDevice> device;
    std::mutex printLock;
    std::vector<std::string> printed;
};
