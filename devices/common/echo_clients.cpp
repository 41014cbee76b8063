/*
 * Formats a client's run-time id as the hexadecimal key its manager files it under; for example,
 * 255 becomes "ff".
 */
#include "devices/common/echo_clients.h"

#include <cstdio>

namespace devices
{

std::string EchoClientKey(const CRteObject& client)
{
    char key[16];
    std::snprintf(key, sizeof key, "%x", static_cast<uint32_t>(client.GetID()));
    return key;
}

} // namespace devices
