// Debug tasks: small tasks of the debug object that print an event's
// parameter, with the realtime clock's time and the event's name, each time
// the event fires.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/task.h"

// Prints the parameter's text form.
class TESSALY_EXPORT CDebugTaskSimplePrint : public CTask
{
public:
    void Perform(CEventData* data) override;
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    const EVENT_PARAMETER_MAP* GetParameterMap() const override { return GetThisParameterMap(); }
};

// Prints the parameter as an integer.
class TESSALY_EXPORT CDebugTaskSimplePrintInt : public CTask
{
public:
    void Perform(CEventData* data) override;
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    const EVENT_PARAMETER_MAP* GetParameterMap() const override { return GetThisParameterMap(); }
};

// Prints the parameter as a string.
class TESSALY_EXPORT CDebugTaskSimplePrintString : public CTask
{
public:
    void Perform(CEventData* data) override;
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    const EVENT_PARAMETER_MAP* GetParameterMap() const override { return GetThisParameterMap(); }
};

// Prints the first 8 bytes of the parameter in hexadecimal and as characters.
class TESSALY_EXPORT CDebugTaskSimplePrintBinary : public CTask
{
public:
    void Perform(CEventData* data) override;
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

    // "41 00 C8 -- -- -- -- --" and "A......." for the bytes 0x41, 0x00, 0xC8.
    static std::string HexColumn(const std::vector<uint8_t>& bytes);
    static std::string CharacterColumn(const std::vector<uint8_t>& bytes);

protected:
    const EVENT_PARAMETER_MAP* GetParameterMap() const override { return GetThisParameterMap(); }
};

// Accepts every parameter type and does nothing.
class TESSALY_EXPORT CDebugTaskEmpty : public CTask
{
public:
    void Perform(CEventData*) override {}
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    const EVENT_PARAMETER_MAP* GetParameterMap() const override { return GetThisParameterMap(); }
};
