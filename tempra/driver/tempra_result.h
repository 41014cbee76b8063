// The driver's result codes: every operation returns 0 or a positive value on
// success and one of these negative codes on failure. A script sees code c as
// error 19500 + |c| with the text below.
#pragma once

#include <cstdint>
#include <string_view>

enum TempraResult : int32_t
{
    TEMPRA_OK = 0,
    TEMPRA_ERROR_NOT_ATTACHED = -1,
    TEMPRA_ERROR_UNKNOWN = -2,
    TEMPRA_ERROR_ALLOC_FAIL = -3,
    TEMPRA_ERROR_NOT_CONNECTED = -4,
    TEMPRA_ERROR_TRANSFER_FAILED = -5,
    TEMPRA_ERROR_MULTIPLE_DEVICES = -6,
    TEMPRA_ERROR_INIT_FAILED = -7,
    TEMPRA_ERROR_ALREADY_OPENED = -8,
    TEMPRA_ERROR_TIMEOUT = -9,
    TEMPRA_ERROR_CREATE_FILE_FAILED = -10,
    TEMPRA_ERROR_LIBRARY_MISSING = -11,
    TEMPRA_ERROR_DEVICE_REMOVED = -12,
    TEMPRA_ERROR_ABORT_FAILED = -13,
    TEMPRA_ERROR_SERIAL_NOT_FOUND = -14,
    TEMPRA_ERROR_NO_CLOCK = -32,
    TEMPRA_ERROR_INVALID_PARAMETER = -33,
    TEMPRA_ERROR_THREAD_FAILED = -34,
    TEMPRA_ERROR_LOW_RSQ = -35,
    TEMPRA_ERROR_INITIALIZING = -36,
    TEMPRA_ERROR_NO_CONTEXT = -37,
    TEMPRA_ERROR_AUTHORIZATION_FAILED = -38,
    TEMPRA_ERROR_SAMPLE_RATE_EXCEEDED = -39,
    TEMPRA_ERROR_ALREADY_ACTIVE = -40,
    TEMPRA_ERROR_NOT_IMPLEMENTED = -41,
    TEMPRA_ERROR_NOT_SUPPORTED = -42,
    TEMPRA_ERROR_AGGREGATE_NOT_SUPPORTED = -43,
};

// The script error number of a negative code (19500 + |code|).
inline int32_t TempraErrorNumber(int32_t code)
{
    return 19500 + (code < 0 ? -code : code);
}

// The string-table text of a code, as it stands (four end with a tab); empty
// for a code without text (-15 to -31, anything outside -1 to -43).
std::string_view TempraResultText(int32_t code);
