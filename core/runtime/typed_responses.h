// The response-side classes that every input device defines for its own
// device (response data, history, input mask), each tied to the device's
// classes so that a script's cast tells one device's responses from
// another's. The device modules and the display's button device share them.
#pragma once

#include <cstdint>

#include "core/runtime/allowable_response_manager.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/response_data.h"

template <class Self> class TypedResponseData : public CResponseData
{
protected:
    ~TypedResponseData() override = default;
    CResponseData* AllocateNewResponseData() override { return new Self(); }
};

// History items are the device's responses; anything else reads as none.
template <class Response> class TypedHistoryManager : public CInputHistoryManager
{
public:
    CRteObject* GetItem(uint32_t index) override
    {
        CRteObject* item = CInputHistoryManager::GetItem(index);
        if (item != nullptr && dynamic_cast<Response*>(item) == nullptr)
        {
            item->Release();
            return nullptr;
        }
        return item;
    }
    using CInputHistoryManager::GetItem;

protected:
    ~TypedHistoryManager() override = default;
    CResponseData* AllocateNewResponseData() override { return new Response(); }
};

template <class Response, class Allowable> class TypedInputMask : public CInputMask
{
public:
    CAllowableResponseManager* AllocateNewAllowableResponseManager() override { return new Allowable(); }
    CResponseData* AllocateNewResponseData() override { return new Response(); }

protected:
    ~TypedInputMask() override = default;
};
