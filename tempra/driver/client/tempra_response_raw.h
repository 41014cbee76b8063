// The device's own record of one button response: a copy of the decoded
// event, carried by the raw input as its referenced object so that response
// data can tell the script which buttons were down and which changed.
#pragma once

#include "common/referenced_object.h"
#include "tempra/driver/tempra_event.h"

// What a response of the box tells beyond the framework's raw input.
class CTempraHardwareResponse
{
public:
    virtual ~CTempraHardwareResponse() = default;
    virtual const TEMPRA_EVENT& GetEvent() const = 0;
};

// The kinds of button test a script asks for, by their number.
enum TempraButtonRequest
{
    TEMPRA_BUTTON_PRESSED = 0,
    TEMPRA_BUTTON_PRESSING = 1,
    TEMPRA_BUTTON_RELEASED = 2,
    TEMPRA_BUTTON_RELEASING = 3,
    TEMPRA_BUTTON_CHANGING = 4,
};

// The event is copied once when made and never changes afterwards, so its
// readers on any thread need no lock; the count is the base's, under its lock.
class CTempraResponseRaw : public CReferencedObject, public CTempraHardwareResponse
{
public:
    explicit CTempraResponseRaw(const TEMPRA_EVENT& event) : m_event(event) {}
    const TEMPRA_EVENT& GetEvent() const override { return m_event; }
    uint16_t GetButtonStates() const { return m_event.buttonStates; }
    uint16_t GetButtonDeltas() const { return m_event.buttonDeltas; }
    // Button n of 1-16 against a request above; false for anything else.
    bool IsButton(int n, int request) const;

private:
    const TEMPRA_EVENT m_event;
};
