// The module's one port client driver: made on first use (the direct driver,
// or a proxy library's driver in front of it when the context names one),
// kept until the module's end.
#pragma once

#include <filesystem>
#include <memory>

#include "core/runtime/port_client_driver.h"
#include "platform/export.h"

// A new driver built from the context values "PortClientDriverProxyPath" and
// "PortClientDriverProxyParameter"; the caller owns it. A proxy library is
// loaded only from the module's own folder. Null when it cannot be made.
TESSALY_C_EXPORT CPortClientDriverBase* qzxCreatePortClientDriver();
// The module's driver, made by qzxCreatePortClientDriver on first use and
// owned by the module; null when it cannot be made (the next call tries
// again).
TESSALY_C_EXPORT CPortClientDriverBase* qzxGetPortClientDriver();
// Deletes the module's driver and forgets it (the module's end).
void ReleasePortClientDriver();

// What a new driver is built on: the driver used when no proxy is named or
// the proxy fails, and the folder a proxy library must lie in. A null
// factory gives the device driver; an empty folder, the module's own.
using PortClientDriverFactory = std::unique_ptr<CPortClientDriverBase> (*)();
void SetPortClientDriverSources(PortClientDriverFactory factory, const std::filesystem::path& proxyFolder);
