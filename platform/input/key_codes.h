// Key codes of the window systems mapped to the scan-code set that the
// key tables name keys by (the PC keyboard's set 1, extended keys with bit
// 0x80): from Linux input key codes and from SDL's scan codes (USB usages).
#pragma once

#include <cstdint>

namespace tessaly::input
{

// 0 for a key that has no scan code in the set.
uint8_t ScanCodeFromLinuxKey(uint32_t key);
uint8_t ScanCodeFromSdlScancode(uint32_t scancode);

} // namespace tessaly::input
