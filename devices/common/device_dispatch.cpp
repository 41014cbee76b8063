/*
 * Turns what a device binding throws into an engine error. DispatchDeviceCall looks up the binding
 * and calls it inside a try, and its one handler hands over to RaiseCurrentException. That
 * function rethrows the exception in flight and matches it by type, so each kind reaches
 * QzvmRaiseError with a number, a text and a fatal flag.
 */
#include "devices/common/device_dispatch.h"

#include <exception>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "devices/common/device_strings.h"

namespace devices
{

void RaiseCurrentException(qzHTHREAD thread) noexcept
{
    try
    {
        // A bare throw rethrows the active exception, so this function is only usable from inside
        // a catch block.
        throw;
    }
    catch (const CRteException& e)
    {
        QzvmRaiseError(thread, e.IsFatal() ? 1 : 0, static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
    }
    catch (const CRteException* e)
    {
        // A null pointer raises nothing, and the call returns with no error set.
        if (e != nullptr)
        {
            QzvmRaiseError(thread, e->IsFatal() ? 1 : 0, static_cast<int32_t>(e->ErrNum()), e->ErrMsg());
        }
    }
    catch (const CInteger::CIntegerException& e)
    {
        QzvmRaiseError(thread, 1, e.GetNumber(), e.GetText().c_str());
    }
    catch (...)
    {
        // A literal: making a text could itself fail here.
        QzvmRaiseError(thread, 1, kInternalError, "Internal Error");
    }
}

void DispatchDeviceCall(std::span<const DeviceBinding> table, qzHTHREAD thread, uint16_t index, int32_t count,
                        qzARGS* args) noexcept
{
    try
    {
        // The index comes from the engine; it is checked against the table's size and for an empty
        // entry before any call.
        if (index >= table.size() || table[index] == nullptr)
            throw CRteException(kInternalError, DeviceText({}, kInternalError), true);
        table[index](thread, count, args);
    }
    catch (...)
    {
        RaiseCurrentException(thread);
    }
}

} // namespace devices
