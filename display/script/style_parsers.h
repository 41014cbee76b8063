// The texts of slide-button style values read as numbers: "!inherit!" in
// any case is the inherit value, anything else a colour, a logical or a
// whole number. Also the palette-index colour of a text.
#pragma once

#include <cstdint>
#include <string_view>

class CSlideButtonStyle;
class CSlideButtonTheme;

namespace visualkit
{
// The Normal style of a control's theme for a script property (held by
// the theme, no reference added), its effective values current: 11132
// without the theme, 11133 without the style.
CSlideButtonStyle* ScriptNormalStyle(CSlideButtonTheme* theme);

inline constexpr int32_t kStyleInherit = INT32_MIN; // 0x80000000
inline constexpr const char* kStyleInheritText = "!inherit!";

// A null text gives 0.
int32_t ParseStyleColor(const char* text);
int32_t ParseStyleLogical(const char* text);
int32_t ParseStyleLong(const char* text);

// 0x01000000 + n for a text whose leading blanks and digits read as n from
// 0 to 255; 0 for any other text or a text with neither blanks nor digits.
int32_t PaletteIndexColor(std::string_view text);
} // namespace visualkit
