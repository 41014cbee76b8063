// The choice of the best record of a burst.
#include "clocks/NetTimeKit/sntp_sample.h"

size_t ChooseBestRecord(std::span<const CSntpSample> records)
{
    size_t best = 0;
    for (size_t i = 1; i < records.size(); ++i)
    {
        if (records[i].RoundTrip() < records[best].RoundTrip())
        {
            best = i;
        }
    }
    return best;
}
