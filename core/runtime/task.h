// Tasks: an action bound to an event. While a task is armed, every firing of
// its event schedules one action of the task, which the task schedule
// performs when its delay has passed. Each task class declares its actions
// and their parameter data types in a parameter map and carries them out in
// Perform; the parameter comes from the event's data or from a custom value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_object.h"
#include "core/runtime/event_parameter.h"

class CClock;
class CEventData;
class CRteEvent;

class TESSALY_EXPORT CTask : public CRteObject
{
public:
    enum enumStatus : int32_t
    {
        StatusNew = 0,
        StatusCreated = 1,
        StatusArmed = 2,
        StatusDisarmed = 3,
        StatusTerminated = 4,
    };

    // Takes the realtime clock installed now.
    CTask();

    // The action of that name (ignoring case) along the class's maps.
    virtual const EVENT_PARAMETER* GetAction(std::string_view name) const;
    // The action at a 0-based position along the maps; null outside.
    virtual const EVENT_PARAMETER* GetAction(int index) const;
    // False, changing nothing, when disabled, armed already or without an
    // event; otherwise subscribes to the event.
    virtual bool Arm();
    // False when not armed; otherwise unsubscribes.
    virtual bool Disarm();
    // Disarms an armed task for good; nothing otherwise.
    virtual void Terminate();
    // Carries out the action for one firing.
    virtual void Perform(CEventData* data) = 0;
    // Binds the task to the event of that name and stores its settings;
    // raises 10080 and 10083 to 10087 when the event, the action or the
    // parameter does not fit. The settings stay stored after a failure.
    virtual bool Create(CRteObject* device, std::string_view eventName, int32_t delay,
                        std::string_view action, std::string_view parameterSource,
                        std::string_view parameterCustomValue, std::string_view parameterDataType,
                        bool enabled);
    // Disarms and lets go of the clock, the device and the event; a closed
    // task cannot be armed again.
    virtual void Close();
    virtual uint32_t GetActionCount() const;
    virtual bool Supports(std::string_view action, std::string_view dataType) const;
    virtual bool Supports(const EVENT_PARAMETER* action, std::string_view dataType) const;

    bool IsArmed() const { return m_status == StatusArmed; }
    enumStatus GetStatus() const { return m_status; }
    void SetStatus(enumStatus status) { m_status = status; }
    // With a reference added, or null.
    CRteEvent* GetEvent() const;
    CRteObject* GetDevice() const;
    uint32_t GetDelay() const { return m_nDelay; }
    void SetDelay(uint32_t delay) { m_nDelay = delay; }
    std::string GetAction() const { return m_strAction; }
    std::string GetParameterSource() const { return m_strParameterSource; }
    std::string GetParameterCustomValue() const { return m_strParameterCustomValue; }
    std::string GetParameterDataType() const { return m_strParameterDataType; }
    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    uint32_t GetTimeNew() const { return m_nTimeNew; }
    uint32_t GetTimeArmed() const { return m_nTimeArmed; }
    uint32_t GetTimeDisarmed() const { return m_nTimeDisarmed; }
    uint32_t GetTimeTerminated() const { return m_nTimeTerminated; }
    // Whether the parameter comes from the custom value.
    bool IsCustomParameter() const;

    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CTask() override;
    // Close, then the base.
    void Shutdown() override;

    // The parameter of the action, as Perform obtains it.
    // A number: from the event's data, or the custom value read as a 32-bit
    // integer, narrowed for "Integer" (signed 16 bits) and "Byte" (unsigned
    // 8 bits). Raises 10088, 10089 or the integer error.
    int32_t GetParameterInteger(CEventData* data);
    // A text: from the event's data, or the custom value for "String".
    std::string GetParameterString(CEventData* data);
    // Bytes, from a custom value only: the low 8 bits of each character for
    // "String", hexadecimal digit pairs for "String (Hexadecimal)".
    std::vector<uint8_t> GetParameterBinary(CEventData* data);
    // The parameter as a log shows it.
    std::string GetParameterStringRepr(CEventData* data);

    virtual const EVENT_PARAMETER_MAP* GetParameterMap() const;
    CClock* GetClock() const { return m_pClock; }

private:
    uint32_t ClockTime() const;

    enumStatus m_status = StatusNew;
    CClock* m_pClock;
    CRtePtr<CRteEvent> m_pEvent;
    uint32_t m_nDelay = 0;
    std::string m_strAction;
    std::string m_strParameterSource;
    std::string m_strParameterCustomValue;
    std::string m_strParameterDataType;
    bool m_bEnabled = true;
    uint32_t m_nTimeNew = 0;
    uint32_t m_nTimeArmed = 0;
    uint32_t m_nTimeDisarmed = 0;
    uint32_t m_nTimeTerminated = 0;
    CRtePtr<CRteObject> m_pDevice;
};

// The custom value read strictly as a 32-bit integer: optional blanks, an
// optional sign and decimal digits, or "&H" / "0x" and up to 32 bits of
// hexadecimal digits, then optional blanks. Raises the integer error 10097
// for any other text, 10098 / 10099 for a decimal beyond the 32-bit range.
TESSALY_EXPORT int32_t ParseCustomInteger(std::string_view text);

// The bytes of hexadecimal digit pairs in text: characters that are not
// digits are skipped before a pair's first digit; a pair's second character
// completes it when it is a digit and is skipped otherwise, the byte then
// holding the single digit; a lone digit at the end gives one byte.
TESSALY_EXPORT std::vector<uint8_t> HexTextToBytes(std::string_view text);
