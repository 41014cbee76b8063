// The keyboard's input-framework classes: its responses (with their
// modifier bits and the printable-key test), its history, its allowable
// set with the categories "{ALPHA}", "{NUMBER}", "{BACKSPACE}",
// "{-ALPHA}" and "{-NUMBER}", and its mask with the alphanumeric response
// mode and backspace processing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/allowable_response_manager.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/response_data.h"
#include "devices/common/device_responses.h"

class CKeyboardInputDevice;

class CKeyboardResponseData : public devices::TypedResponseData<CKeyboardResponseData>
{
public:
    std::string GetTypeName() const override { return "KeyboardResponseData"; }
    // The modifier bits of the response's record; 0 without one.
    uint32_t GetModifiers() const { return GetExtra1(); }
    // A press of a key that types a character (keypad digits only with Num
    // Lock).
    bool IsPrintable() const;

protected:
    ~CKeyboardResponseData() override = default;
};

class CKeyboardInputHistoryManager : public devices::TypedHistoryManager<CKeyboardResponseData>
{
protected:
    ~CKeyboardInputHistoryManager() override = default;
};

class CKeyboardAllowableResponseManager : public CAllowableResponseManager
{
public:
    CKeyboardAllowableResponseManager() = default;
    // Keeps the object when it is a keyboard device; null lets it go.
    void SetDevice(CRteObject* device);

    bool IsResponseAllowable(std::string_view text) override;
    bool IsResponseAllowable(CResponseData* response) override;

protected:
    ~CKeyboardAllowableResponseManager() override = default;
    bool IsResponseValid(std::string_view text) override;
    bool UpdateCategoryResponse(std::string_view text, bool apply) override;

private:
    bool m_bBackspace = false;
    bool m_bAlpha = false;
    bool m_bNumber = false;
    bool m_bReleaseAlpha = false;
    bool m_bReleaseNumber = false;
    bool m_bCharacter = false; // "{CHARACTER}": characters typed beyond the key names
    CRtePtr<CKeyboardInputDevice> m_pDevice;

    friend class CKeyboardInputMask;
};

class CKeyboardInputMask : public CInputMask
{
public:
    std::string GetTypeName() const override { return "KeyboardInputMask"; }
    CAllowableResponseManager* AllocateNewAllowableResponseManager() override;
    CResponseData* AllocateNewResponseData() override { return new CKeyboardResponseData(); }
    void OnCustomOption(const char* name, const char* value) override;
    void Reset() override;
    void UpdateResponse(CResponseData* response) override;

    // The response text of the collected responses, after backspaces took
    // out what they erase and, in alphanumeric mode, only letters and digits.
    std::string BuildResponseText() const;
    bool GetProcessBackspace() const { return m_bProcessBackspace; }
    int32_t GetResponseMode() const { return m_nResponseMode; }

protected:
    ~CKeyboardInputMask() override = default;

private:
    bool m_bProcessBackspace = false;
    int32_t m_nResponseMode = 0; // 1 alphanumeric
};
