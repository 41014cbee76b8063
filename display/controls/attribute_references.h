// Attribute references in the texts of object definitions ("[Rows]"), as
// the slide controls' loaders read them: the reference part of a text and
// its value resolved in a context for the current trial.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CSimpleContext;

// The reference text of a definition's text ("[Size]:3" gives "[Size]";
// empty without a reference), and its value in a context (-999 without a
// context or a text, 11146 when the context cannot resolve it).
std::string GetAttributeReferenceText(std::string_view text);
std::string ResolveAttribute(std::string_view text, CSimpleContext* context);
bool ResolveLogicalAttribute(std::string_view text, CSimpleContext* context);
int32_t ResolveInt32Attribute(std::string_view text, CSimpleContext* context);
int32_t ResolveStyleColorAttribute(std::string_view text, CSimpleContext* context);
int32_t ResolveStyleLogicalAttribute(std::string_view text, CSimpleContext* context);

// The fixed part of a text: what follows the first ":" that is not its
// first character; without one, the whole text unless it is a reference.
std::string GetFixedValueText(std::string_view text);
