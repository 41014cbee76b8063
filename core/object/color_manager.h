// The module's collection of the 139 named colours (script object "Color").
// It declares its own script class after BaseKit's members and answers the
// calls of the dispatch indices it owns before the module's table does.
#pragma once

#include <cstdint>

#include "core/object/color.h"
#include "core/object/rte_collection.h"
#include "core/script/binding_table.h"

class TESSALY_EXPORT CColorManager : public CRteCollection, public IBindingCommandHandler
{
public:
    // Fills the collection with the colour table, keyed by lower-case name.
    CColorManager();

    // Declares ColorManager with Item (by name and by number), one property
    // per colour and the constant Color, with indices from firstIndex on.
    void DeclarePrototypes(qzHPROTOLIST list, int32_t firstIndex) override;
    bool CanHandleCommand(uint16_t index) override;
    void HandleCommand(uint16_t index, qzHTHREAD thread, int32_t count, qzARGS* args) override;

    int32_t GetFirstIndex() const { return m_nFirstIndex; }
    int32_t GetLastIndex() const { return m_nLastIndex; }

    // The value of a colour name (compared without case), 0 when unknown.
    uint32_t LookupColor(std::string_view name);

protected:
    ~CColorManager() override = default;

private:
    int32_t m_nFirstIndex = -1;
    int32_t m_nLastIndex = -2;
};

// The module's colour manager, created on first use and installed as the
// first handler of script calls and as the lookup of colour names; null
// only when it cannot be made. No reference is added.
TESSALY_C_EXPORT CColorManager* qzxGetColorManager();
// Releases the module's colour manager (Term).
void ReleaseColorManager();
