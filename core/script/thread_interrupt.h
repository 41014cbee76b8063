// CThreadInterrupt: thrown out of a binding when a nested script thread
// ended with an error, carrying that error's number and text to the calling
// script.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

class TESSALY_EXPORT CThreadInterrupt
{
public:
    explicit CThreadInterrupt(int32_t number, std::string text = {}) : m_nNumber(number), m_text(std::move(text)) {}
    int32_t GetNumber() const { return m_nNumber; }
    const std::string& GetText() const { return m_text; }

private:
    int32_t m_nNumber;
    std::string m_text;
};
