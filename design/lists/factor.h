// CFactor (script class Factor) and CListObject (script class List): the
// list of levels an experiment is made of, each with a name, a weight and a
// value for every attribute; loaded from its object definition, from a
// tab-separated or spreadsheet-XML list file, or by script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "design/lists/factor_space.h"

namespace tessaly::xml
{
class XmlNode;
}

class TESSALY_EXPORT CFactor : public CFactorSpace
{
public:
    enum LoadMethod : int32_t
    {
        kLoadEmbedded = 0,
        kLoadFile = 1,
        kLoadScript = 2
    };

    CFactor() = default;
    std::string GetTypeName() const override { return "Factor"; }

    // Creation with a name (or a default one), with room for 10 levels.
    void InitList(std::string_view name);
    void InitList();

    int32_t Size() const override { return static_cast<int32_t>(m_levelNames.size()); }
    int32_t SizeWithWeight() const override;
    void GetCellSpecArray(std::vector<CellSpec>& specs, std::vector<int32_t>& weights) override;
    bool HasAttrib(std::string_view name) const override;
    bool GetAttrib(const CellSpec& spec, std::string_view name, std::string& value) override;
    void SetAttribLogFlag(std::string_view name, bool flag) override;
    bool GetAttribLogFlag(std::string_view name) override;
    int32_t GetLevelIndex(const CellSpec& spec) const override;
    void GetLevelIndices(const CellSpec& spec, std::vector<int32_t>& levels) const override;
    // The columns followed by the list's own name.
    void GetAttribNames(std::vector<std::string>& names) const override;

    // An integer name must be the next level number (counted from 1).
    void AddLevel(std::string_view name, int32_t weight = 1);
    // Removes the levels; the columns and their flags stay; a reset is due.
    void Clear();
    void SetAttrib(int32_t level, std::string_view name, std::string_view value);
    void SetAttrib(std::string_view level, std::string_view name, std::string_view value);
    void SetNested(int32_t level, std::string_view value) { SetAttrib(level, "Nested", value); }
    void SetNested(std::string_view level, std::string_view value) { SetAttrib(level, "Nested", value); }
    bool GetAttrib(int32_t level, std::string_view name, std::string& value);
    bool GetAttrib(std::string_view level, std::string_view name, std::string& value);
    void SetWeight(int32_t level, int32_t weight);
    void SetWeight(std::string_view level, int32_t weight);
    bool GetWeight(int32_t level, int32_t& weight) const;
    bool GetWeight(std::string_view level, int32_t& weight) const;
    void SetProc(int32_t level, std::string_view procedure);
    void SetProc(std::string_view level, std::string_view procedure);
    using CFactorSpace::SetProc;
    using CFactorSpace::SetWeight;
    // The level's name as the list's own attribute.
    std::string GetLevelName(int32_t level) const;

    // The tab-separated list format, one character per byte.
    void LoadText(std::string_view text);
    // LoadFromFile(Filename); only with the file load method.
    void Load();
    void LoadEmbedded(const tessaly::xml::XmlNode& objectData);
    void LoadFromFile(const std::string& path);
    void LoadExcelXml(const tessaly::xml::XmlNode& workbook);
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    // -1 for a name key that is no level.
    int32_t FindLevel(uint32_t key) const;
    // CNoSuchLevel for a name that is no level.
    int32_t GetLevelNumber(std::string_view name) const;

    int32_t GetLoadMethod() const { return m_nLoadMethod; }
    void SetLoadMethod(int32_t method) { m_nLoadMethod = method; }
    const std::string& GetFilename() const { return m_strFilename; }
    void SetFilename(std::string_view name) { m_strFilename = name; }

protected:
    ~CFactor() override = default;

private:
    bool IsOwnName(std::string_view name) const;
    void CheckLevel(int32_t level) const;
    // The loaders' column handling: the reserved columns and the rest.
    struct Columns;
    void AddLoadedColumn(Columns& columns, const std::string& name, bool logFlag, const char* invalidText);
    void CheckReserved(const Columns& columns) const;
    void EnsureRow(int32_t row);
    void ApplyField(const Columns& columns, int32_t row, int32_t column, const std::string& text);

    std::vector<uint32_t> m_levelNames;
    std::unordered_map<uint32_t, int32_t> m_levelIndex;
    bool m_bListNameLogFlag = true;
    std::string m_strFilename;
    int32_t m_nLoadMethod = kLoadScript;
};

class TESSALY_EXPORT CListObject : public CFactor
{
public:
    std::string GetTypeName() const override { return "List"; }

protected:
    ~CListObject() override = default;
};

namespace designkit
{
// Undoes the escapes of a stored value in one pass from the left, so each
// backslash pair is read once: \n line feed, \t tab, \[ \] \" \' and \\.
std::string UnescapeListValue(std::string_view value);
} // namespace designkit
