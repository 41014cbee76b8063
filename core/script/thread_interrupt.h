// CThreadInterrupt: thrown out of a binding when a nested script thread
// ended with an error, carrying that error's number to the calling script.
#pragma once

#include <cstdint>

#include "platform/export.h"

class TESSALY_EXPORT CThreadInterrupt
{
public:
    explicit CThreadInterrupt(int32_t number) : m_nNumber(number) {}
    int32_t GetNumber() const { return m_nNumber; }

private:
    int32_t m_nNumber;
};
