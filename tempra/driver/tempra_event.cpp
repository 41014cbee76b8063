/*
 * Turns 10-byte event records into TEMPRA_EVENT values and answers per-button questions from their
 * 16-bit state and change words, where button n is bit n-1.
 */
#include "tempra/driver/tempra_event.h"

uint64_t TempraRecordTime(const uint8_t* r)
{
    // Byte 1 supplies the top 8 bits of the 40-bit time and bytes 2 to 5 the rest, most
    // significant first.
    return (static_cast<uint64_t>(r[1]) << 32) | (static_cast<uint64_t>(r[2]) << 24) |
           (static_cast<uint64_t>(r[3]) << 16) | (static_cast<uint64_t>(r[4]) << 8) | r[5];
}

TEMPRA_EVENT TempraDecodeEvent(const uint8_t* r, uint64_t hostTime)
{
    TEMPRA_EVENT e;
    e.deviceTime = TempraRecordTime(r);
    e.hostTime = hostTime;
    e.type = r[0];
    if (r[0] == TEMPRA_EVENT_BUTTONS)
    {
        // Both words are big-endian: bytes 0x01 then 0x02 give 0x0102.
        e.buttonStates = static_cast<uint16_t>((r[6] << 8) | r[7]);
        e.buttonDeltas = static_cast<uint16_t>((r[8] << 8) | r[9]);
    }
    else if (r[0] == TEMPRA_EVENT_STATUS)
    {
        e.statusCode = r[6];
    }
    return e;
}

void TempraClearEvent(TEMPRA_EVENT& e)
{
    // Type, status code and event number keep their old values.
    e.deviceTime = 0;
    e.hostTime = 0;
    e.buttonStates = 0;
    e.buttonDeltas = 0;
}

namespace
{
bool Bit(uint16_t word, int n)
{
    return n >= 1 && n <= 16 && (word & (1u << (n - 1)));
}
bool Valid(int n)
{
    return n >= 1 && n <= 16;
}
} // namespace

bool TempraEventIsPressed(const TEMPRA_EVENT& e, int n)
{
    return Bit(e.buttonStates, n);
}
bool TempraEventIsPressing(const TEMPRA_EVENT& e, int n)
{
    return Bit(e.buttonDeltas, n) && Bit(e.buttonStates, n);
}
bool TempraEventIsReleased(const TEMPRA_EVENT& e, int n)
{
    // Released means not held, so this is true for every valid button that is up, whether or not
    // it changed.
    return Valid(n) && !Bit(e.buttonStates, n);
}
bool TempraEventIsReleasing(const TEMPRA_EVENT& e, int n)
{
    return Bit(e.buttonDeltas, n) && !Bit(e.buttonStates, n);
}
bool TempraEventIsChanging(const TEMPRA_EVENT& e, int n)
{
    return Bit(e.buttonDeltas, n);
}
