/*
 * Keeps the target's texts for its error and stage numbers in one lookup table, and a second table
 * pairing each error number with its stage. ErrorText scans the text table in order; ErrorEntries
 * hands out the pair table with its size.
 */
#include "media/framepath/error_table.h"

#include <iterator>

#include "media/framepath/dx_target.h"

namespace FramePath
{

namespace
{

// One text shared by the error numbers that have no message of their own.
constexpr std::string_view kUnexpected = "Unexpected.  Contact Technical Support";

struct TextEntry
{
    int32_t number;
    std::string_view text;
};

// Stage numbers and error numbers share this table, so one lookup serves both. If a number were
// listed twice, only its first entry would ever be returned.
constexpr TextEntry kTexts[] = {
    {DxTarget::kStageInitDevice, "Init Device"},
    {DxTarget::kStageInitTextureShader, "Init Texture Shader"},
    {DxTarget::kStageInitBuffers, "Init Buffers"},
    {1001, kUnexpected},
    {1002, "Unable to obtain display adapter"},
    {1003, "Unable to obtain display adapter output"},
    {1004, "No display mode supported"},
    {1005, "Unable to obtain name of display"},
    {1006, "Unable to obtain display list"},
    {1007, kUnexpected},
    {1008, kUnexpected},
    {1009,
     "Unable to create DX11 device.  Use dxdiag to ensure your system has DX11 and hardware acceleration "
     "to feature level 11.0."},
    {1010, kUnexpected},
    {1011, kUnexpected},
    {1012, kUnexpected},
    {1013, kUnexpected},
    {1014, kUnexpected},
    {1015, kUnexpected},
    {1016, kUnexpected},
    {2001, "No DX11 device available"},
    {2002, "Unable to load vertex shader"},
    {2003, "Unable to load pixel shader"},
    {2004, "Unable to compile vertex shader"},
    {2005, "Unable to compile pixel shader"},
    {2006, "Unable to create vertex shader"},
    {2007, "Unable to create pixel shader"},
    {2008, kUnexpected},
    {2009, kUnexpected},
    {2010, kUnexpected},
    {3001, kUnexpected},
    {3002, kUnexpected},
    {3003, kUnexpected},
    {3004, kUnexpected},
};

// Each error number with its stage, grouped by stage and in ascending number order. Every number
// here also has an entry in kTexts.
constexpr ErrorEntry kErrors[] = {
    {1111, 1001}, {1111, 1002}, {1111, 1003}, {1111, 1004}, {1111, 1005}, {1111, 1006},
    {1111, 1007}, {1111, 1008}, {1111, 1009}, {1111, 1010}, {1111, 1011}, {1111, 1012},
    {1111, 1013}, {1111, 1014}, {1111, 1015}, {1111, 1016}, {2222, 2001}, {2222, 2002},
    {2222, 2003}, {2222, 2004}, {2222, 2005}, {2222, 2006}, {2222, 2007}, {2222, 2008},
    {2222, 2009}, {2222, 2010}, {3333, 3001}, {3333, 3002}, {3333, 3003}, {3333, 3004},
};

} // namespace

std::string_view ErrorText(int32_t number)
{
    for (const TextEntry& e : kTexts)
        if (e.number == number)
            return e.text;
    // A number with no entry gives an empty view, not a fallback text.
    return {};
}

const ErrorEntry* ErrorEntries(size_t& count)
{
    // The size comes back through count, alongside the pointer. The array has static storage, so
    // the pointer stays valid after the call.
    count = std::size(kErrors);
    return kErrors;
}

} // namespace FramePath
