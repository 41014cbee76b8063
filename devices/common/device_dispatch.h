// How a device module answers the engine: one binding function per dispatch
// index, and a call in which no exception ever reaches the engine.
#pragma once

#include <cstdint>
#include <span>

#include "quill/qzvm.h"

namespace devices
{

using DeviceBinding = void (*)(qzHTHREAD thread, int32_t count, qzARGS* args);

// Runs the binding of the index. An index outside the table or an empty
// entry raises the fatal 10110 "Internal Error". A CRteException (by
// reference or by pointer) is raised with its number, text and fatal flag;
// CInteger::CIntegerException with its number and text, fatal; anything
// else becomes the fatal 10110, so that nothing unwinds into the engine.
void DispatchDeviceCall(std::span<const DeviceBinding> table, qzHTHREAD thread, uint16_t index, int32_t count,
                        qzARGS* args) noexcept;

// Raises the exception in flight (called inside a catch block) on the
// thread, as DispatchDeviceCall does.
void RaiseCurrentException(qzHTHREAD thread) noexcept;

} // namespace devices
