// The colour palette object of an 8-bit display: reads and sets entries of
// the display's palette from script records of R, G and B (32-bit each),
// never reaching past the script array's real length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/object/rte_object.h"
#include "display/engine/script_record_array.h"
#include "platform/display/surface.h"
#include "quill/qzvm.h"

// Bytes of one palette record: R, G, B as 32-bit integers.
constexpr size_t kPaletteRecordSize = 12;

// A run of palette records in a script array's storage.
using PaletteRecords = ScriptRecords;

// Sets count entries from base out of the records offset + base onwards
// (each channel cut to its low byte). Nothing changes, and false is
// answered, when base, count or offset is out of range or the records
// would run past the array.
bool SetPaletteFromRecords(tessaly::display::Palette& palette, int32_t base, int32_t count,
                           const PaletteRecords& records, int32_t offset);
// Writes count entries from base into the records offset + base onwards,
// under the same conditions.
bool GetPaletteIntoRecords(const tessaly::display::Palette& palette, int32_t base, int32_t count,
                           const PaletteRecords& records, int32_t offset);

class CColorPalette : public CRteObject
{
public:
    // The display's palette, or null for displays of more than 8 bits.
    using PaletteSource = std::function<std::shared_ptr<tessaly::display::Palette>()>;
    explicit CColorPalette(PaletteSource palette) : m_palette(std::move(palette)) {}

    std::string GetTypeName() const override { return "Palette"; }
    // Its display lets go of it: from now on it reads and sets nothing.
    void Detach() { m_palette = [] { return std::shared_ptr<tessaly::display::Palette>(); }; }
    void SetEntries(qzHTHREAD thread, int32_t base, int32_t count, qzHARRAY entries, int32_t offset);
    void GetEntries(qzHTHREAD thread, int32_t base, int32_t count, qzHARRAY entries, int32_t offset);

protected:
    ~CColorPalette() override = default;

private:
    PaletteSource m_palette;
};
