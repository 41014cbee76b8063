// The table of Tempra slots a script picks its device from: the slots kept
// stable across runs by identity.xml, and every attached device probed for
// whether it can be opened or is held by another program.
#pragma once

#include "tempra/driver/usb_transport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

enum TempraIdentityStatus : int32_t
{
    TEMPRA_IDENTITY_KNOWN = 0,     // in the file, not seen attached
    TEMPRA_IDENTITY_AVAILABLE = 1, // attached and opened for the probe
    TEMPRA_IDENTITY_HELD = 2,      // attached, held by another program
    TEMPRA_IDENTITY_FREE = 3,
};

struct TEMPRA_IDENTITY_ENTRY
{
    uint16_t slot;
    int32_t status;
    char16_t serialNumber[16]; // zero-terminated, at most 15 code units
    char16_t friendlyName[16];
    uint32_t firmwareWord;
    uint32_t apiWord;
};

constexpr uint32_t kTempraIdentityFileApiWord = 0x00210001;
constexpr uint32_t kTempraIdentityProbedApiWord = 0x00010021;

class CTempraIdentityTable
{
public:
    static constexpr int kEntryCount = 127;

    // Reads the file at the default place and probes the default transport.
    CTempraIdentityTable();
    // Reads `file` (a missing or damaged one is no error) and probes the
    // devices `transport` lists.
    CTempraIdentityTable(const std::string& file, std::shared_ptr<IUsbTransport> transport);

    // $XDG_DATA_HOME (or ~/.local/share) joined with Zvk/Tempra/identity.xml.
    static std::string DefaultFilePath();

    // A copy of the entry; an index past the table gives a free entry.
    TEMPRA_IDENTITY_ENTRY GetEntry(uint32_t index) const;
    int GetEntryCount() const { return kEntryCount; }
    // The index whose serial number equals `serial` ignoring case; -1 when
    // none does or `serial` is empty.
    int SlotOfSerial(const std::u16string& serial) const;
    // The index of the first free entry, or kEntryCount when none is left.
    int FirstFreeEntry() const;

    // Why the attached boxes that could not be opened were not ("the
    // Tempra SERIAL " and the reason, joined by "; "); empty when every one
    // opened or was held by another process.
    const std::string& GetProbeFailures() const { return m_probeFailures; }

private:
    void Clear();
    void LoadFile(const std::string& file);
    void Probe(const std::shared_ptr<IUsbTransport>& transport);

    std::array<TEMPRA_IDENTITY_ENTRY, kEntryCount> m_entries{};
    std::string m_probeFailures;
};
