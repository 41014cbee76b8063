// A growable text buffer that grows by a fixed step beyond each need; the
// element of allowable-response collections and the working text of the
// value token parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CStringBuffer
{
public:
    explicit CStringBuffer(int32_t growthStep = 0) : m_growthStep(growthStep) {}
    // Takes the other buffer's growth step and appends its text.
    CStringBuffer(const CStringBuffer& other);
    CStringBuffer& operator=(const CStringBuffer& other) = delete;

    // A null text appends nothing.
    void Append(const char* text);
    void Append(std::string_view text);
    void AppendChar(char c);
    // Empties the buffer, then appends.
    void SetChar(char c);
    void SetText(const char* text);
    // Clears the text; the storage stays.
    void Empty() { m_text.clear(); }
    // Grows the storage when the text plus count would not fit: to the
    // growth step at first, later to length + count + growth step.
    void Reserve(uint32_t count);

    const char* GetText() const { return m_text.c_str(); }
    std::string_view GetView() const { return m_text; }
    uint32_t GetLength() const { return static_cast<uint32_t>(m_text.size()); }
    uint32_t GetCapacity() const { return m_capacity; }
    int32_t GetGrowthStep() const { return m_growthStep; }

private:
    int32_t m_growthStep;
    uint32_t m_capacity = 0;
    std::string m_text;
};
