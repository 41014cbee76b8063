/*
 * Implements a list of levels on top of CFactorSpace. The level data sits in stores that share one
 * level index: m_levelNames with the interned name keys, a row of the cell map with the attribute
 * values, and the Weights vector. m_levelIndex maps a name key back to its level, and AddLevel and
 * Clear keep all of these in step. The loaders (LoadText for tab-separated text, LoadExcelXml for
 * spreadsheet XML, LoadEmbedded for the object definition) clear the list and build a Columns
 * description from the header through AddLoadedColumn. They require the Weight, Procedure and
 * Nested columns through CheckReserved (LoadEmbedded only when it has attributes), then hand each
 * field to ApplyField, which creates the row on demand and routes the text to a weight, a
 * procedure, a nested value or an attribute. LoadXml and Load pick a loader by the load method.
 */
#include "design/lists/factor.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/attribute_reference.h"
#include "common/string_cache.h"
#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "platform/text/utf.h"
#include "platform/xml/xml_document.h"

using tessaly::xml::XmlNode;

namespace
{
bool FactorEqualsNoCase(std::string_view a, std::string_view b)
{
    return CCaseInsStringCache::EqualNoCase(a, b);
}

// Optional blanks and sign, then digits; anything else gives 0.
int32_t LeadingInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        // The magnitude stops at INT32_MAX + 1, so long digit runs cannot overflow, and that one
        // extra lets "-2147483648" reach INT32_MIN exactly while "2147483648" clamps to INT32_MAX.
        // Blanks are space and tab through carriage return, so "  +12x" gives 12 and "x12" gives
        // 0.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsIntegerName(std::string_view name)
{
    // True for one or more digits after an optional minus: "12" and "-3" are integer names, "-"
    // and "" are not. AddLevel then demands the exact text of the next level number, so "-3" or
    // "01" always throws.
    size_t i = (!name.empty() && name[0] == '-') ? 1 : 0;
    return i < name.size() &&
           std::all_of(name.begin() + i, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Trim(std::string_view text)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    // Text made only of blanks gives an empty string.
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::vector<std::string> SplitTabs(std::string_view line)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    // Always yields at least one field: "" gives one empty field and "a" followed by a tab gives
    // "a" and "". Because of this, a blank line in LoadText still reaches ApplyField.
    for (;;)
    {
        const size_t tab = line.find('\t', pos);
        fields.emplace_back(
            line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
        if (tab == std::string_view::npos)
            return fields;
        pos = tab + 1;
    }
}

// A name without its namespace prefix ("ss:Row" is "Row").
std::string LocalName(const XmlNode& node)
{
    std::string name = node.GetName();
    const size_t colon = name.find(':');
    // Only the part before the first colon is dropped.
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::vector<XmlNode> ChildrenNamed(const XmlNode& node, std::string_view name)
{
    std::vector<XmlNode> found;
    for (const XmlNode& child : node.GetChildElements())
    {
        if (LocalName(child) == name)
            found.push_back(child);
    }
    return found;
}

XmlNode FirstChildNamed(const XmlNode& node, std::string_view name)
{
    for (const XmlNode& child : node.GetChildElements())
    {
        if (LocalName(child) == name)
            return child;
    }
    // A null node when nothing matches; callers test it with !.
    return {};
}

std::optional<std::string> AttributeByLocalName(const XmlNode& node, std::string_view name)
{
    // The ss-prefixed attribute wins when both forms are present.
    if (auto value = node.GetAttribute(std::string("ss:") + std::string(name)))
        return value;
    return node.GetAttribute(name);
}

bool IsValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length, and each continuation byte must have the top
        // bits 10. Any other lead byte, or a sequence cut off by the end of the text, makes the
        // text invalid.
        const size_t length = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        }
        i += length;
    }
    return true;
}

// Bytes that are no valid UTF-8 are taken one character per byte (the
// single-byte encodings list files were written in); UTF-8 stays as it is.
std::string DecodeListFile(std::string bytes)
{
    // The byte-order mark is removed before the UTF-8 test, so a UTF-8 file that starts with one
    // is not taken as single-byte text.
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    {
        bytes.erase(0, 3);
    }
    std::string text;
    text.reserve(bytes.size());
    // CR LF reads as one line feed.
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // Only a CR directly before an LF is dropped; a lone CR stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
    if (IsValidUtf8(text))
        return text;
    std::string latin;
    // Each byte becomes the character with the same code point, so a byte of 0xE9 becomes the
    // two-byte UTF-8 sequence for code point 0xE9.
    for (unsigned char c : text)
        tessaly::AppendUtf8(latin, c);
    return latin;
}

bool ReadBoolean(const XmlNode& node)
{
    // A missing node reads as false.
    if (!node)
        return false;
    tessaly::xml::XmlTypedValue typed;
    if (node.GetTypedValue(typed) && typed.kind == tessaly::xml::XmlValueKind::Boolean)
        return typed.boolean;
    // With no typed boolean, the text counts as true when it is "true" in any case, or when its
    // leading number is nonzero: "1" and "-2" are true, "yes" is false.
    const std::string text = Trim(node.GetText());
    if (FactorEqualsNoCase(text, "true"))
        return true;
    return LeadingInt(text) != 0;
}

int32_t ReadInteger(const XmlNode& node)
{
    if (!node)
        return 0;
    tessaly::xml::XmlTypedValue typed;
    if (node.GetTypedValue(typed) && typed.kind == tessaly::xml::XmlValueKind::Integer)
        return static_cast<int32_t>(typed.integer);
    return LeadingInt(node.GetText());
}
} // namespace

