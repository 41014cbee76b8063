// Result codes of the surface model: 32-bit results in the same numbering the
// display engine has always tested against (0 is success, failures negative).
#pragma once

#include <cstdint>
#include <string_view>

namespace tessaly::display
{

using HResult = int32_t;

constexpr HResult MakeDisplayError(uint32_t code)
{
    return static_cast<HResult>(0x88760000u | code);
}

constexpr HResult kOk = 0;
constexpr HResult kErrGeneric = static_cast<HResult>(0x80004005u);
constexpr HResult kErrUnsupported = static_cast<HResult>(0x80004001u);
constexpr HResult kErrOutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult kErrInvalidParams = static_cast<HResult>(0x80070057u);
constexpr HResult kErrInvalidPixelFormat = MakeDisplayError(145);
constexpr HResult kErrInvalidRect = MakeDisplayError(150);
constexpr HResult kErrNoClipList = MakeDisplayError(205);
constexpr HResult kErrNoColorKey = MakeDisplayError(215);
constexpr HResult kErrOutOfVideoMemory = MakeDisplayError(380);
constexpr HResult kErrSurfaceBusy = MakeDisplayError(430);
constexpr HResult kErrSurfaceLost = MakeDisplayError(450);
constexpr HResult kErrVerticalBlankInProgress = MakeDisplayError(537);
constexpr HResult kErrWasStillDrawing = MakeDisplayError(540);
constexpr HResult kErrNoPaletteAttached = MakeDisplayError(572);
constexpr HResult kErrBltFastCantClip = MakeDisplayError(574);
constexpr HResult kErrNotFlippable = MakeDisplayError(582);
constexpr HResult kErrNotLocked = MakeDisplayError(584);

constexpr bool Failed(HResult r)
{
    return r < 0;
}

// A short name for logs and test failures; "unknown" for other codes.
std::string_view ResultName(HResult r);

} // namespace tessaly::display
