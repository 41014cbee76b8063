/*
 * Turns result codes into short readable names for logs and test failures. Matching is on the
 * exact 32-bit value, so every display error made by MakeDisplayError is its own case.
 */
#include "platform/display/display_result.h"

namespace tessaly::display
{

std::string_view ResultName(HResult r)
{
    // Each display error is 0x88760000 with its code ORed in. For example, kErrInvalidRect is
    // 0x88760000 | 150 = 0x88760096. Any value not listed here, including positive non-failure
    // values, falls to "unknown".
    switch (r)
    {
    case kOk:
        return "ok";
    case kErrGeneric:
        return "generic failure";
    case kErrUnsupported:
        return "unsupported";
    case kErrOutOfMemory:
        return "out of memory";
    case kErrInvalidParams:
        return "invalid parameters";
    case kErrInvalidPixelFormat:
        return "invalid pixel format";
    case kErrInvalidRect:
        return "invalid rectangle";
    case kErrNoClipList:
        return "no clip list";
    case kErrNoColorKey:
        return "no colour key";
    case kErrOutOfVideoMemory:
        return "out of video memory";
    case kErrSurfaceBusy:
        return "surface busy";
    case kErrSurfaceLost:
        return "surface lost";
    case kErrVerticalBlankInProgress:
        return "vertical blank in progress";
    case kErrWasStillDrawing:
        return "was still drawing";
    case kErrNoPaletteAttached:
        return "no palette attached";
    case kErrBltFastCantClip:
        return "fast blit cannot clip";
    case kErrNotFlippable:
        return "not flippable";
    case kErrNotLocked:
        return "not locked";
    default:
        return "unknown";
    }
}

} // namespace tessaly::display
