// The Tempra box's analog-in stream as its reader thread receives it: the
// record parser over transfers of the sizes the first byte chooses, its
// complete records handed to the dispatcher, which makes the script's
// samples and writes the channels' logs. The second byte says which of the
// five channels (four and their aggregate) record, the third which of the
// four belong to the aggregate and the thresholds; the rest is the stream.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tempra/driver/tempra_analog_in.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

class AnalogFuzzSink final : public CTempraAnalogInParser::Sink
{
public:
    explicit AnalogFuzzSink(CTempraAnalogInDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void OnRecord(const uint8_t* record, uint32_t) override { m_dispatcher.AddRecord(record); }
    void OnGap(int, uint8_t, uint8_t) override {}

private:
    CTempraAnalogInDispatcher& m_dispatcher;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    std::array<std::unique_ptr<CTempraAnalogInChannelSettings>, 5> settings;
    std::array<CTempraAnalogInChannelSettings*, 5> raw{};
    for (int i = 0; i < 5; ++i)
    {
        settings[i] = std::make_unique<CTempraAnalogInChannelSettings>(i + 1);
        settings[i]->logName = (fuzz::Folder() / ("analog" + std::to_string(i + 1) + ".txt")).string();
        settings[i]->aggregateMember = i < 4 && (data[2] >> i) & 1;
        settings[i]->onsetThreshold = (data[2] >> 4) / 15.0;
        settings[i]->offsetThreshold = (data[2] & 15) / 15.0;
        raw[i] = settings[i].get();
    }
    uint64_t now = 1000;
    CTempraAnalogInDispatcher dispatcher(
        raw, [&now] { return now; }, [] { return false; });
    for (int i = 0; i < 5; ++i)
    {
        settings[i]->recording = (data[1] >> i) & 1;
        dispatcher.OnChannelChanged(i + 1, 0x20 | 0x400 | 0x800);
    }
    CTempraAnalogInParser parser;
    parser.Reset();
    AnalogFuzzSink sink(dispatcher);
    const size_t transfer = 1 + data[0] % 64;
    std::vector<TempraSampleRef> samples;
    for (size_t at = 3; at < size; at += transfer)
    {
        const size_t n = transfer < size - at ? transfer : size - at;
        parser.Parse(data + at, static_cast<uint32_t>(n), sink);
        now += 250;
        samples.clear();
        (void)dispatcher.Take(samples, 64);
    }
    // The script stops every recording; the logs are written out.
    for (int i = 0; i < 5; ++i)
    {
        settings[i]->recording = false;
        dispatcher.OnChannelChanged(i + 1, 0);
        (void)dispatcher.FlushChannelLog(i + 1);
    }
    return 0;
}
