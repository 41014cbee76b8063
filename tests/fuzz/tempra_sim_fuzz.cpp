// The Tempra simulator's readers: the wire records a host sends it, the
// control lines of its control socket, its "key=value" settings and the
// discovery files it leaves for the driver. The input is a list of items,
// each one byte of kind, one of length and that many bytes; the kind's low
// two bits choose the reader, its upper six how far the host clock moves
// (up to 63 ms) before the device is run and its messages taken.
#include <cstdint>
#include <string>
#include <string_view>

#include "tempra/sim/device_model.h"
#include "tempra/sim/sim_wire.h"

using namespace tessaly::tempra::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t now = 1'000'000;
    DeviceConfig config;
    DeviceModel model(config, [&now] { return now; });
    model.Connect();
    size_t at = 0;
    while (at + 2 <= size)
    {
        const uint8_t kind = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* item = data + at + 2;
        at += 2 + length;
        switch (kind & 3)
        {
        case 0:
            if (const auto message = DecodeMessage(item, length); message && model.Connected())
            {
                if (!model.Receive(*message))
                {
                    // The server drops a host that sent a malformed record.
                    model.Disconnect();
                    model.Connect();
                }
            }
            break;
        case 1:
            (void)model.Control(std::string(reinterpret_cast<const char*>(item), length));
            break;
        case 2:
        {
            const std::string text(reinterpret_cast<const char*>(item), length);
            const size_t eq = text.find('=');
            std::string error;
            if (eq != std::string::npos)
                (void)ApplyConfigSetting(config, text.substr(0, eq), text.substr(eq + 1), error);
            break;
        }
        default:
            (void)ParseDiscovery(std::string_view(reinterpret_cast<const char*>(item), length));
            break;
        }
        now += uint64_t(kind >> 2) * 1000;
        (void)model.Poll();
        if (model.Removed())
            break;
    }
    return 0;
}
