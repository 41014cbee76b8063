// The module's enumeration name maps. A map may list several names for one
// value; only the first is ever given out.
#include "display/script/enum_names.h"

namespace visualkit
{
namespace
{
// Each value has two names here: for value 4 "Fit" comes before "min", so value to name gives
// "Fit", and "min" serves only name to value.
constexpr EnumEntry kStretchModes[] = {{1, "Both"}, {2, "LeftRight"}, {3, "UpDown"}, {1, "Stretch"},
                                       {2, "FitX"}, {3, "FitY"},      {4, "Fit"},    {5, "Fill"},
                                       {4, "min"},  {5, "max"},       {0, nullptr}};
// Entries need not be in value order; each table ends with a null-name entry, and its value 0 is
// never matched.
constexpr EnumEntry kStopAfterModes[] = {{2, "NextOnsetTime"}, {1, "OffsetTime"}, {0, nullptr}};
constexpr EnumEntry kSliderDisplayOrders[] = {{0, "Default"}, {1, "Reversed"}, {0, nullptr}};
constexpr EnumEntry kSliderIndicatorTypes[] = {{0, "rectangle"}, {1, "round"}, {0, nullptr}};
constexpr EnumEntry kSliderLayouts[] = {{0, "horizontal"}, {1, "vertical"}, {0, nullptr}};
constexpr EnumEntry kSliderValuePositions[] = {{0, "AboveRight"}, {1, "BelowLeft"}, {0, nullptr}};
constexpr EnumEntry kSliderTickPositions[] = {
    {0, "AboveRight"}, {1, "BelowLeft"}, {2, "Crossed"}, {0, nullptr}};
constexpr EnumEntry kBackStyles[] = {{1, "Opaque"}, {2, "Transparent"}, {0, nullptr}};
constexpr EnumEntry kSliderSnapTos[] = {{0, "Major"}, {1, "Minor"}, {2, "Custom"}, {0, nullptr}};
constexpr EnumEntry kSliderTickTypes[] = {{0, "Major"}, {1, "Minor"}, {0, nullptr}};
constexpr EnumEntry kChoiceDisplayOrders[] = {
    {0, "BottomTopLeftRight"}, {1, "BottomTopRightLeft"}, {2, "LeftRightBottomTop"},
    {3, "LeftRightTopBottom"}, {4, "RightLeftBottomTop"}, {5, "RightLeftTopBottom"},
    {6, "TopBottomLeftRight"}, {7, "TopBottomRightLeft"}, {0, nullptr}};
// Values 0 to 3 in the order Left, Top, Right, Bottom; value 4 has no name and gives an empty
// text.
constexpr EnumEntry kChoiceLayouts[] = {{0, "Left"}, {1, "Top"}, {2, "Right"}, {3, "Bottom"}, {0, nullptr}};
constexpr EnumEntry kChoiceRespSources[] = {
    {0, "Value"}, {1, "Label"}, {2, "DataTag"}, {3, "Ordinal"}, {0, nullptr}};
constexpr EnumEntry kChoiceAccuracyModes[] = {{0, "Any"}, {1, "All"}, {0, nullptr}};
} // namespace

const EnumMap StretchModeNames{kStretchModes, 0};
const EnumMap StopAfterModeNames{kStopAfterModes, 0};
const EnumMap SliderDisplayOrderNames{kSliderDisplayOrders, -1};
const EnumMap SliderIndicatorTypeNames{kSliderIndicatorTypes, -1};
const EnumMap SliderLayoutNames{kSliderLayouts, -1};
const EnumMap SliderValuePositionNames{kSliderValuePositions, -1};
const EnumMap SliderTickPositionNames{kSliderTickPositions, -1};
const EnumMap BackStyleNames{kBackStyles, 0};
const EnumMap SliderSnapToNames{kSliderSnapTos, -1};
const EnumMap SliderTickTypeNames{kSliderTickTypes, -1};
const EnumMap ChoiceDisplayOrderNames{kChoiceDisplayOrders, -1};
const EnumMap ChoiceLayoutNames{kChoiceLayouts, -1};
const EnumMap ChoiceRespSourceNames{kChoiceRespSources, -1};
const EnumMap ChoiceAccuracyModeNames{kChoiceAccuracyModes, -1};

// Walks from the first entry until the null-name terminator and returns the first match, so a
// later duplicate name is never given out; a null table gives null at once.
const char* LookupEnumName(const EnumMap& map, int32_t value)
{
    for (const EnumEntry* e = map.table; e && e->name; ++e)
    {
        // With StretchModeNames, value 2 stops at "LeftRight" before "FitX" is reached; value 6
        // reaches the terminator and gives null.
        if (e->value == value)
            return e->name;
    }
    return nullptr;
}

// A value without a name becomes an empty string, so callers cannot tell it from a name that is
// empty.
std::string EnumNameText(const EnumMap& map, int32_t value)
{
    const char* name = LookupEnumName(map, value);
    return name ? name : std::string();
}

std::string StretchModeToText(int32_t value)
{
    // StretchModeToText(5) gives "Fill", and StretchModeToText(0) gives "" because 0 appears only
    // on the terminator.
    return EnumNameText(StretchModeNames, value);
}

std::string StopAfterModeToText(int32_t value)
{
    // StopAfterModeToText(2) gives "NextOnsetTime" and StopAfterModeToText(1) gives "OffsetTime".
    return EnumNameText(StopAfterModeNames, value);
}
} // namespace visualkit
