/*
 * Decodes the Clickpad box's state bytes into key events. Each byte is XORed with the last byte
 * kept for its unit, and each changed bit whose key is out of debounce becomes a press or release
 * carrying its lag. The standard layout keeps one state and eight keys; the two-unit layouts pick
 * a unit by bit 7 and share bit 5, the voice key.
 */
#include "devices/clickpad/clickpad_protocol.h"

namespace clickpad
{

int32_t ClampTripLevel(int32_t level)
{
    // For example, -5 gives 0 and 40 gives 31.
    return level < 0 ? 0 : (level > 31 ? 31 : level);
}

ClickpadDecoder::ClickpadDecoder()
{
    static constexpr char16_t kStandardKeys[] = u"12345678";
    for (size_t i = 0; i < m_standard.size(); ++i)
        m_standard[i] = KeyEntry{5, 0, kStandardKeys[i], static_cast<uint8_t>(1u << i)};
    // Per unit: five keys, the shared voice key without debounce, two
    // unused bits that are never examined.
    static constexpr char16_t kUnitKeys[2][5] = {{u'1', u'2', u'3', u'4', u'5'},
                                                 {u'6', u'7', u'8', u'9', u'A'}};
    for (size_t unit = 0; unit < 2; ++unit)
    {
        KeyEntry* e = &m_twoUnit[unit * 8];
        for (size_t i = 0; i < 5; ++i)
            e[i] = KeyEntry{5, 0, kUnitKeys[unit][i], static_cast<uint8_t>(1u << i)};
        e[5] = KeyEntry{0, 0, kVoiceKey, 0x20};
        e[6] = KeyEntry{5, 0, u'0', 0x40};
        e[7] = KeyEntry{5, 0, u'0', 0x80};
    }
}

void ClickpadDecoder::Decode(const uint8_t* bytes, size_t count, std::vector<ClickpadEvent>& events)
{
    const bool standard = m_nConfiguration == ConfigStandard;
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t byte = bytes[i];
        // The last byte of the read has lag 0, so three bytes get lags 2, 1 and 0.
        const auto lag = static_cast<uint32_t>(count - i - 1);
        if (standard)
        {
            for (KeyEntry& e : m_standard)
                if (e.counter > 0)
                    --e.counter;
            Compare(byte, m_stateFirst, m_standard.data(), 8, lag, events);
            continue;
        }
        for (KeyEntry& e : m_twoUnit)
            if (e.counter > 0)
                --e.counter;
        // The voice key is shared: its bit is copied into the other unit's
        // state, so that only the first byte showing a change reports it.
        if (byte & 0x80)
        {
            // Example: bytes 0x20 then 0x81. The first byte reports the voice press from the first
            // unit. The second reports '6' pressed and the voice key released from the second
            // unit.
            m_stateFirst = static_cast<uint8_t>((m_stateFirst & ~0x20) | (byte & 0x20));
            Compare(byte, m_stateSecond, &m_twoUnit[8], 6, lag, events);
        }
        else
        {
            m_stateSecond = static_cast<uint8_t>((m_stateSecond & ~0x20) | (byte & 0x20));
            Compare(byte, m_stateFirst, &m_twoUnit[0], 6, lag, events);
        }
    }
}

void ClickpadDecoder::Compare(uint8_t byte, uint8_t& state, KeyEntry* first, size_t entries, uint32_t lag,
                              std::vector<ClickpadEvent>& events)
{
    if (byte == state)
        return;
    const uint8_t changed = byte ^ state;
    // The state takes the whole byte even for bits still in debounce, so a key change made inside
    // that window never yields an event later.
    state = byte;
    for (size_t i = 0; i < entries; ++i)
    {
        KeyEntry& e = first[i];
        if ((changed & e.mask) == 0 || e.counter != 0)
            continue;
        events.push_back(ClickpadEvent{e.key, (byte & e.mask) ? 1u : 0u, lag});
        e.counter = e.reload;
    }
}

} // namespace clickpad
