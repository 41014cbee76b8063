/*
 * Accepts, beyond the base set, a key 1 to 9 or A (either case), its release {-k}, and the voice
 * key only as {^} or {-^}.
 */
#include "devices/clickpad/clickpad_responses.h"

namespace
{

bool IsKey(char c)
{
    return (c >= '1' && c <= '9') || c == 'A' || c == 'a';
}

} // namespace

bool CClickpadAllowableResponseManager::IsResponseValid(std::string_view text)
{
    if (CAllowableResponseManager::IsResponseValid(text))
        return true;
    if (text.size() == 1)
        return IsKey(text[0]);
    if (text.size() == 4 && text.starts_with("{-") && text[3] == '}')
        return IsKey(text[2]) || text[2] == '^';
    return text == "{^}";
}
