// What a device queued for the script thread, read back in tests: each raw
// record with its response text, time and the two values it carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/input_device.h"

namespace devices_test
{

struct QueuedRecord
{
    std::string response;
    uint32_t time;
    uint32_t extra1;
    uint32_t extra2;
};

// Empties the device's raw input queue into the list.
inline std::vector<QueuedRecord> TakeQueuedRecords(CInputDevice& device)
{
    std::vector<QueuedRecord> records;
    CRawInputDataQueue& queue = device.GetRawInputDataQueue();
    while (CRawInputData* r = queue.GetItem())
    {
        records.push_back(
            {device.ConvertRawInputDataToResponse(r), r->GetTime(), r->GetExtra1(), r->GetExtra2()});
        queue.Delete();
        CReferencedObject::DropReference(r);
    }
    return records;
}

inline std::vector<std::string> ResponsesOf(const std::vector<QueuedRecord>& records)
{
    std::vector<std::string> names;
    for (const QueuedRecord& r : records)
        names.push_back(r.response);
    return names;
}

} // namespace devices_test
