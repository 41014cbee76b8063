// Debouncing of the lines of a port read by polling, one bit per line: a
// line's new level is accepted once it has held for the debounce time since
// its last change, and each accepted change is handed on as a press (the
// bit became 1) or a release, stamped with the time the line changed.
#pragma once

#include <array>
#include <cstdint>

namespace devices
{

class BitDebouncer
{
public:
    // The accepted state and the last value both become this value.
    void Reset(uint32_t state)
    {
        m_accepted = state;
        m_last = state;
    }

    // One poll's masked value. The clock is read (now()) once, and only when
    // some line differs from its accepted level; emit(bit, press, changeTime)
    // runs for each accepted change of the bits below bitCount, lowest bit
    // first.
    template <class Now, class Emit>
    void Update(uint32_t masked, int bitCount, uint32_t debounce, Now now, Emit emit)
    {
        const uint32_t changed = masked ^ m_last;
        const uint32_t pending = masked ^ m_accepted;
        if (pending != 0)
        {
            const uint32_t time = now();
            for (int bit = 0; bit < bitCount && bit < 32; ++bit)
            {
                const uint32_t mask = 1u << bit;
                if ((pending & mask) == 0)
                    continue;
                if (changed & mask)
                    m_times[bit] = time;
                if (time - m_times[bit] >= debounce)
                {
                    m_accepted ^= mask;
                    emit(bit, (masked & mask) != 0, m_times[bit]);
                }
            }
        }
        m_last = masked;
    }

    uint32_t Accepted() const { return m_accepted; }
    uint32_t LastMasked() const { return m_last; }

private:
    uint32_t m_accepted = 0;
    uint32_t m_last = 0;
    std::array<uint32_t, 32> m_times{};
};

} // namespace devices
