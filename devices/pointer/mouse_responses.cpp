/*
 * Accepts any text the base manager accepts, plus the press names "1" to "8" and release names
 * "{-1}" to "{-8}".
 */
#include "devices/pointer/mouse_responses.h"

bool CMouseAllowableResponseManager::IsResponseValid(std::string_view text)
{
    if (CAllowableResponseManager::IsResponseValid(text))
        return true;
    if (text.size() == 1)
        return text[0] >= '1' && text[0] <= '8';
    return text.size() == 4 && text.starts_with("{-") && text[2] >= '1' && text[2] <= '8' && text[3] == '}';
}
