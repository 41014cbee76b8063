// The table behind every factor space: its attribute columns with their
// log flags and, per level row, the text value of every attribute. Owned by
// its space, which it only points back to (the space outlives it).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CFactorSpace;
class CellSpec;

class CCellMap
{
public:
    static constexpr const char* kUnset = "???";

    explicit CCellMap(CFactorSpace* owner) : m_pOwner(owner) {}

    // A new name gets the next column, log flag on, "???" in every row; an
    // existing one keeps its column and values.
    void AddColumn(std::string_view name);
    void AddRow();
    void ClearRows() { m_rows.clear(); }
    // Every row r becomes rows r*n .. r*n+n-1; no rows: n rows of "???";
    // n below 2: nothing.
    void MultiplyRows(int32_t n);
    int32_t GetColumnCount() const { return static_cast<int32_t>(m_columns.size()); }
    int32_t GetRowCount() const { return static_cast<int32_t>(m_rows.size()); }
    // CNoSuchAttribute for a name that is no column.
    int32_t GetColumnNumber(std::string_view name) const;
    int32_t GetColumnNumber(uint32_t key) const;
    bool HasColumn(std::string_view name) const;
    bool GetLogFlag(std::string_view name) const;
    void SetLogFlag(std::string_view name, bool flag);
    bool GetColumnName(int32_t column, std::string& name) const;
    // Ordered by name key (the order of first interning).
    void GetColumnNames(std::vector<std::string>& names) const;
    // False when the name is no column; "Level specified is not valid" for
    // a row outside the rows.
    bool GetValue(int32_t row, std::string_view name, std::string& value) const;
    bool GetValue(int32_t row, uint32_t key, std::string& value) const;
    bool GetValue(const CellSpec& spec, std::string_view name, std::string& value) const;
    void SetValue(int32_t row, std::string_view name, std::string_view value);
    void SetValue(const CellSpec& spec, std::string_view name, std::string_view value);
    // Direct access for the loaders and the run, after the checks above.
    const std::string& Cell(int32_t row, int32_t column) const { return m_rows[row][column]; }

private:
    void CheckRow(int32_t row) const;
    int32_t FindColumn(uint32_t key) const;

    CFactorSpace* m_pOwner;
    std::vector<std::vector<std::string>> m_rows;
    std::map<uint32_t, int32_t> m_columns;
    std::vector<uint32_t> m_flags;
};
