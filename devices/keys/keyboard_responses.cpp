/*
 * Implements the keyboard's response classes: the printable-key test on a response's scan code and
 * modifier bits, the allowable set's keyboard categories, and the mask's options and response
 * text. The set learns categories through UpdateCategoryResponse. It then judges a name by its
 * first character (or its third for a release), and a recorded response by its press bit, text and
 * scan code; anything no category covers falls to the base class. The mask reads ResponseMode and
 * ProcessBackspace as custom options, filters presses in UpdateResponse, and rebuilds the whole
 * text with BuildResponseText on a processed backspace.
 */
#include "devices/keys/keyboard_responses.h"

#include <vector>

#include "core/runtime/context_values.h"
#include "devices/keys/keyboard_input_device.h"
#include "devices/keys/keyboard_key_table.h"

namespace
{

// This is the scan code of the Backspace key, compared against a response's data.
constexpr uint32_t kBackspace = 0x0E;

bool IsLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAlphaCode(char c)
{
    // Bytes 65 to 122 run from 'A' to 'z', so the six characters between 'Z' and 'a' also count. A
    // braced name starts with '{' (123) and never does.
    return static_cast<unsigned char>(c) >= 65 && static_cast<unsigned char>(c) <= 122;
}

// Case folding covers ASCII only; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

bool CKeyboardResponseData::IsPrintable() const
{
    // Bit 0 of the state is the press flag, so a release is never printable.
    if ((GetState() & 1) == 0)
        return false;
    const uint32_t code = GetData();
    if (keyskit::IsTypedCharacter(code))
        return true;
    // These ranges cover the digit row with - and =, the three letter rows with their punctuation,
    // backslash, space, and the keypad *, -, + and /. Backspace (0x0E), Tab (0x0F) and Enter
    // (0x1C) fall between the ranges and are left out.
    if ((code >= 0x02 && code <= 0x0D) || (code >= 0x10 && code <= 0x1B) || (code >= 0x1E && code <= 0x29) ||
        (code >= 0x2B && code <= 0x35) || code == 0x37 || code == 0x39 || code == 0x4A || code == 0x4E ||
        code == 0xB5)
        return true;
    // The keypad digit and point keys (0x47 to 0x53, less 0x4A and 0x4E) count only when Num Lock
    // was on in the event's modifiers; Shift is not considered.
    const bool keypadDigit =
        (code >= 0x47 && code <= 0x49) || (code >= 0x4B && code <= 0x4D) || (code >= 0x4F && code <= 0x53);
    return keypadDigit && (GetExtra1() & keyskit::kModNumLock) != 0;
}

void CKeyboardAllowableResponseManager::SetDevice(CRteObject* device)
{
    m_pDevice = device;
}

bool CKeyboardAllowableResponseManager::UpdateCategoryResponse(std::string_view text, bool apply)
{
    bool* flag = nullptr;
    // A recognised category returns true whether or not apply is set. apply only sets the flag,
    // and nothing in this class clears one.
    if (text == "{ALPHA}")
        flag = &m_bAlpha;
    else if (text == "{NUMBER}")
        flag = &m_bNumber;
    else if (text == "{BACKSPACE}")
        flag = &m_bBackspace;
    else if (text == "{-ALPHA}")
        flag = &m_bReleaseAlpha;
    else if (text == "{-NUMBER}")
        flag = &m_bReleaseNumber;
    else if (text == "{CHARACTER}")
        flag = &m_bCharacter;
    if (flag)
    {
        if (apply)
            *flag = true;
        return true;
    }
    return CAllowableResponseManager::UpdateCategoryResponse(text, apply);
}

bool CKeyboardAllowableResponseManager::IsResponseValid(std::string_view text)
{
    // Text the base class accepts is valid. Otherwise any name the device can turn into a record
    // is valid, and the test record is released at once.
    if (CAllowableResponseManager::IsResponseValid(text))
        return true;
    if (!m_pDevice)
        return false;
    CRawInputData* record = m_pDevice->ConvertResponseToRawInputData(text);
    if (!record)
        return false;
    CReferencedObject::DropReference(record);
    return true;
}

bool CKeyboardAllowableResponseManager::IsResponseAllowable(std::string_view text)
{
    // A press name is judged by its first character: "a" or "Q" pass {ALPHA}, "7" passes {NUMBER},
    // and braced names such as "{!}" pass neither.
    if (!text.empty() && !IsResponseRelease(text))
    {
        if (GetAllowsAny() || (m_bAlpha && IsAlphaCode(text[0])) || (m_bNumber && IsDigit(text[0])) ||
            (m_bBackspace && text == "{BACKSPACE}") ||
            (m_bCharacter && keyskit::TypedCharacterOfName(text) != 0))
            return true;
    }
    else if (IsResponseRelease(text))
    {
        // Release names begin with "{-", so text[2] is the released key's first character, such as
        // 'a' in "{-a}".
        if (GetAllowsAnyReleases() || (m_bReleaseAlpha && IsAlphaCode(text[2])) ||
            (m_bReleaseNumber && IsDigit(text[2])))
            return true;
    }
    return CAllowableResponseManager::IsResponseAllowable(text);
}

bool CKeyboardAllowableResponseManager::IsResponseAllowable(CResponseData* response)
{
    if (!response)
        return false;
    const uint32_t code = response->GetData();
    const std::string text = response->GetResponse();
    // Unlike the text form, Backspace is matched by scan code and typed characters by their data.
    // A release's text length is checked before text[2] is read.
    if (response->GetState() & 1)
    {
        if (GetAllowsAny() || (m_bAlpha && !text.empty() && IsAlphaCode(text[0])) ||
            ((GetAllowsAny() || m_bNumber) && !text.empty() && IsDigit(text[0])) ||
            ((GetAllowsAny() || m_bBackspace) && code == kBackspace) ||
            (m_bCharacter && keyskit::IsTypedCharacter(code)))
            return true;
    }
    else
    {
        if (GetAllowsAnyReleases() || (m_bReleaseAlpha && text.size() > 2 && IsAlphaCode(text[2])) ||
            ((GetAllowsAnyReleases() || m_bReleaseNumber) && text.size() > 2 && IsDigit(text[2])))
            return true;
    }
    return CAllowableResponseManager::IsResponseAllowable(response);
}

CAllowableResponseManager* CKeyboardInputMask::AllocateNewAllowableResponseManager()
{
    // The set keeps the mask's device, so IsResponseValid can turn response names into records
    // through it.
    auto* set = new CKeyboardAllowableResponseManager();
    CRtePtr<CInputDevice> device;
    device.Attach(GetInputDevice());
    set->SetDevice(device.Get());
    return set;
}

void CKeyboardInputMask::OnCustomOption(const char* name, const char* value)
{
    // Option names and values compare without ASCII case. Any ResponseMode value other than
    // "AlphaNumeric" sets the mode back to 0.
    if (name && value && EqualsNoCase(name, "ResponseMode"))
    {
        m_nResponseMode = EqualsNoCase(value, "AlphaNumeric") ? 1 : 0;
        return;
    }
    if (name && value && EqualsNoCase(name, "ProcessBackspace"))
    {
        m_bProcessBackspace = qzxGetLogical(value);
        return;
    }
    // A null name or value, or any other option, goes to the base mask.
    CInputMask::OnCustomOption(name, value);
}

void CKeyboardInputMask::Reset()
{
    // The base reset runs first, then both keyboard options return to their defaults.
    CInputMask::Reset();
    m_nResponseMode = 0;
    m_bProcessBackspace = false;
}

void CKeyboardInputMask::UpdateResponse(CResponseData* response)
{
    if (response && (response->GetState() & 1))
    {
        auto* set = dynamic_cast<CKeyboardAllowableResponseManager*>(GetAllowableResponseManager());
        // A Backspace press counts only when the set allows it and processing is on. The mask's
        // text is then rebuilt from the whole collection and the base update is skipped.
        if (set && (set->GetAllowsAny() || set->m_bBackspace) && m_bProcessBackspace &&
            response->GetData() == kBackspace)
        {
            SetResponseText(BuildResponseText());
            return;
        }
        const std::string text = response->GetResponse();
        // In alphanumeric mode, a press whose text does not start with a letter or digit is
        // dropped. Releases always reach the base update.
        if (m_nResponseMode == 1 && (text.empty() || !IsLetterOrDigit(text[0])))
            return;
    }
    CInputMask::UpdateResponse(response);
}

std::string CKeyboardInputMask::BuildResponseText() const
{
    CRtePtr<CResponseDataCollection> responses;
    responses.Attach(GetResponseDataCollection());
    if (!responses)
        return {};
    const uint32_t count = responses->GetCount();
    // All items are fetched first (InternalGetItem is 1-based) so a backspace can revisit earlier
    // ones; kept marks which items survive.
    std::vector<CRtePtr<CKeyboardResponseData>> items(count);
    std::vector<bool> kept(count, false);
    for (uint32_t i = 0; i < count; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(responses->InternalGetItem(i + 1));
        items[i] = item.Get();
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        CKeyboardResponseData* r = items[i].Get();
        if (!r)
            continue;
        if ((r->GetState() & 1) == 0)
        {
            // Releases stay kept, and their text appears in the result.
            kept[i] = true;
            continue;
        }
        const uint32_t code = r->GetData();
        if (m_bProcessBackspace && code == kBackspace)
        {
            // Walks back to the nearest still-kept printable press or Enter press and unmarks it.
            // Each backspace erases one character, so two erase two; releases and items already
            // dropped are skipped.
            for (uint32_t j = i; j-- > 0;)
            {
                CKeyboardResponseData* earlier = items[j].Get();
                if (!kept[j] || !earlier)
                    continue;
                const bool isPress = (earlier->GetState() & 1) != 0;
                const uint32_t c = earlier->GetData();
                if (earlier->IsPrintable() || (isPress && (c == 0x1C || c == 0x9C)))
                {
                    kept[j] = false;
                    break;
                }
            }
        }
        const std::string text = r->GetResponse();
        // For example, with processing on in mode 0, presses "a", "b" and Backspace keep "a",
        // unmark "b" and drop the backspace itself, giving "a".
        if (m_nResponseMode == 1)
            kept[i] = !text.empty() && IsLetterOrDigit(text[0]);
        else if (m_bProcessBackspace)
            kept[i] = code != kBackspace;
        else
            kept[i] = true;
    }
    std::string result;
    for (uint32_t i = 0; i < count; ++i)
        if (kept[i] && items[i])
            result += items[i]->GetResponse();
    return result;
}
