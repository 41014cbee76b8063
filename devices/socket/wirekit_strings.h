// WireKit's numbered message texts (the common device messages stand behind
// them).
#pragma once

#include <cstdint>
#include <span>

#include "devices/common/device_strings.h"

namespace wirekit
{

enum Message : int32_t
{
    kProtocolNames = 104,     // "TCP\tUDP"
    kByteOrderingNames = 105, // "Native\tNetwork\tLittleEndian\tBigEndian"
    kWriteFailed = 21005,     // error number in decimal and hexadecimal
    kInvalidAction = 21006,
    kServicesFailed = 21500,
    kResolveFailed = 21502, // server, port, code
    kConnectFailed = 21504, // server, port, code
    kReaderFailed = 21507,
    kNoDelayFailed = 21508,   // code
    kInvalidProtocol = 21509, // type
};

std::span<const devices::DeviceString> Strings();

template <class... A> CRteException Error(int32_t id, const A&... args)
{
    return devices::DeviceError(Strings(), id, args...);
}

} // namespace wirekit
