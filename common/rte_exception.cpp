// The run time's error type.
#include "common/rte_exception.h"

#include <utility>

CRteException::CRteException() : m_number(-9999), m_message("Unknown Error."), m_fatal(false) {}

// The message is moved in, so a temporary string passed by the caller is not copied.
CRteException::CRteException(int32_t number, std::string message, bool fatal)
    : m_number(number), m_message(std::move(message)), m_fatal(fatal)
{
}
