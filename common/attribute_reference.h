// Recognises attribute references ("[Name]") in texts that may be resolved
// against the experiment context at run time.
#pragma once

#include <string_view>

// whole false: the text contains a "[" and the first "]" comes after the
// first "[". whole true: the text is "[", at least one character and "]",
// with no bracket in between.
bool IsAttributeReference(std::string_view text, bool whole);
