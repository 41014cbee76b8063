// A named colour as a script object (RteColor): its text and its value in
// the 0x00BBGGRR order that the display modules use.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/rte_object.h"

class TESSALY_EXPORT CRteColor : public CRteObject
{
public:
    CRteColor() = default;

    std::string GetText() const { return m_strText; }
    uint32_t GetColor() const { return m_nColor; }
    int32_t GetRed() const { return static_cast<int32_t>(m_nColor & 0xFF); }
    int32_t GetGreen() const { return static_cast<int32_t>((m_nColor >> 8) & 0xFF); }
    int32_t GetBlue() const { return static_cast<int32_t>((m_nColor >> 16) & 0xFF); }

protected:
    friend class CColorManager;
    ~CRteColor() override = default;
    void SetText(std::string_view text) { m_strText = text; }
    void SetColor(uint32_t color) { m_nColor = color; }

private:
    std::string m_strText = "Unknown";
    uint32_t m_nColor = 0;
};
