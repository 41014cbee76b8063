// What the device modules' echo clients share with their managers: the key
// a client is filed under, and its leaving the manager that made it.
#pragma once

#include <cstdint>
#include <string>

#include "common/rte_exception.h"
#include "common/rte_ptr.h"
#include "core/object/rte_object.h"

namespace devices
{

// The client's run-time id in lower-case hexadecimal.
std::string EchoClientKey(const CRteObject& client);

// Drops the client's manager and takes the client out of it; a client the
// manager no longer holds is no error.
template <class Manager> void DetachEchoClient(CRtePtr<Manager>& held, const CRteObject& client)
{
    CRtePtr<Manager> manager = held;
    held = nullptr;
    if (!manager)
        return;
    try
    {
        manager->RemoveClient(EchoClientKey(client));
    }
    catch (const CRteException&)
    {
        // Already gone from the collection: nothing left to undo.
    }
}

} // namespace devices
