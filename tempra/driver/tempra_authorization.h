// The fixed block the driver sends to the device at open and expects back.
#pragma once

#include <cstdint>

constexpr uint32_t kTempraAuthorizationSize = 320;
// The block's text; the rest of the 320 bytes is zero.
constexpr char kTempraAuthorizationText[] = "Tessaly Tempra host authorization v1";

// The 320-byte block.
const uint8_t* TempraAuthorizationBlock();