namespace designkit
{
std::string UnescapeListValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i)
    {
        // A backslash with a known follower becomes one character and both are consumed. So
        // backslash, backslash, n yields a backslash followed by n, not a line feed. Any other
        // follower, and a final lone backslash, are copied as they are.
        if (value[i] == '\\' && i + 1 < value.size())
        {
            const char next = value[i + 1];
            const char* mapped = nullptr;
            switch (next)
            {
            case 'n':
                mapped = "\n";
                break;
            case 't':
                mapped = "\t";
                break;
            case '[':
                mapped = "[";
                break;
            case ']':
                mapped = "]";
                break;
            case '"':
                mapped = "\"";
                break;
            case '\'':
                mapped = "'";
                break;
            case '\\':
                mapped = "\\";
                break;
            default:
                break;
            }
            if (mapped)
            {
                out += mapped;
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}
} // namespace designkit

struct CFactor::Columns
{
    // The reserved kinds are 0 to 2 and kAttribute comes last, so CheckReserved can index its
    // found array by kind; that order must stay.
    enum Kind
    {
        kWeight,
        kProcedure,
        kNested,
        kAttribute
    };
    struct Column
    {
        Kind kind;
        std::string name;
    };
    // In header order: a field's position in its line picks its column.
    std::vector<Column> list;
};

void CFactor::InitList(std::string_view name)
{
    InitFactorSpace(name);
    m_levelNames.reserve(10);
}

void CFactor::InitList()
{
    InitFactorSpace();
    m_levelNames.reserve(10);
}

int32_t CFactor::SizeWithWeight() const
{
    return GetWeightSum();
}

void CFactor::GetCellSpecArray(std::vector<CellSpec>& specs, std::vector<int32_t>& weights)
{
    specs.clear();
    specs.reserve(m_levelNames.size());
    // One single-term spec per level, in level order, with a copy of the weights in the same
    // order.
    for (uint32_t key : m_levelNames)
        specs.emplace_back(CCellTerm{CCell{this, key}});
    weights = Weights();
}

bool CFactor::IsOwnName(std::string_view name) const
{
    // The list's own name acts as an attribute whose value is the level's name, matched
    // case-insensitively.
    return FactorEqualsNoCase(name, GetSpaceName());
}

bool CFactor::HasAttrib(std::string_view name) const
{
    return IsOwnName(name) || CFactorSpace::HasAttrib(name);
}

bool CFactor::GetAttrib(const CellSpec& spec, std::string_view name, std::string& value)
{
    if (IsOwnName(name))
    {
        // Only a single-term spec that names a level gives a value; anything else reports the
        // attribute as absent.
        const int32_t level = GetLevelIndex(spec);
        if (level < 0)
            return false;
        value = GetLevelName(level);
        return true;
    }
    return CFactorSpace::GetAttrib(spec, name, value);
}

void CFactor::SetAttribLogFlag(std::string_view name, bool flag)
{
    if (IsOwnName(name))
        m_bListNameLogFlag = flag;
    else
        CFactorSpace::SetAttribLogFlag(name, flag);
}

bool CFactor::GetAttribLogFlag(std::string_view name)
{
    return IsOwnName(name) ? m_bListNameLogFlag : CFactorSpace::GetAttribLogFlag(name);
}

int32_t CFactor::FindLevel(uint32_t key) const
{
    auto found = m_levelIndex.find(key);
    return found == m_levelIndex.end() ? -1 : found->second;
}

int32_t CFactor::GetLevelIndex(const CellSpec& spec) const
{
    // An empty or multi-term spec names no single level.
    if (spec.GetTerms().size() != 1)
        return -1;
    return FindLevel(CellSpec::LevelOfTerm(*spec.GetTerms().begin(), this));
}

void CFactor::GetLevelIndices(const CellSpec& spec, std::vector<int32_t>& levels) const
{
    levels.clear();
    auto all = [&]
    {
        levels.resize(m_levelNames.size());
        for (size_t i = 0; i < levels.size(); ++i)
            levels[i] = static_cast<int32_t>(i);
    };
    // An empty spec or any wildcard term selects every level. Otherwise terms that name no level
    // are dropped and the rest are sorted and deduplicated: terms B, A, B with A at 0 and B at 1
    // give 0, 1.
    if (spec.IsEmpty())
        return all();
    for (const CCellTerm& term : spec.GetTerms())
    {
        const uint32_t key = CellSpec::LevelOfTerm(term, this);
        if (key == designkit::WildcardKey())
            return all();
        const int32_t level = FindLevel(key);
        if (level >= 0)
            levels.push_back(level);
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
}

void CFactor::GetAttribNames(std::vector<std::string>& names) const
{
    CFactorSpace::GetAttribNames(names);
    // The own name comes after the space's attribute names.
    names.push_back(GetSpaceName());
}

std::string CFactor::GetLevelName(int32_t level) const
{
    // No range check here; callers check the level before calling.
    return designkit::NameText(m_levelNames[level]);
}

void CFactor::AddLevel(std::string_view name, int32_t weight)
{
    if (name.empty())
        throw CFactorException("Level name is illegal", this);
    // With two levels, "3" is the only integer name that passes; "2", "03" and "-1" throw. Names
    // that are not integers are not restricted.
    if (IsIntegerName(name) && name != std::to_string(m_levelNames.size() + 1))
        throw CFactorException("Level name that is an integer with level count mismatch", this);
    const uint32_t key = designkit::InternName(name);
    // All stores grow by one at the same index. A name whose key is already in the list adds
    // another level and points m_levelIndex at it, so lookups by that name find the newest level.
    m_levelIndex[key] = static_cast<int32_t>(m_levelNames.size());
    m_levelNames.push_back(key);
    GetCellMap().AddRow();
    Weights().push_back(weight);
}

void CFactor::Clear()
{
    m_levelNames.clear();
    m_levelIndex.clear();
    Weights().clear();
    GetCellMap().ClearRows();
    // The levels have changed, so the space must reset before it is used.
    SetResetPending();
}

void CFactor::CheckLevel(int32_t level) const
{
    if (level < 0 || level >= Size())
        throw CFactorException("Level specified is not valid", const_cast<CFactor*>(this));
}

int32_t CFactor::GetLevelNumber(std::string_view name) const
{
    // A name never interned gives no key, and FindName does not intern it, so the lookup ends in
    // the no-such-level exception.
    auto key = designkit::FindName(name);
    const int32_t level = key ? FindLevel(*key) : -1;
    if (level < 0)
        designkit::ThrowNoSuchLevel(name, const_cast<CFactor*>(this));
    return level;
}

void CFactor::SetAttrib(int32_t level, std::string_view name, std::string_view value)
{
    // The bracket check runs before anything is stored, so a rejected value leaves the cell as it
    // was.
    if (!designkit::HasBalancedBrackets(value))
        throw CFactorException("Illegal Attribute Value", this);
    GetCellMap().SetValue(level, name, value);
}

void CFactor::SetAttrib(std::string_view level, std::string_view name, std::string_view value)
{
    if (!designkit::HasBalancedBrackets(value))
        throw CFactorException("Illegal Attribute Value", this);
    GetCellMap().SetValue(GetLevelNumber(level), name, value);
}

bool CFactor::GetAttrib(int32_t level, std::string_view name, std::string& value)
{
    if (IsOwnName(name))
    {
        // The own name needs a valid level to give its name; other attributes come from the cell
        // map.
        CheckLevel(level);
        value = GetLevelName(level);
        return true;
    }
    return GetCellMap().GetValue(level, name, value);
}

bool CFactor::GetAttrib(std::string_view level, std::string_view name, std::string& value)
{
    return GetAttrib(GetLevelNumber(level), name, value);
}

void CFactor::SetWeight(int32_t level, int32_t weight)
{
    if (level < 0 || level >= Size())
        designkit::ThrowLevelOutOfRange(level, this);
    Weights()[level] = weight;
}

void CFactor::SetWeight(std::string_view level, int32_t weight)
{
    // An unknown name throws from GetLevelNumber, so the index written is always a level.
    Weights()[GetLevelNumber(level)] = weight;
}

bool CFactor::GetWeight(int32_t level, int32_t& weight) const
{
    if (level < 0 || level >= Size())
        return false;
    weight = Weights()[level];
    return true;
}

bool CFactor::GetWeight(std::string_view level, int32_t& weight) const
{
    // An unknown name throws from GetLevelNumber instead of returning false, so this returns true
    // whenever it returns.
    weight = Weights()[GetLevelNumber(level)];
    return true;
}

void CFactor::SetProc(int32_t level, std::string_view procedure)
{
    // The Procedure attribute is added, with logging on, before the value is set.
    AddAttrib("Procedure", true);
    SetAttrib(level, "Procedure", procedure);
}

void CFactor::SetProc(std::string_view level, std::string_view procedure)
{
    AddAttrib("Procedure", true);
    SetAttrib(level, "Procedure", procedure);
}

void CFactor::AddLoadedColumn(Columns& columns, const std::string& name, bool logFlag,
                              const char* invalidText)
{
    // A null invalidText skips the name check; the embedded loader has checked the name already.
    if (invalidText && !designkit::IsValidAttributeName(name))
        throw CFactorException(invalidText, this);
    Columns::Kind kind = Columns::kAttribute;
    // Reserved names are matched case-insensitively and are not added as attributes here; their
    // values reach storage through Weights, SetProc and SetNested.
    if (FactorEqualsNoCase(name, "Weight"))
        kind = Columns::kWeight;
    else if (FactorEqualsNoCase(name, "Procedure"))
        kind = Columns::kProcedure;
    else if (FactorEqualsNoCase(name, "Nested"))
        kind = Columns::kNested;
    else if (IsOwnName(name))
        AddAttrib(name, logFlag); // raises 12007
    else if (!CFactorSpace::HasAttrib(name))
        AddAttrib(name, logFlag);
    columns.list.push_back({kind, name});
}

void CFactor::CheckReserved(const Columns& columns) const
{
    // Any header without all three reserved columns throws, whatever its other columns are.
    bool found[3] = {};
    for (const auto& column : columns.list)
    {
        if (column.kind != Columns::kAttribute)
            found[column.kind] = true;
    }
    if (!found[0] || !found[1] || !found[2])
        throw CFactorException("Cannot load factor because of missing Weight, Procedure, or Nested attribute",
                               const_cast<CFactor*>(this));
}

void CFactor::EnsureRow(int32_t row)
{
    // When rows arrive one after another from 0, row equals Size() here, so the name row + 1 is
    // the next level number that AddLevel accepts. The new level starts with weight 1.
    if (Size() <= row)
        AddLevel(std::to_string(static_cast<int64_t>(row) + 1), 1);
}

void CFactor::ApplyField(const Columns& columns, int32_t row, int32_t column, const std::string& text)
{
    // A field beyond the header's columns has nowhere to go.
    if (column < 0 || column >= static_cast<int32_t>(columns.list.size()))
        return;
    EnsureRow(row);
    const auto& target = columns.list[column];
    switch (target.kind)
    {
    case Columns::kWeight:
        // An empty or non-numeric weight field gives weight 0.
        Weights()[row] = LeadingInt(text);
        break;
    case Columns::kProcedure:
        // An empty field leaves the procedure or nested value unset.
        if (!text.empty())
            SetProc(row, text);
        break;
    case Columns::kNested:
        if (!text.empty())
            SetNested(row, text);
        break;
    case Columns::kAttribute:
        // Only plain attribute values are unescaped; reserved fields are taken as they are.
        SetAttrib(row, target.name, designkit::UnescapeListValue(text));
        break;
    }
}

void CFactor::LoadText(std::string_view text)
{
    // Cleared first, so a header that throws leaves an empty list.
    Clear();
    const size_t headerEnd = text.find('\n');
    std::string_view header = text.substr(0, headerEnd);
    // A CR is trimmed here too, for text that did not pass through DecodeListFile.
    if (!header.empty() && header.back() == '\r')
        header.remove_suffix(1);
    Columns columns;
    for (const std::string& field : SplitTabs(header))
        AddLoadedColumn(columns, Trim(field), true, "Filename contains an invalid Attribute");
    CheckReserved(columns);
    // A header with no following line loads no levels.
    if (headerEnd == std::string_view::npos)
        return;
    size_t pos = headerEnd + 1;
    // The loop stops once pos reaches the end, so a final line feed adds no row. A blank line in
    // the middle still gives one empty field and so creates a level.
    for (int32_t row = 0; pos < text.size(); ++row)
    {
        const size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string> fields = SplitTabs(line);
        for (size_t n = 0; n < fields.size(); ++n)
        {
            // A field reading EOF in any case ends the load at once; the fields before it on that
            // line have already been applied.
            if (FactorEqualsNoCase(fields[n], "EOF"))
                return;
            ApplyField(columns, row, static_cast<int32_t>(n), fields[n]);
        }
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
}

void CFactor::LoadFromFile(const std::string& path)
{
    // Cleared before the checks, so a failed load leaves an empty list.
    Clear();
    // Only a regular file: a folder, a device or a pipe named as a list file
    // would read as nothing, or never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw CFactorException("Unable to load from file", this);
    tessaly::xml::XmlDocument document;
    // A file that does not parse as XML, or whose root is not a Workbook, is read as tab-separated
    // text instead.
    if (document.LoadFile(path))
    {
        XmlNode root = document.GetDocumentElement();
        if (root && LocalName(root) == "Workbook")
        {
            LoadExcelXml(root);
            return;
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CFactorException("Unable to load from file", this);
    // The whole file is read as raw bytes; DecodeListFile then settles the encoding.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadText(DecodeListFile(std::move(bytes)));
}

void CFactor::Load()
{
    // Any other load method throws here.
    if (m_nLoadMethod != kLoadFile)
        throw CFactorException("Load function only permitted with LoadMethod of qzLoadMethodFile (12101)",
                               this);
    LoadFromFile(m_strFilename);
}

void CFactor::LoadExcelXml(const XmlNode& workbook)
{
    if (!workbook)
        throw CFactorException("Not valid Excel XML", this);
    Clear();
    XmlNode sheet = FirstChildNamed(workbook, "Worksheet");
    if (!sheet)
        throw CFactorException("Not valid Excel XML (no worksheet)", this);
    XmlNode table = FirstChildNamed(sheet, "Table");
    // A worksheet without a table gives an empty list, with no check of the reserved columns.
    if (!table)
        return;
    const std::vector<XmlNode> rows = ChildrenNamed(table, "Row");
    if (rows.empty())
        throw CFactorException("Excel XML contains no rows", this);
    Columns columns;
    for (const XmlNode& cell : ChildrenNamed(rows[0], "Cell"))
    {
        XmlNode data = FirstChildNamed(cell, "Data");
        // A header cell without Data gives an empty column name; no name check applies here.
        AddLoadedColumn(columns, data ? data.GetText() : std::string(), true, nullptr);
    }
    CheckReserved(columns);
    const int32_t columnCount = static_cast<int32_t>(columns.list.size());
    for (size_t r = 1; r < rows.size(); ++r)
    {
        const int32_t row = static_cast<int32_t>(r - 1);
        int64_t previous = 0; // 1-based column of the previous cell
        for (const XmlNode& cell : ChildrenNamed(rows[r], "Cell"))
        {
            const int64_t index = LeadingInt(AttributeByLocalName(cell, "Index").value_or(""));
            // Index gives the cell's 1-based column, and a cell without it follows the previous
            // cell. With 5 header columns, cells at Index 1 and then Index 4 empty columns 2 and 3
            // of the row before column 4 is written; an emptied Weight becomes 0.
            const int64_t column = index != 0 ? index : previous + 1;
            // Skipped columns are emptied, never past the header's columns.
            const int64_t fillEnd = std::min<int64_t>(column, columnCount + 1);
            // Filling starts at column 2, so column 1 is never emptied this way.
            for (int64_t skipped = std::max<int64_t>(previous + 1, 2); skipped < fillEnd; ++skipped)
                ApplyField(columns, row, static_cast<int32_t>(skipped - 1), std::string());
            XmlNode data = FirstChildNamed(cell, "Data");
            // Cells beyond the header, or with an Index below 1, are dropped.
            if (column >= 1 && column <= columnCount)
                ApplyField(columns, row, static_cast<int32_t>(column - 1),
                           data ? data.GetText() : std::string());
            previous = column;
        }
    }
}

void CFactor::LoadEmbedded(const XmlNode& objectData)
{
    Clear();
    Columns columns;
    const std::vector<XmlNode> attributes = objectData.SelectNodes("Attributes/Attribute");
    for (const XmlNode& attribute : attributes)
    {
        XmlNode nameNode = attribute.SelectSingleNode("Name");
        const std::string name = nameNode ? nameNode.GetText() : std::string();
        if (!designkit::IsValidAttributeName(name))
            throw CFactorException("Invalid attribute found", this);
        // The log flag comes from the LoggingItem of the same name. With no such item the column
        // is logged; a found item with no Log element gives false, since ReadBoolean reads a
        // missing node as false.
        XmlNode item = objectData.SelectSingleNode("LoggingItems/LoggingItem[Name=$name]", {{"name", name}});
        const bool log = item ? ReadBoolean(item.SelectSingleNode("Log")) : true;
        AddLoadedColumn(columns, name, log, nullptr);
    }
    // With no attributes there are no columns, so ApplyField drops every field and no level is
    // made.
    if (!attributes.empty())
        CheckReserved(columns);
    int32_t row = 0;
    for (const XmlNode& level : objectData.SelectNodes("Levels/Level"))
    {
        const std::string text = level.GetText();
        if (!text.empty())
        {
            const std::vector<std::string> pieces = SplitTabs(text);
            for (size_t n = 0; n < pieces.size(); ++n)
                ApplyField(columns, row, static_cast<int32_t>(n), pieces[n]);
        }
        // The row number advances for an empty Level too.
        ++row;
    }
}

void CFactor::LoadXml(const XmlNode* node, int32_t)
{
    // A missing node or a missing ObjectData throws.
    XmlNode objectData = node && *node ? node->SelectSingleNode("ComposaItem/ObjectData") : XmlNode();
    if (!objectData)
        throw CFactorException("Internal error loading XML for List", this);
    // A missing LoadMethod reads as 0, the embedded method.
    m_nLoadMethod = ReadInteger(objectData.SelectSingleNode("LoadMethod"));
    XmlNode file = objectData.SelectSingleNode("Filename");
    const std::string filename = file ? file.GetText() : std::string();
    // A filename that is an attribute reference is not stored, so m_strFilename keeps its earlier
    // value, and the file method loads nothing here.
    const bool isReference = IsAttributeReference(filename, false);
    if (!isReference)
        m_strFilename = filename;
    // The script method loads nothing at this point.
    if (m_nLoadMethod == kLoadEmbedded)
        LoadEmbedded(objectData);
    else if (m_nLoadMethod == kLoadFile && !isReference)
        LoadFromFile(m_strFilename);
}
