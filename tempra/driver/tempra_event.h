// Device events: the 10-byte records of the event endpoint, their decoded
// form, and the button queries the device objects use.
#pragma once

#include <cstdint>

constexpr uint32_t kTempraRawEventSize = 10;
constexpr uint32_t kTempraEventReadSize = 510; // 51 records

enum TempraEventType : uint8_t
{
    TEMPRA_EVENT_BUTTONS = 0,
    TEMPRA_EVENT_STATUS = 1,
    TEMPRA_EVENT_COUNT = 2,
    TEMPRA_EVENT_OVERFLOW = 5,
    TEMPRA_EVENT_SYNC_RECEIVE = 22,
    TEMPRA_EVENT_SYNC_TRANSMIT = 23,
};

// Status codes the driver's own threads queue.
enum TempraStatusCode : uint8_t
{
    TEMPRA_STATUS_COUNT_MISMATCH = 3,
    TEMPRA_STATUS_AUDIO_FILE = 4,
    TEMPRA_STATUS_INPUT_OVERFLOW = 5,
    TEMPRA_STATUS_ANALOG_GAP = 6,
    TEMPRA_STATUS_READER_STOPPED = 7,
};

struct TEMPRA_EVENT
{
    uint64_t deviceTime = 0;
    uint64_t hostTime = 0;
    uint16_t buttonStates = 0;
    uint16_t buttonDeltas = 0;
    uint8_t type = 0;
    uint8_t statusCode = 0;
    uint32_t eventNumber = 0;
};

// The 40-bit device time of a record (byte 1 high bits, bytes 2-5 big-endian).
uint64_t TempraRecordTime(const uint8_t* record);
TEMPRA_EVENT TempraDecodeEvent(const uint8_t* record, uint64_t hostTime);
void TempraClearEvent(TEMPRA_EVENT& event);

// Button n from 1 to 16; false for any other n.
bool TempraEventIsPressed(const TEMPRA_EVENT& e, int n);
bool TempraEventIsPressing(const TEMPRA_EVENT& e, int n);
bool TempraEventIsReleased(const TEMPRA_EVENT& e, int n);
bool TempraEventIsReleasing(const TEMPRA_EVENT& e, int n);
bool TempraEventIsChanging(const TEMPRA_EVENT& e, int n);
