// The Clickpad box's serial protocol as the reader thread decodes it: the
// first byte chooses the configuration, the rest arrives in reads whose
// sizes the following bytes choose.
#include <cstdint>
#include <vector>

#include "devices/clickpad/clickpad_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    clickpad::ClickpadDecoder decoder;
    decoder.SetConfiguration(static_cast<int32_t>(data[0] % 6) - 1 + (data[0] & 0x80 ? 1000 : 0));
    std::vector<clickpad::ClickpadEvent> events;
    size_t at = 1;
    while (at < size)
    {
        const size_t chunk = 1 + data[at] % 16;
        const size_t n = chunk < size - at ? chunk : size - at;
        decoder.Decode(data + at, n, events);
        at += n;
        if (events.size() > 4096)
            events.clear();
    }
    return 0;
}
