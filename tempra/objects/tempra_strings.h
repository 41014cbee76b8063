// TempraKit's numbered texts and the errors made from them (the messages
// every device module carries stand behind them).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/resource_strings.h"
#include "devices/common/device_strings.h"

namespace temprakit
{

enum TempraMessage : int32_t
{
    kNotSupported = 10054,
    kAbstractObject = 10069,
    kWhenOpen = 19008,
    kWhenClosed = 19009,
    kNoDevice = 19023,
    kNoClientDriver = 19024,
    kUnexpected = 19025,
    kInvalidLogName = 19026,
    kInternalMarker = 19027,
    kInvalidChannel = 19028,
    kStringKey = 19029,
    kInvalidMaxCount = 19030,
    kWaveformLoad = 19032,
    kInvalidOutChannel = 19033,
    kAutoRecursive = 19034,
    kInvalidColor = 19035,
    kIndexNotAvailable = 19039,
    kNoneAvailable = 19040,
    kNoneDetected = 19041,
    kSequenceMismatch = 19042,
    kUnexpectedEvent = 19044,
    kSerialNumber = 19051,
    kResultBase = 19500,
};

// The text of the event-log message that the driver stopped reading the box
// (under kUnexpectedEvent): the box was unplugged, switched off or its
// connection failed, and the run cannot go on.
inline constexpr const char* kBoxLostText =
    "The Tempra box was lost: it stopped answering (unplugged, switched off or its USB connection failed), "
    "so the run cannot go on. Tempra Event Log Message: 7";

// The module's texts, ascending by number (also its resource instance).
std::span<const ResourceString> TempraStrings();
std::span<const devices::DeviceString> TempraDeviceStrings();
// The module's resource instance, so that the driver's own messages come
// from this table too.
const ResourceInstance& TempraResourceInstance();

template <class... A> CRteException TempraError(int32_t number, const A&... args)
{
    return devices::DeviceError(TempraDeviceStrings(), number, args...);
}
template <class... A> [[noreturn]] void ThrowTempraError(int32_t number, const A&... args)
{
    throw TempraError(number, args...);
}
template <class... A> [[noreturn]] void ThrowTempraFatal(int32_t number, const A&... args)
{
    CRteException e = TempraError(number, args...);
    throw CRteException(e.ErrNum(), e.ErrMsg(), true);
}

} // namespace temprakit
