// Text helpers of the stimulus property parsers.
#include "display/stimuli/stim_text.h"

#include <algorithm>
#include <cctype>

namespace stimtext
{

std::string Trim(std::string_view text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching isspace as negative values,
    // which the C library does not accept.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // Trimming shrinks only the view; the one copy is made at the end, so " Fit " becomes "Fit"
    // with a single allocation.
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // The size check comes first, so the three-iterator std::equal never reads past the end of b;
    // "Fit" against "FIT" is true, "Fit" against "Fits" stops at the sizes.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

} // namespace stimtext
