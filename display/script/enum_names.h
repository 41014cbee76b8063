// The enumeration name maps of VisualKit's text properties and text
// constants: name to value without regard to case (LookupEnumValue of the
// display engine), value to the first name listed for it.
#pragma once

#include <cstdint>
#include <string>

#include "display/engine/library_utilities.h"

namespace visualkit
{
extern const EnumMap StretchModeNames;
extern const EnumMap StopAfterModeNames;
extern const EnumMap SliderDisplayOrderNames;
extern const EnumMap SliderIndicatorTypeNames;
extern const EnumMap SliderLayoutNames;
extern const EnumMap SliderValuePositionNames;
extern const EnumMap SliderTickPositionNames;
extern const EnumMap BackStyleNames;
extern const EnumMap SliderSnapToNames;
extern const EnumMap SliderTickTypeNames;
extern const EnumMap ChoiceDisplayOrderNames;
extern const EnumMap ChoiceLayoutNames;
extern const EnumMap ChoiceRespSourceNames;
extern const EnumMap ChoiceAccuracyModeNames;

// The first name of the value; null when the map has none.
const char* LookupEnumName(const EnumMap& map, int32_t value);
// The same as a text, empty for a value without a name.
std::string EnumNameText(const EnumMap& map, int32_t value);

std::string StretchModeToText(int32_t value);
std::string StopAfterModeToText(int32_t value);
} // namespace visualkit
