/*
 * Copies colour palette entries between a display palette and script arrays of records, in either
 * direction. Each record starts with red, green and blue as 32-bit integers, and records are
 * stepped by the array's element size. CColorPalette's SetEntries and GetEntries check the range
 * first, then open the script array and pass it to the copy only when the palette source yields a
 * palette.
 */
#include "display/engine/color_palette.h"

#include <cstring>

#include "display/engine/script_record_array.h"

namespace display = tessaly::display;

namespace
{

// Palette entries taken from script records may be animated and are never
// merged with system colours.
constexpr uint8_t kScriptEntryFlags = 5;

// The range the script asks for; any other call changes nothing.
bool RangeAllowed(int32_t base, int32_t count, int32_t offset)
{
    // The 64-bit sum keeps base + count from overflowing: base 250, count 6 passes (256), while
    // count 7 fails.
    return base >= 0 && count > 0 && int64_t(base) + count <= 256 && offset >= 0;
}

bool InRange(int32_t base, int32_t count, int32_t offset, const PaletteRecords& records)
{
    if (!RangeAllowed(base, count, offset))
        return false;
    if (!records.data || records.elementSize < kPaletteRecordSize)
        return false;
    // Records are read from index offset + base on, so offset 2, base 10, count 4 needs at least
    // 16 records.
    return uint64_t(offset) + uint64_t(base) + uint64_t(count) <= records.count;
}

int32_t Field(const uint8_t* record, int i)
{
    int32_t v;
    // Field i starts at byte 4 * i; memcpy reads it without any alignment need.
    std::memcpy(&v, record + 4 * i, 4);
    return v;
}

} // namespace

bool SetPaletteFromRecords(display::Palette& palette, int32_t base, int32_t count,
                           const PaletteRecords& records, int32_t offset)
{
    if (!InRange(base, count, offset, records))
        return false;
    // RangeAllowed caps count at 256, so this array always holds the whole range.
    display::PaletteEntry entries[256];
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* r = records.data + (size_t(offset) + size_t(base) + size_t(i)) * records.elementSize;
        // Each colour keeps only its low byte: 300 becomes 44.
        entries[i] = {uint8_t(Field(r, 0)), uint8_t(Field(r, 1)), uint8_t(Field(r, 2)), kScriptEntryFlags};
    }
    return !display::Failed(palette.SetEntries(base, count, entries));
}

bool GetPaletteIntoRecords(const display::Palette& palette, int32_t base, int32_t count,
                           const PaletteRecords& records, int32_t offset)
{
    if (!InRange(base, count, offset, records))
        return false;
    display::PaletteEntry entries[256];
    if (display::Failed(palette.GetEntries(base, count, entries)))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        uint8_t* r = records.data + (size_t(offset) + size_t(base) + size_t(i)) * records.elementSize;
        const int32_t rgb[3] = {entries[i].red, entries[i].green, entries[i].blue};
        // Only the first three fields are written; the rest of each record is left as it was.
        std::memcpy(r, rgb, sizeof rgb);
    }
    return true;
}

// Opens the script array for the copy only when the range is allowed, and
// closes it whatever the copy does.
template <class Copy>
static void CopyWithArray(const CColorPalette::PaletteSource& source, qzHTHREAD thread, int32_t base,
                          int32_t count, qzHARRAY entries, int32_t offset, Copy copy)
{
    if (!RangeAllowed(base, count, offset))
        return;
    // An empty source, or one returning no palette, copies nothing.
    const std::shared_ptr<display::Palette> palette = source ? source() : nullptr;
    ScriptRecordArray array(thread, entries, kPaletteRecordSize);
    if (palette)
        copy(*palette, base, count, array.Records(), offset);
}

void CColorPalette::SetEntries(qzHTHREAD thread, int32_t base, int32_t count, qzHARRAY entries,
                               int32_t offset)
{
    CopyWithArray(m_palette, thread, base, count, entries, offset, SetPaletteFromRecords);
}

void CColorPalette::GetEntries(qzHTHREAD thread, int32_t base, int32_t count, qzHARRAY entries,
                               int32_t offset)
{
    CopyWithArray(m_palette, thread, base, count, entries, offset, GetPaletteIntoRecords);
}
