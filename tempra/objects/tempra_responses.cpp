/*
 * Maps the box's button characters to and from response texts, adapts the framework's response
 * data to the box's raw response, widens the allowable-response check to the button texts, and
 * makes the response history note reads that follow a digital output write too closely. The
 * response-data getters all go through HeldResponse and fall back to 0 or false when the item
 * carries no box response. The history checks the timing after every single-item read and before
 * every emptying.
 */
#include "tempra/objects/tempra_responses.h"

#include "tempra/objects/tempra_input_device.h"

#include "core/runtime/runtime_state.h"

#include "core/runtime/clock.h"

namespace temprakit
{

bool IsButtonCharacter(uint32_t c)
{
    // Sixteen characters in all: nine digits and seven letters.
    return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'G');
}

std::string ResponseTextOf(uint32_t data, uint32_t state)
{
    if (!IsButtonCharacter(data))
        return {};
    const char c = static_cast<char>(data);
    // Any nonzero state counts as a press; data '3' with state 0 gives "{-3}", with state 1 gives
    // "3".
    if (state != 0)
        return std::string(1, c);
    return std::string("{-") + c + "}";
}

bool ParseResponseText(std::string_view text, char& character, bool& press)
{
    if (text.size() == 1)
    {
        character = text[0];
        press = true;
    }
    else if (text.size() == 4 && text.starts_with("{-"))
    {
        // The closing brace is not checked, as the box's texts never lack it.
        character = text[2];
        press = false;
    }
    else
    {
        return false;
    }
    // The unsigned cast keeps a character above 0x7F from widening to a negative value; such a
    // character is refused either way.
    return IsButtonCharacter(static_cast<unsigned char>(character));
}

} // namespace temprakit

using namespace temprakit;

CRef<CTempraResponseRaw> CTempraResponseData::HeldResponse() const
{
    CReferencedObject* object = GetReferencedObject();
    CRef<CTempraResponseRaw> held;
    // The cast result is stored in held before the fetched object is dropped, so a matching object
    // keeps a reference across the drop; a non-matching object is dropped and null is returned.
    held = dynamic_cast<CTempraResponseRaw*>(object);
    CReferencedObject::DropReference(object);
    return held;
}

int32_t CTempraResponseData::GetDataRaw() const
{
    const uint32_t c = GetData();
    // Digits map to 1-9, and letters lose 55: 'A' (65) gives 10 and 'G' (71) gives 16.
    return static_cast<int32_t>(c <= '9' ? c - '0' : c - 55);
}

int32_t CTempraResponseData::GetRTTimeMicro() const
{
    // Clearing the top bit keeps the value non-negative as an int32_t.
    return static_cast<int32_t>(GetExtra2() & 0x7FFFFFFFu);
}

int32_t CTempraResponseData::GetButtonStates() const
{
    CRef<CTempraResponseRaw> held = HeldResponse();
    return held ? held->GetButtonStates() : 0;
}

int32_t CTempraResponseData::GetButtonDeltas() const
{
    CRef<CTempraResponseRaw> held = HeldResponse();
    return held ? held->GetButtonDeltas() : 0;
}

bool CTempraResponseData::IsButton(int32_t button, int32_t request) const
{
    CRef<CTempraResponseRaw> held = HeldResponse();
    return held && held->IsButton(button, request);
}

bool CTempraAllowableResponseManager::IsResponseValid(std::string_view text)
{
    // The framework's own texts are accepted first; only what it refuses is tried as a button
    // text.
    if (CAllowableResponseManager::IsResponseValid(text))
        return true;
    char c = 0;
    bool press = false;
    return ParseResponseText(text, c, press);
}

namespace temprakit
{

// With now at 10,000 and the write at 9,000 the difference is 1,000, a successive read; a write
// stamped at 12,000 wraps to a huge difference and does not count.
bool IsSuccessiveOperation(uint64_t nowUs, uint64_t lastWriteUs)
{
    // Unsigned, as the clock's own difference: a write stamped after the
    // read (a clock that was reset) counts as long ago.
    return nowUs - lastWriteUs < 2000;
}

} // namespace temprakit

CTempraInputHistoryManager::CTempraInputHistoryManager(CTempraInputDevice* device) : m_pOwner(device)
{
    SetMaxCount(4096);
}

CTempraInputHistoryManager::~CTempraInputHistoryManager() = default;

void CTempraInputHistoryManager::Shutdown()
{
    // Cleared before the base shuts down, so any later check returns at once.
    m_pOwner = nullptr;
    devices::TypedHistoryManager<CTempraResponseData>::Shutdown();
}

void CTempraInputHistoryManager::CheckSuccessiveOperation()
{
    CClock* clock = qzxGetRealtimeClock();
    if (m_pOwner == nullptr || clock == nullptr)
        return;
    const CTempraDigitalOut* lines = m_pOwner->DigitalOut();
    if (lines == nullptr)
        return;
    const uint64_t now = clock->GetTimeMicrosec();
    if (temprakit::IsSuccessiveOperation(now, lines->GetLastWriteTime()))
        m_pOwner->AddSuccessiveOperation(static_cast<uint32_t>(now / 1000));
}

CRteObject* CTempraInputHistoryManager::GetItem(uint32_t index)
{
    CRteObject* item = devices::TypedHistoryManager<CTempraResponseData>::GetItem(index);
    // The item is fetched first and the timing checked afterwards, while RemoveAll checks before
    // it empties the history.
    CheckSuccessiveOperation();
    return item;
}

void CTempraInputHistoryManager::RemoveAll()
{
    CheckSuccessiveOperation();
    devices::TypedHistoryManager<CTempraResponseData>::RemoveAll();
}
