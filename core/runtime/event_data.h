// The data of one event firing: its time stamp and, in the derived kinds,
// the values of the input mask, the response or the script parameter it
// carries, each readable by name as a number or a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/rte_ptr.h"
#include "core/object/rte_object.h"
#include "core/runtime/event_parameter.h"

// One value of an event's data: a number or a text.
using EventValue = std::variant<int32_t, std::string>;

// What event data reads of the object it carries (an input mask or a
// response); those classes implement it.
class TESSALY_EXPORT IEventValueSource
{
public:
    // The value of the parameter name (one of the data's own parameters,
    // spelt as the data's map spells it); false when the object has none.
    virtual bool GetEventValue(std::string_view name, EventValue& value) = 0;
    // The switch of the object's device that says whether events carrying
    // this object fire while nobody listens.
    virtual bool GetEventFireBlanks() = 0;

protected:
    ~IEventValueSource() = default;
};

class TESSALY_EXPORT CEventData : public CRteObject
{
public:
    CEventData() = default;

    // The parameter of that name across the class's maps (ignoring case).
    virtual const EVENT_PARAMETER* GetParameter(std::string_view name);
    // The parameter at a 0-based position: own parameters first, then the
    // bases'; null outside.
    virtual const EVENT_PARAMETER* GetParameter(int index);
    virtual uint32_t GetParameterCount();
    virtual bool Supports(std::string_view name, std::string_view type);
    virtual bool Supports(const EVENT_PARAMETER* parameter, std::string_view type);

    // The value of the parameter name as a number: false for an empty name
    // or type, or when no parameter has that name or it has no value. The
    // type "Byte" narrows to a signed 8-bit value, "Integer" to a signed
    // 16-bit value (ignoring case); others leave the value as it is.
    bool GetParameter(std::string_view name, std::string_view type, int32_t& value);
    // The value as a text; false for an empty name or type or no value.
    bool GetParameter(std::string_view name, std::string_view type, std::string& value);

    int32_t GetTimestamp() const { return m_nTimestamp; }
    void SetTimestamp(int32_t timestamp) { m_nTimestamp = timestamp; }

    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CEventData() override = default;
    // The base answers "Timestamp" only; derived classes answer their own
    // parameters and pass every other name on to their base.
    virtual bool InternalGetParameter(std::string_view name, std::string& value);
    virtual bool InternalGetParameter(std::string_view name, int32_t& value);
    virtual const EVENT_PARAMETER_MAP* GetParameterMap();

private:
    int32_t m_nTimestamp = 0;
};

// A number read as a text is its decimal text; a text read as a number is
// read as a decimal number (leading blanks skipped, reading stops at the
// first non-digit, clamped to 32 bits).
TESSALY_EXPORT void EventValueToText(const EventValue& value, std::string& text);
TESSALY_EXPORT int32_t EventValueToNumber(const EventValue& value);

// Data that carries a counted object whose values it reads through
// IEventValueSource; without the object only "Timestamp" is answered.
class TESSALY_EXPORT CEventDataWithSource : public CEventData
{
public:
    explicit CEventDataWithSource(CRteObject* source);
    // The carried object with a reference added, or null.
    CRteObject* GetSource() const;

protected:
    ~CEventDataWithSource() override = default;
    bool InternalGetParameter(std::string_view name, std::string& value) override;
    bool InternalGetParameter(std::string_view name, int32_t& value) override;
    // The class's own map: the names the source is asked for.
    virtual const EVENT_PARAMETER_MAP* GetOwnMap() const = 0;

private:
    bool ReadSource(std::string_view name, EventValue& value);

    CRtePtr<CRteObject> m_pSource;
};

// The data of an input mask's event.
class TESSALY_EXPORT CEventDataInputMask : public CEventDataWithSource
{
public:
    explicit CEventDataInputMask(CRteObject* mask) : CEventDataWithSource(mask) {}
    CRteObject* GetInputMask() const { return GetSource(); }
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CEventDataInputMask() override = default;
    const EVENT_PARAMETER_MAP* GetParameterMap() override { return GetThisParameterMap(); }
    const EVENT_PARAMETER_MAP* GetOwnMap() const override { return GetThisParameterMap(); }
};

// The data of a device's response event.
class TESSALY_EXPORT CEventDataResponseData : public CEventDataWithSource
{
public:
    explicit CEventDataResponseData(CRteObject* response) : CEventDataWithSource(response) {}
    CRteObject* GetResponseData() const { return GetSource(); }
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CEventDataResponseData() override = default;
    const EVENT_PARAMETER_MAP* GetParameterMap() override { return GetThisParameterMap(); }
    const EVENT_PARAMETER_MAP* GetOwnMap() const override { return GetThisParameterMap(); }
};

// The data of a script event: a number and its text.
class TESSALY_EXPORT CScriptEventData : public CEventData
{
public:
    CScriptEventData() = default;
    int32_t GetParameterValue() const { return m_nParameter; }
    const std::string& GetParameterText() const { return m_strParameter; }
    // The number, with its decimal text.
    void SetParameterValue(int32_t value);
    // The text unchanged, with the number read from it.
    void SetParameterText(std::string_view text);
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CScriptEventData() override = default;
    bool InternalGetParameter(std::string_view name, std::string& value) override;
    bool InternalGetParameter(std::string_view name, int32_t& value) override;
    const EVENT_PARAMETER_MAP* GetParameterMap() override { return GetThisParameterMap(); }

private:
    int32_t m_nParameter = 0;
    std::string m_strParameter = "0";
};
