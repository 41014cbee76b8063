/*
 * Converts style texts from scripts into the integers slide button styles store, and fetches a
 * theme's normal style for scripts. The Parse functions answer 0 for null text and kStyleInherit
 * for a case-insensitive inherit keyword. PaletteIndexColor encodes a decimal index up to 255 as
 * 0x01000000 plus the index.
 */
#include "display/script/style_parsers.h"

#include <string>

#include "common/integer.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "display/controls/slide_button_theme.h"
#include "display/engine/display_strings.h"

namespace visualkit
{
CSlideButtonStyle* ScriptNormalStyle(CSlideButtonTheme* theme)
{
    if (!theme)
        ThrowDisplayError(11132);
    CSlideButtonStyle* normal = theme->Style(CSlideButtonTheme::Normal);
    if (!normal)
        ThrowDisplayError(11133);
    // The effective values read back include what was just written.
    theme->Update(false, false);
    return normal;
}

namespace
{
bool IsInherit(std::string_view text)
{
    constexpr std::string_view inherit = kStyleInheritText;
    if (text.size() != inherit.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Only ASCII A to Z are folded, so an uppercase letter in kStyleInheritText would never
        // match.
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != inherit[i])
            return false;
    }
    return true;
}
} // namespace

int32_t ParseStyleColor(const char* text)
{
    if (!text)
        return 0;
    if (IsInherit(text))
        return kStyleInherit;
    return static_cast<int32_t>(qzxGetColor(text));
}

int32_t ParseStyleLogical(const char* text)
{
    if (!text)
        return 0;
    if (IsInherit(text))
        return kStyleInherit;
    return qzxGetLogical(text) ? 1 : 0;
}

int32_t ParseStyleLong(const char* text)
{
    if (!text)
        return 0;
    if (IsInherit(text))
        return kStyleInherit;
    return CInteger32(text, 0).m_nValue;
}

int32_t PaletteIndexColor(std::string_view text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return 0;
    const size_t last = text.find_last_not_of(' ');
    const std::string_view trimmed = text.substr(first, last - first + 1);
    // A text with no digit and no inner space, such as "red", answers 0 rather than an encoded
    // index.
    if (trimmed.find_first_of(" 0123456789") == std::string_view::npos)
        return 0;
    // The leading digits read as a decimal number (none reads as 0): a
    // text whose digits follow other characters is palette index 0.
    int64_t n = 0;
    for (char c : trimmed)
    {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + (c - '0');
        // Checking after each digit keeps n at most 2559; "300" fails at its third digit and
        // answers 0, while "12" gives 0x0100000C.
        if (n > 255)
            return 0;
    }
    return 0x01000000 + static_cast<int32_t>(n);
}
} // namespace visualkit
