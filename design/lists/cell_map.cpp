/*
 * A factor space's value table: the column map gives each interned attribute name a column index,
 * m_flags holds one flag word per column, and m_rows holds one text vector per level row. Every
 * row has m_flags.size() cells, and column indices count up in the order columns were added.
 * AddColumn and AddRow keep that width in step. Readers look up the column by name or key before
 * indexing, and the spec overloads ask the owning space which rows a cell spec names.
 */
#include "design/lists/cell_map.h"

#include "design/lists/cell_spec.h"
#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/factor_space.h"

void CCellMap::AddColumn(std::string_view name)
{
    // Interning makes the name a key, so a new column can be found by the same key afterwards.
    const uint32_t key = designkit::InternName(name);
    if (m_columns.count(key))
        return;
    // The flag vector's length is the column count, so the new column gets the next index; its
    // flag word starts with bit 0, the log flag, set.
    m_columns.emplace(key, static_cast<int32_t>(m_flags.size()));
    m_flags.push_back(1);
    for (auto& row : m_rows)
    {
        row.emplace_back(kUnset);
    }
}

void CCellMap::AddRow()
{
    m_rows.emplace_back(m_flags.size(), std::string(kUnset));
}

void CCellMap::MultiplyRows(int32_t n)
{
    if (n < 2)
        return;
    if (m_rows.empty())
    {
        // With no rows to copy, n fresh unset rows are made instead.
        m_rows.assign(n, std::vector<std::string>(m_flags.size(), std::string(kUnset)));
        return;
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(m_rows.size() * n);
    // Copies are placed next to their source: rows a, b with n = 3 become a, a, a, b, b, b.
    for (const auto& row : m_rows)
    {
        for (int32_t i = 0; i < n; ++i)
            rows.push_back(row);
    }
    m_rows.swap(rows);
}

int32_t CCellMap::FindColumn(uint32_t key) const
{
    auto found = m_columns.find(key);
    return found == m_columns.end() ? -1 : found->second;
}

int32_t CCellMap::GetColumnNumber(std::string_view name) const
{
    // A name that has no key cannot be a column, so it throws like an unknown name.
    auto key = designkit::FindName(name);
    const int32_t column = key ? FindColumn(*key) : -1;
    if (column < 0)
        designkit::ThrowNoSuchAttribute(name, m_pOwner);
    return column;
}

int32_t CCellMap::GetColumnNumber(uint32_t key) const
{
    const int32_t column = FindColumn(key);
    if (column < 0)
        designkit::ThrowNoSuchAttribute(designkit::NameText(key), m_pOwner);
    return column;
}

bool CCellMap::HasColumn(std::string_view name) const
{
    auto key = designkit::FindName(name);
    return key && FindColumn(*key) >= 0;
}

bool CCellMap::GetLogFlag(std::string_view name) const
{
    return (m_flags[GetColumnNumber(name)] & 1) != 0;
}

void CCellMap::SetLogFlag(std::string_view name, bool flag)
{
    // Only bit 0 changes; any other bits of the flag word are kept.
    uint32_t& word = m_flags[GetColumnNumber(name)];
    word = flag ? (word | 1u) : (word & ~1u);
}

bool CCellMap::GetColumnName(int32_t column, std::string& name) const
{
    // The map is keyed by name, not by column, so finding the name means a linear scan; false when
    // no column has that index.
    for (const auto& [key, number] : m_columns)
    {
        if (number == column)
        {
            name = designkit::NameText(key);
            return true;
        }
    }
    return false;
}

void CCellMap::GetColumnNames(std::vector<std::string>& names) const
{
    // Names are appended to whatever the vector already holds.
    for (const auto& entry : m_columns)
    {
        names.push_back(designkit::NameText(entry.first));
    }
}

void CCellMap::CheckRow(int32_t row) const
{
    if (row < 0 || row >= GetRowCount())
        throw CFactorException("Level specified is not valid", m_pOwner);
}

bool CCellMap::GetValue(int32_t row, uint32_t key, std::string& value) const
{
    const int32_t column = FindColumn(key);
    // An unknown column returns false before the row is checked, so a bad row with an unknown name
    // does not throw.
    if (column < 0)
        return false;
    CheckRow(row);
    value = m_rows[row][column];
    return true;
}

bool CCellMap::GetValue(int32_t row, std::string_view name, std::string& value) const
{
    auto key = designkit::FindName(name);
    return key && GetValue(row, *key, value);
}

bool CCellMap::GetValue(const CellSpec& spec, std::string_view name, std::string& value) const
{
    // A spec that names no row gives a negative index and returns false.
    const int32_t row = m_pOwner->GetLevelIndex(spec);
    return row >= 0 && GetValue(row, name, value);
}

void CCellMap::SetValue(int32_t row, std::string_view name, std::string_view value)
{
    CheckRow(row);
    m_rows[row][GetColumnNumber(name)] = value;
}

void CCellMap::SetValue(const CellSpec& spec, std::string_view name, std::string_view value)
{
    const int32_t row = m_pOwner->GetLevelIndex(spec);
    // Only a row past the end throws; a negative index is allowed and just skips the direct write
    // below.
    if (row >= GetRowCount())
        throw CFactorException(spec.GetText() + " is not valid ", m_pOwner);
    const int32_t column = GetColumnNumber(name);
    if (row >= 0)
        m_rows[row][column] = value;
    std::vector<int32_t> rows;
    // Every further row the spec names gets the value too; indices outside the rows are skipped.
    m_pOwner->GetLevelIndices(spec, rows);
    for (int32_t r : rows)
    {
        if (r >= 0 && r < GetRowCount())
            m_rows[r][column] = value;
    }
}
