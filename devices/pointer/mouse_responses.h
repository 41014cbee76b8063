// The mouse's input-framework classes: its responses (buttons and the
// cursor's position when the response came in), history, allowable set
// (button names "1" to "8", their release names and the two categories)
// and mask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime/allowable_response_manager.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/response_data.h"
#include "devices/common/device_responses.h"

class CMouseResponseData : public devices::TypedResponseData<CMouseResponseData>
{
public:
    std::string GetTypeName() const override { return "MouseResponseData"; }
    uint32_t GetButtons() const { return GetExtra1(); }
    // The screen position packed into the record, each half signed.
    int32_t GetCursorScreenX() const { return static_cast<int32_t>(GetExtra2()) >> 16; }
    int32_t GetCursorScreenY() const { return static_cast<int16_t>(GetExtra2() & 0xFFFFu); }
    // Button 1 to 8.
    bool IsButton(int32_t n) const { return n >= 1 && n <= 8 && (GetExtra1() & (1u << (n - 1))) != 0; }

protected:
    ~CMouseResponseData() override = default;
};

class CMouseInputHistoryManager : public devices::TypedHistoryManager<CMouseResponseData>
{
protected:
    ~CMouseInputHistoryManager() override = default;
};

class CMouseAllowableResponseManager : public CAllowableResponseManager
{
protected:
    ~CMouseAllowableResponseManager() override = default;
    bool IsResponseValid(std::string_view text) override;
};

class CMouseInputMask : public devices::TypedInputMask<CMouseResponseData, CMouseAllowableResponseManager>
{
public:
    std::string GetTypeName() const override { return "MouseInputMask"; }

protected:
    ~CMouseInputMask() override = default;
};
