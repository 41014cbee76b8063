// Writing the tab-separated export from the image and the records' values.
#include "design/datafile/tab_export.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <map>
#include <unordered_map>

#include "platform/text/utf.h"

namespace tessaly::datafile
{
namespace
{

// The byte count at which PutUnits hands the buffer to Drain: 65536 bytes, or 32768 UTF-16 units.
constexpr size_t kExportBuffer = 1 << 16;
// Written for a column deeper than the row's record, and for a variable with no value on the row's
// path.
const std::u16string kNull = u"NULL";

// Lower-cases the last four characters before comparing, so "Run.TXT" matches. Names shorter than
// four characters never match.
bool EndsWithTxt(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".txt";
}

// Column name to signed position: positive shown there, else hidden.
std::map<std::u16string, int32_t> ReadDefinition(const std::string& path)
{
    // Keys are the first fields, converted from UTF-8. A later line with the same name overwrites
    // an earlier one.
    std::map<std::u16string, int32_t> positions;
    // No definition file gives an empty map, which Begin takes as "keep every column, in default
    // order".
    if (path.empty())
        return positions;
    // A file that cannot be opened yields no lines, so it also gives an empty map.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int32_t count = 0;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits on every comma, with no quoting. Only lines with exactly three fields count, so
        // blank lines or four-field lines are skipped and do not advance count.
        std::vector<std::string> fields(1);
        for (const char c : line)
        {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        if (fields.size() != 3)
            continue;
        ++count;
        // Valid lines are numbered from 1 in file order. A third field starting with '0' gives
        // +count, anything else gives -count. If "rt,x,0" is the third valid line, rt = 3; if
        // "acc,x,1" is the fourth, acc = -4.
        positions[Utf8ToUtf16(fields[0])] = (!fields[2].empty() && fields[2][0] == '0') ? count : -count;
    }
    return positions;
}

// A number in decimal, as std::to_string writes it, without a string of
// its own: the export writes several on every row.
void AppendNumber(std::u16string& out, int64_t value)
{
    // 24 units leave room for the longest int64: 19 digits and a sign.
    char16_t digits[24];
    size_t at = sizeof digits / sizeof digits[0];
    // Negating as unsigned keeps the most negative int64 workable: its magnitude,
    // 9223372036854775808, fits in uint64 but not in int64.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do
    {
        // Digits fill from the end backwards, so -42 leaves '-','4','2' in the last three slots.
        // The do-while writes "0" for zero.
        digits[--at] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--at] = u'-';
    out.append(digits + at, sizeof digits / sizeof digits[0] - at);
}

int CompareIgnoreCase(std::u16string_view a, std::u16string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const char16_t x = ToUpperUtf16(a[i]);
        const char16_t y = ToUpperUtf16(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When the folded prefixes are equal, the shorter text sorts first, so "rt" comes before
    // "RTx".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

std::string TabExport::ExportFileName(const std::string& name)
{
    // "data.txt" is kept as given; "data" becomes "data-Export.txt".
    return EndsWithTxt(name) ? name : name + "-Export.txt";
}

// Must come first. It builds the columns, the placements and the per-level tables, opens the file,
// and writes the heading row and the session. Records then arrive parents before children, because
// each row reads its ancestors' slots in m_path.
bool TabExport::Begin(const std::string& name, const std::string& definitionFile, const CTessalyFile& image)
{
    m_image = &image;
    const auto definition = ReadDefinition(definitionFile);
    // Level names start at level 2, so two names give a deepest level of 3.
    const int deepest = static_cast<int>(image.m_levelNames.size()) + 1;

    std::vector<Column> all;
    auto add = [&all](std::u16string name, int level, int kind, bool multi = false, uint32_t variable = 0)
    {
        Column c;
        c.name = std::move(name);
        c.level = level;
        c.kind = kind;
        c.multiLevel = multi;
        c.variable = variable;
        all.push_back(std::move(c));
    };
    // Column kinds, as WriteRow reads them: 0 experiment, 1 subject, 2 session number, 3 a level's
    // record number, 4 a variable's value at one level.
    add(u"ExperimentName", 1, 0);
    add(u"Subject", 1, 1);
    add(u"Session", 1, 2);
    for (int n = 2; n <= deepest; ++n)
        add(image.m_levelNames[n - 2], n, 3);
    for (uint32_t v = 0; v < image.m_variables.size(); ++v)
    {
        const VariableInfo& var = image.m_variables[v];
        const bool multi = var.LevelCount() > 1;
        // One column for each level at which the variable was marked.
        for (int n = 1; n <= deepest; ++n)
            if (var.levels[n - 1] != 0)
                add(var.name, n, 4, multi, v);
    }
    for (Column& c : all)
    {
        c.heading = c.name;
        // A variable logged at several levels carries its level in the heading. With levels 2 and
        // 3 named Block and Trial, "rt" shows as "rt[Block]" and "rt[Trial]"; at level 1 it shows
        // "[Session]".
        if (c.multiLevel)
            c.heading +=
                u"[" + (c.level == 1 ? std::u16string(u"Session") : image.m_levelNames[c.level - 2]) + u"]";
    }

    std::vector<Column> selected;
    std::vector<Column> remaining;
    for (Column& c : all)
    {
        // Selection matches the plain name. Names absent from the definition go to the
        // default-ordered tail, positive ones are chosen, and negative ones are left out of the
        // export.
        if (definition.empty())
        {
            remaining.push_back(std::move(c));
            continue;
        }
        const auto it = definition.find(c.name);
        if (it == definition.end())
            remaining.push_back(std::move(c));
        else if (it->second > 0)
            selected.push_back(std::move(c));
    }
    // Order among the chosen columns comes from the heading's position. A heading the definition
    // lacks gets 0, and the stable sort keeps such columns in their build order.
    auto positionOf = [&](const Column& c)
    {
        const auto it = definition.find(c.heading);
        return it == definition.end() ? 0 : it->second;
    };
    std::stable_sort(selected.begin(), selected.end(),
                     [&](const Column& a, const Column& b) { return positionOf(a) < positionOf(b); });
    // Default order puts experiment, subject and session first, then sorts by level. Within a
    // level, its record-number column comes before its variables, and the variables are sorted by
    // name, ignoring case.
    std::stable_sort(remaining.begin(), remaining.end(),
                     [](const Column& a, const Column& b)
                     {
                         const bool aId = a.kind <= 2;
                         const bool bId = b.kind <= 2;
                         if (aId || bId)
                             return aId && bId ? a.kind < b.kind : aId;
                         if (a.level != b.level)
                             return a.level < b.level;
                         if (a.kind != b.kind)
                             return a.kind == 3;
                         return CompareIgnoreCase(a.name, b.name) < 0;
                     });
    m_columns = std::move(selected);
    m_columns.insert(m_columns.end(), std::make_move_iterator(remaining.begin()),
                     std::make_move_iterator(remaining.end()));

    // Each name of each format is looked up once, by hash; a format's name
    // that matches more than one variable (names that differ only in case)
    // gives its value to each.
    std::unordered_map<std::u16string, std::vector<uint32_t>> variablesByName;
    variablesByName.reserve(image.m_variables.size());
    for (uint32_t v = 0; v < image.m_variables.size(); ++v)
        variablesByName[UpperUnits(image.m_variables[v].name)].push_back(v);
    // Indexed by format id, so slot 0 stays empty. The resize covers any id past the format count.
    m_placements.assign(image.m_formats.size() + 1, {});
    for (const RecordFormat& format : image.m_formats)
    {
        if (format.id >= m_placements.size())
            m_placements.resize(format.id + 1u);
        std::vector<Placement>& placements = m_placements[format.id];
        // Each placement maps a name's position in the format to a variable index, so Scatter
        // needs no name lookups per record.
        for (uint32_t i = 0; i < format.names.size(); ++i)
            if (const auto it = variablesByName.find(UpperUnits(format.names[i]));
                it != variablesByName.end())
                for (const uint32_t v : it->second)
                    placements.push_back({i, v});
    }
    // Each level's table starts with one null pointer per variable. Levels past kMaxLevels get no
    // table.
    for (int level = 1; level <= deepest && level <= kMaxLevels; ++level)
    {
        m_levelValues[level].assign(image.m_variables.size(), nullptr);
        m_levelSet[level].clear();
    }

    m_file = std::make_unique<ReplacementFile>(ExportFileName(name));
    if (!m_file->IsOpen())
    {
        // errno is kept so the caller can report why the file did not open.
        m_error = errno;
        return false;
    }
    // An earlier export of that name is participant data too.
    m_file->KeepOldAside();
    m_buffer.reserve(kExportBuffer);
    // The buffer holds raw bytes. assign both empties it and starts it with two lead bytes,
    // written ahead of the heading row.
    m_buffer.assign("\xFF\xFE");
    m_row.clear();
    // The heading row is the headings joined by tabs and ended by CR LF, like every row.
    for (size_t i = 0; i < m_columns.size(); ++i)
    {
        if (i > 0)
            m_row += u'\t';
        m_row += m_columns[i].heading;
    }
    PutUnits(m_row);
    EndLine();

    // The session is the first record on every path.
    LevelSlot& session = m_path[1];
    // Level 1's record-number slot holds the session number.
    session.number = static_cast<uint32_t>(image.m_session.session);
    session.format = image.m_session.format;
    session.values = image.m_session.values;
    // Level-1 values are scattered once here and stay for every later row.
    Scatter(1);
    // A session with no children still gets one row, written from a level-1 node whose childCount
    // is 0.
    if (image.m_session.childCount == 0)
    {
        RecordNode session;
        session.level = 1;
        OnRecord(session, image.m_session.values);
    }
    // False if writing the heading row already failed.
    return m_ok;
}

const std::u16string* TabExport::ValueAt(int level, uint32_t variable) const
{
    // A slot with no format means that level has no record on the current path, so it gives no
    // value.
    if (m_path[level].format == 0)
        return nullptr;
    const std::vector<const std::u16string*>& values = m_levelValues[level];
    return variable < values.size() ? values[variable] : nullptr;
}

void TabExport::Scatter(int level)
{
    if (level < 1 || level > kMaxLevels)
        return;
    std::vector<const std::u16string*>& table = m_levelValues[level];
    std::vector<uint32_t>& set = m_levelSet[level];
    // Clears only the entries set last time, as listed in set, so the cost follows the values
    // present rather than the number of variables.
    for (const uint32_t v : set)
        table[v] = nullptr;
    set.clear();
    const LevelSlot& slot = m_path[level];
    // An empty table means the level got none in Begin, for example past kMaxLevels or with no
    // variables.
    if (slot.format == 0 || slot.format >= m_placements.size() || table.empty())
        return;
    // The first of several values of one variable counts.
    for (const Placement& p : m_placements[slot.format])
        if (p.position < slot.values.size() && p.variable < table.size() && table[p.variable] == nullptr)
        {
            // These pointers into slot.values stay valid until that vector changes. Every change
            // in OnRecord and TakeRecord is followed by Scatter, which renews them.
            table[p.variable] = &slot.values[p.position];
            set.push_back(p.variable);
        }
}

void TabExport::OnRecord(const RecordNode& node, std::span<const std::u16string> values)
{
    // Level 1 is set once in Begin; only deeper records move the path.
    if (node.level >= 2)
    {
        LevelSlot& slot = m_path[node.level];
        slot.number = node.number;
        slot.format = node.format;
        // Element by element, so the slot's texts keep their storage.
        slot.values.assign(values.begin(), values.end());
        Scatter(node.level);
    }
    // Every record reaches WriteRow, but only a record with no children produces a row.
    WriteRow(node.level, node.childCount);
}

void TabExport::TakeRecord(const RecordNode& node, std::vector<std::u16string>& values)
{
    if (node.level >= 2)
    {
        LevelSlot& slot = m_path[node.level];
        slot.number = node.number;
        slot.format = node.format;
        // The swap takes the caller's values without copying; the caller gets the slot's previous
        // values back.
        slot.values.swap(values);
        Scatter(node.level);
    }
    WriteRow(node.level, node.childCount);
}

void TabExport::WriteRow(int level, uint32_t childCount)
{
    // Only leaves give rows, so each row carries its whole path from the session down. Nothing
    // more is written after a write failure.
    if (childCount != 0 || !m_ok)
        return;
    const SessionInfo& session = m_image->m_session;
    m_row.clear();
    for (size_t i = 0; i < m_columns.size(); ++i)
    {
        const Column& c = m_columns[i];
        if (i > 0)
            m_row += u'\t';
        // Columns deeper than this record's level show NULL, so a level-2 leaf shows NULL in every
        // level-3 column.
        if (c.level > level)
        {
            m_row += kNull;
            continue;
        }
        switch (c.kind)
        {
        case 0:
            m_row += session.experiment;
            break;
        case 1:
            AppendNumber(m_row, session.subject);
            break;
        case 2:
        case 3:
            // Level 1's slot holds the session number, so kinds 2 and 3 read the same way.
            AppendNumber(m_row, m_path[c.level].number);
            break;
        default:
        {
            const std::u16string* value = ValueAt(c.level, c.variable);
            // A multi-level variable with no value at its own level takes the nearest value above
            // the row's level. The search runs from level - 1 up to 1, looking only at levels
            // where the variable is marked.
            if (value == nullptr && c.multiLevel)
            {
                const VariableInfo& var = m_image->m_variables[c.variable];
                for (int n = level - 1; n >= 1 && value == nullptr; --n)
                    if (var.levels[n - 1] != 0)
                        value = ValueAt(n, c.variable);
            }
            m_row += value != nullptr ? *value : kNull;
        }
        }
    }
    // The row is empty only when there are no columns.
    if (m_row.empty())
        return;
    PutUnits(m_row);
    EndLine();
}

void TabExport::PutUnits(std::u16string_view text)
{
    // Little-endian units, as the machine holds them.
    static_assert(std::endian::native == std::endian::little);
    // Units are copied as raw bytes in the machine's order; the assert keeps the file
    // little-endian.
    m_buffer.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    if (m_buffer.size() >= kExportBuffer)
        Drain();
}

void TabExport::EndLine()
{
    PutUnits(u"\r\n");
}

void TabExport::Drain()
{
    // After the first failure nothing more is written. The buffer is cleared either way, so it
    // stops growing.
    if (m_ok && !m_buffer.empty())
    {
        // CountWritten counts only bytes from successful writes.
        m_ok = WriteAll(m_file->Fd(), m_buffer.data(), m_buffer.size());
        if (!m_ok)
            m_error = errno;
        else
            m_file->CountWritten(m_buffer.size());
    }
    m_buffer.clear();
}

bool TabExport::Settle()
{
    // Without Begin there is no file.
    if (!m_file)
        return false;
    // Drains and flushes, but leaves the file open and uncommitted, so more rows can follow.
    Drain();
    // A failed flush is found again, with its reason, by Commit's own.
    return m_ok && m_file->Flush();
}

bool TabExport::Commit()
{
    if (!m_file)
        return false;
    Drain();
    if (!m_ok)
    {
        // After a write failure the file is abandoned rather than committed in part.
        m_file->Abandon();
        return false;
    }
    if (!m_file->Commit())
    {
        // The errno of the failed commit is kept for the report.
        m_error = errno;
        return false;
    }
    return true;
}

// Headings in output order, matching the heading row.
std::vector<std::u16string> TabExport::Headings() const
{
    std::vector<std::u16string> out;
    for (const Column& c : m_columns)
        out.push_back(c.heading);
    return out;
}

} // namespace tessaly::datafile
