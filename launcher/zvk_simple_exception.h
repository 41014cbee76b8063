// The launcher's error: a string-table code and its formatted text, thrown by
// value and caught by reference.
#pragma once

#include <cstdint>
#include <string>

namespace trialplayer
{

class CZvkSimpleException
{
public:
    CZvkSimpleException(int32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}

    int32_t GetCode() const { return m_code; }
    const std::string& GetMessage() const { return m_message; }

private:
    int32_t m_code;
    std::string m_message;
};

} // namespace trialplayer
