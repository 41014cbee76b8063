// Version records.
#include "core/object/rte_version.h"

#include <limits>

#include "core/object/basekit_strings.h"

namespace
{

// Stores value into part only when writable; otherwise it raises 10050 before the store, so part
// keeps its old value, which every public setter below relies on.
template <class V> void SetChecked(bool writable, V& part, V value)
{
    if (!writable)
    {
        EnsureBaseKitStrings();
        ThrowRteException(10050);
    }
    part = value;
}

} // namespace

// Each flag fixes for the record's lifetime whether that part's public setter may write; the
// Internal setters ignore the flags.
CRteVersion::CRteVersion(bool majorWritable, bool minorWritable, bool internalWritable, bool buildWritable,
                         bool patchWritable, bool servicePackWritable)
    : m_bMajorWritable(majorWritable), m_bMinorWritable(minorWritable), m_bInternalWritable(internalWritable),
      m_bBuildWritable(buildWritable), m_bPatchWritable(patchWritable),
      m_bServicePackWritable(servicePackWritable)
{
}

void CRteVersion::SetMajor(uint32_t value)
{
    SetChecked(m_bMajorWritable, m_nMajor, value);
}
void CRteVersion::SetMinor(uint32_t value)
{
    SetChecked(m_bMinorWritable, m_nMinor, value);
}
void CRteVersion::SetInternal(uint32_t value)
{
    SetChecked(m_bInternalWritable, m_nInternal, value);
}
void CRteVersion::SetBuild(uint32_t value)
{
    SetChecked(m_bBuildWritable, m_nBuild, value);
}
void CRteVersion::SetPatch(char16_t value)
{
    SetChecked(m_bPatchWritable, m_cPatch, value);
}
void CRteVersion::SetServicePack(uint32_t value)
{
    SetChecked(m_bServicePackWritable, m_nServicePack, value);
}

// Walks the parts in deciding order and returns at the first that differs. At level
// VersionServicePack (3) it compares Major, Minor, ServicePack and Internal, then stops at Build,
// whose fromLevel 4 exceeds 3. Records that differ only in Internal, 7 against 9, give -1.
int CRteVersion::Compare(const CRteVersion& other, enumVersion level) const
{
    struct Part
    {
        int fromLevel;
        uint32_t mine;
        // Patch is a char16_t widened to uint32_t here, so it compares by code unit.
        uint32_t theirs;
    };
    // The order in which parts decide; level 2 compares what level 1 does.
    const Part parts[] = {
        {std::numeric_limits<int>::min(), m_nMajor, other.m_nMajor}, // always
        {1, m_nMinor, other.m_nMinor},
        {3, m_nServicePack, other.m_nServicePack},
        {3, m_nInternal, other.m_nInternal},
        {4, m_nBuild, other.m_nBuild},
        {5, m_cPatch, other.m_cPatch},
    };
    for (const Part& part : parts)
    {
        // fromLevel never decreases down the list, so breaking at the first part above level skips
        // every later part too.
        if (level < part.fromLevel)
            break;
        if (part.mine != part.theirs)
            return part.mine < part.theirs ? -1 : 1;
    }
    return 0;
}

bool CRteVersion::IsEqual(const CRteVersion* other, enumVersion level) const
{
    return other != nullptr && Compare(*other, level) == 0;
}

bool CRteVersion::IsGreater(const CRteVersion* other, enumVersion level) const
{
    return other != nullptr && Compare(*other, level) > 0;
}

// Adds nothing of its own; it runs the base shutdown, which sets the shut-down flag.
void CRteVersion::Shutdown()
{
    CRteObject::Shutdown();
}
