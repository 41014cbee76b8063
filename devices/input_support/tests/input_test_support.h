// What the keyboard's and pointer's tests share: draining the records a
// device queued as response texts, and a read hook that lets the subject
// act once a mask of the default device has been armed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/referenced_object.h"
#include "core/runtime/input_device.h"

namespace input_test
{

// UpdateRawInputData, then every queued record as its response text (the
// records themselves into records, when given).
inline std::vector<std::string> TakeQueued(CInputDevice& device,
                                           std::vector<CRef<CRawInputData>>* records = nullptr)
{
    device.UpdateRawInputData(false);
    std::vector<std::string> texts;
    CRawInputDataQueue& queue = device.GetRawInputDataQueue();
    while (CRawInputData* raw = queue.GetItem())
    {
        CRef<CRawInputData> record;
        record.Attach(raw);
        queue.Delete();
        texts.push_back(device.ConvertRawInputDataToResponse(record.Get()));
        if (records)
            records->push_back(record);
    }
    return texts;
}

// A read hook that runs act once, at the third look at the source after a
// mask of the default device (getDefault, with a reference) was armed.
inline std::function<void()> OnceArmed(CInputDevice* (*getDefault)(), std::function<void()> act)
{
    return [getDefault, act = std::move(act), looks = 0, done = false]() mutable
    {
        CInputDevice* device = getDefault();
        if (!device)
            return;
        CRteCollection* masks = device->GetArmedMasks();
        const bool armed = masks && masks->GetCount() > 0;
        if (masks)
            masks->Release();
        device->Release();
        if (!armed || done || ++looks < 3)
            return;
        done = true;
        act();
    };
}

} // namespace input_test
