// The error type of the object model and the whole run time: a message
// number, its text and whether the error ends the script.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

class TESSALY_EXPORT CRteException
{
public:
    // -9999 "Unknown Error.", not fatal.
    CRteException();
    CRteException(int32_t number, std::string message, bool fatal);

    uint32_t ErrNum() const { return static_cast<uint32_t>(m_number); }
    const char* ErrMsg() const { return m_message.c_str(); }
    bool IsFatal() const { return m_fatal; }

private:
    int32_t m_number;
    std::string m_message;
    bool m_fatal;
};
