/*
 * Accumulates one Print statement's text: each operation appends through Append, which checks the
 * would-be total length first, and Tab moves the current line into the finished list when its
 * column is passed; Text joins finished lines with the line end.
 */
#include "quill/lib/print_line.h"

#include "quill/lib/files.h"

namespace quill
{

void PrintLine::Append(std::u16string_view text)
{
    CheckStringLength(m_doneLength + int64_t(m_current.size()) + int64_t(text.size()));
    m_current += text;
}

void PrintLine::Item(const Value& value)
{
    Append(FileTable::PrintItemText(value));
}

void PrintLine::NextZone()
{
    size_t column = m_current.size();
    // Column 14 goes to 28: (14 / 14 + 1) * 14.
    size_t next = (column / kZoneWidth + 1) * kZoneWidth;
    Append(std::u16string(next - column, u' '));
}

void PrintLine::Spc(int32_t count)
{
    if (count > 0)
        Append(std::u16string(size_t(count), u' '));
}

void PrintLine::Tab(int32_t column)
{
    size_t target = column < 1 ? 0 : size_t(column - 1);
    if (m_current.size() > target)
    {
        // The 2 counts the two-character line end Text adds by default.
        m_doneLength += int64_t(m_current.size()) + 2;
        m_done.push_back(std::move(m_current));
        m_current.clear();
    }
    Append(std::u16string(target - m_current.size(), u' '));
}

std::u16string PrintLine::Text(std::u16string_view lineEnd) const
{
    std::u16string out;
    for (const auto& line : m_done)
    {
        out += line;
        out += lineEnd;
    }
    return out + m_current;
}

void PrintLine::Clear()
{
    m_done.clear();
    m_current.clear();
    m_doneLength = 0;
}

} // namespace quill
