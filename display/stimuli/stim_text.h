// Small text helpers of the stimulus property parsers: trimming, lower case
// and comparison without regard to case (ASCII, as the property words are).
#pragma once

#include <string>
#include <string_view>

namespace stimtext
{

std::string Trim(std::string_view text);
std::string Lower(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);

} // namespace stimtext
