// One line of Print or Print # output: items, `,` print zones of 14 columns,
// Spc and Tab, with the columns counted as the statement counts them.
#pragma once

#include "quill/value.h"

#include <string>
#include <vector>

namespace quill
{

class PrintLine
{
public:
    static constexpr int32_t kZoneWidth = 14;

    // An expression item: numbers with a place for the sign and a trailing space.
    void Item(const Value& value);
    // `,` between items: on to the start of the next print zone.
    void NextZone();
    // Spc(n): n spaces (none when n < 1).
    void Spc(int32_t count);
    // Tab(n): on to column n (1-based; below 1 counts as 1); from beyond it, to
    // column n of a new line.
    void Tab(int32_t column);
    // The text so far (several lines when Tab wrapped, joined by `lineEnd`).
    std::u16string Text(std::u16string_view lineEnd = u"\r\n") const;
    void Clear();

private:
    void Append(std::u16string_view text);

    std::vector<std::u16string> m_done; // lines Tab finished
    std::u16string m_current;           // the line being built
    int64_t m_doneLength = 0;
};

} // namespace quill
