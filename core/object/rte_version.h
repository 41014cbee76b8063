// The script object that carries a six-part version number, each part
// writable or read-only as chosen at construction.
#pragma once

#include <cstdint>

#include "core/object/rte_object.h"

class TESSALY_EXPORT CRteVersion : public CRteObject
{
public:
    // How far IsEqual and IsGreater compare: Major always, Minor from 1,
    // ServicePack and Internal from 3, Build from 4, Patch from 5.
    enum enumVersion : int32_t
    {
        VersionMajor = 0,
        VersionMinor = 1,
        VersionServicePack = 3,
        VersionBuild = 4,
        VersionPatch = 5,
    };

    // The writable flags of Major, Minor, Internal, Build, Patch and
    // ServicePack; by default every part is read-only.
    explicit CRteVersion(bool majorWritable = false, bool minorWritable = false,
                         bool internalWritable = false, bool buildWritable = false,
                         bool patchWritable = false, bool servicePackWritable = false);

    uint32_t GetMajor() const { return m_nMajor; }
    uint32_t GetMinor() const { return m_nMinor; }
    uint32_t GetInternal() const { return m_nInternal; }
    uint32_t GetBuild() const { return m_nBuild; }
    char16_t GetPatch() const { return m_cPatch; }
    uint32_t GetServicePack() const { return m_nServicePack; }

    // Raise 10050 when the part is read-only, leaving it unchanged.
    void SetMajor(uint32_t value);
    void SetMinor(uint32_t value);
    void SetInternal(uint32_t value);
    void SetBuild(uint32_t value);
    void SetPatch(char16_t value);
    void SetServicePack(uint32_t value);

    // For the module's own code: store without looking at the flags.
    void InternalSetMajor(uint32_t value) { m_nMajor = value; }
    void InternalSetMinor(uint32_t value) { m_nMinor = value; }
    void InternalSetInternal(uint32_t value) { m_nInternal = value; }
    void InternalSetBuild(uint32_t value) { m_nBuild = value; }
    void InternalSetPatch(char16_t value) { m_cPatch = value; }
    void InternalSetServicePack(uint32_t value) { m_nServicePack = value; }

    // False for a null other.
    bool IsEqual(const CRteVersion* other, enumVersion level) const;
    // Whether this record is greater than other at the given level; false
    // for a null other and for equal records.
    bool IsGreater(const CRteVersion* other, enumVersion level) const;

protected:
    ~CRteVersion() override = default;
    void Shutdown() override;

private:
    // Negative: this is smaller, 0 equal, positive: greater.
    int Compare(const CRteVersion& other, enumVersion level) const;

    uint32_t m_nMajor = 0;
    uint32_t m_nMinor = 0;
    uint32_t m_nInternal = 0;
    uint32_t m_nBuild = 0;
    char16_t m_cPatch = 0;
    uint32_t m_nServicePack = 0;
    bool m_bMajorWritable;
    bool m_bMinorWritable;
    bool m_bInternalWritable;
    bool m_bBuildWritable;
    bool m_bPatchWritable;
    bool m_bServicePackWritable;
};
