/*
 * Builds the table of 127 device slots. Every slot starts free, entries from an XML file take the
 * slots they name, and then each device the transport lists is opened once to fill or replace a
 * slot. A probed serial goes to the slot that already holds it (ignoring case) or else to the
 * first free slot. A device that fails to open for a reason other than being already open is
 * described in a failure text instead. Helpers copy UTF-16 text into fixed 16-unit fields and
 * compare against them.
 */
#include "tempra/driver/tempra_identity.h"

#include "platform/file/user_folders.h"
#include "platform/text/utf.h"
#include "platform/xml/xml_document.h"
#include "tempra/driver/tempra_file_path.h"
#include "tempra/driver/tempra_result.h"
#include "tempra/driver/tempra_usb_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// A free entry has zeroed text and numbers, and its status is FREE.
TEMPRA_IDENTITY_ENTRY FreeEntry(uint16_t slot)
{
    TEMPRA_IDENTITY_ENTRY entry{};
    entry.slot = slot;
    entry.status = TEMPRA_IDENTITY_FREE;
    return entry;
}

// Longer texts are cut so the field keeps its terminating zero.
void CopyText(char16_t (&field)[16], const std::u16string& text)
{
    // A 20-unit serial keeps its first 15 units; index 15 and beyond stay zero.
    const size_t n = std::min<size_t>(text.size(), 15);
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.begin(), n, field);
}

char16_t IdentityLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool IdentityEqualNoCase(const std::u16string& a, const char16_t (&field)[16])
{
    size_t i = 0;
    for (; i < a.size(); ++i)
    {
        // This is a match only if `a` is the whole text of the field; an `a` longer than 15 units,
        // or a field that ends early, is a mismatch.
        if (i >= 15 || field[i] == u'\0' || IdentityLower(a[i]) != IdentityLower(field[i]))
            return false;
    }
    // Once all of `a` has matched, the field must end here too, either at its zero or at the
    // 15-unit limit.
    return i == 15 || field[i] == u'\0';
}

// A number as the file writes it; anything else counts 0, which leaves an
// entry with a slot outside 1-127 skipped rather than guessed at.
int64_t NumberOf(const std::string& text)
{
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t' || *begin == '\r' || *begin == '\n')
        ++begin;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(begin, &end, 10);
    // An out-of-range value sets errno and counts as 0; trailing text is not checked, so "12abc"
    // gives 12.
    if (end == begin || errno != 0)
        return 0;
    return value;
}

std::string ChildText(const XmlNode& node, const char* name)
{
    const XmlNode child = node.SelectSingleNode(name);
    return child ? child.GetText() : std::string();
}

} // namespace

CTempraIdentityTable::CTempraIdentityTable()
    : CTempraIdentityTable(DefaultFilePath(), DefaultTempraTransport())
{
}

// The order matters: Probe runs after the file is loaded, so an attached device lands in the slot
// the file gave its serial.
CTempraIdentityTable::CTempraIdentityTable(const std::string& file, std::shared_ptr<IUsbTransport> transport)
{
    Clear();
    LoadFile(file);
    Probe(transport);
}

std::string CTempraIdentityTable::DefaultFilePath()
{
    return CTempraFilePath::Join(tessaly::LocalApplicationDataFolder(), "Zvk\\Tempra\\identity.xml");
}

void CTempraIdentityTable::Clear()
{
    for (int i = 0; i < kEntryCount; ++i)
        m_entries[i] = FreeEntry(static_cast<uint16_t>(i + 1));
}

void CTempraIdentityTable::LoadFile(const std::string& file)
{
    XmlDocument document;
    // A missing file, or one that does not load, leaves the table as Clear made it.
    if (file.empty() || !document.LoadFile(file))
        return;
    for (const XmlNode& identity : document.GetDocumentElement().SelectNodes("/BoxIdentities/BoxIdentity"))
    {
        const int64_t slot = NumberOf(ChildText(identity, "Slot"));
        const std::u16string serial = tessaly::Utf8ToUtf16(ChildText(identity, "SerialNumber"));
        // An entry is skipped if it has no serial or its slot is outside 1-127; a later entry for
        // the same slot replaces an earlier one.
        if (serial.empty() || slot < 1 || slot > kEntryCount)
            continue;
        TEMPRA_IDENTITY_ENTRY& entry = m_entries[slot - 1];
        // The entry is reset first so that nothing of an earlier entry for the same slot survives.
        entry = FreeEntry(static_cast<uint16_t>(slot));
        entry.status = TEMPRA_IDENTITY_KNOWN;
        CopyText(entry.serialNumber, serial);
        CopyText(entry.friendlyName, tessaly::Utf8ToUtf16(ChildText(identity, "FriendlyName")));
        entry.firmwareWord = static_cast<uint32_t>(NumberOf(ChildText(identity, "FirmwareVersion")));
        entry.apiWord = kTempraIdentityFileApiWord;
    }
}

void CTempraIdentityTable::Probe(const std::shared_ptr<IUsbTransport>& transport)
{
    if (!transport)
        return;
    std::string list;
    {
        // The lister goes out of scope before the first device is opened on the same transport.
        CTempraUsbDevice lister(transport);
        list = lister.GetSerialNumbers();
    }
    std::istringstream serials(list);
    std::string serial;
    // The serials come as one tab-separated text; the empty fields left by doubled tabs are
    // skipped.
    while (std::getline(serials, serial, '\t'))
    {
        if (serial.empty())
            continue;
        CTempraUsbDevice device(transport);
        const int32_t result = device.Open(serial);
        if (result != 0 && result != TEMPRA_ERROR_ALREADY_OPENED)
        {
            // A box that is there but cannot be opened is told apart from
            // no box at all: the open that finds none says why.
            std::string why = "could not be opened (error " + std::to_string(result) + ")";
            if (device.LastWriteFailure() != UsbStatus::Ok)
                why = "takes no command: a command written to it failed (" +
                      std::string(UsbStatusText(device.LastWriteFailure())) +
                      "), so it could not be opened "
                      "(error " +
                      std::to_string(result) + ")";
            m_probeFailures +=
                (m_probeFailures.empty() ? "the Tempra " : "; the Tempra ") + serial + " " + why;
            continue;
        }
        // ALREADY_OPENED is the only other result that reaches this point, and it marks the slot
        // as held.
        const bool opened = result == 0;
        // The slot follows the serial the device was listed under, so a held
        // device still lands at its own slot although nothing of it can be
        // read back.
        int index = SlotOfSerial(tessaly::Utf8ToUtf16(serial));
        if (index < 0)
            index = FirstFreeEntry();
        // If the serial has no slot and no slot is free, the device is closed and left out of the
        // table.
        if (index >= kEntryCount)
        {
            device.Close();
            continue;
        }
        // The entry is rebuilt from a free one, so a held device's slot loses the name, serial and
        // firmware the file gave it.
        TEMPRA_IDENTITY_ENTRY entry = FreeEntry(static_cast<uint16_t>(index + 1));
        entry.status = opened ? TEMPRA_IDENTITY_AVAILABLE : TEMPRA_IDENTITY_HELD;
        entry.apiWord = kTempraIdentityProbedApiWord;
        if (opened)
        {
            std::string name;
            if (device.ReadStringDescriptor4(name) == 0)
                CopyText(entry.friendlyName, tessaly::Utf8ToUtf16(name));
            CopyText(entry.serialNumber, tessaly::Utf8ToUtf16(device.ReadSerialNumber()));
            // Version1 goes into the high 16 bits and Version2 into the low 16 bits, e.g. 2 and 5
            // give 0x00020005.
            entry.firmwareWord = (static_cast<uint32_t>(device.Version1()) << 16) | device.Version2();
        }
        m_entries[index] = entry;
        device.Close();
    }
}

TEMPRA_IDENTITY_ENTRY CTempraIdentityTable::GetEntry(uint32_t index) const
{
    // An index outside the table gives a free entry whose slot is 0.
    if (index >= static_cast<uint32_t>(kEntryCount))
        return FreeEntry(0);
    return m_entries[index];
}

int CTempraIdentityTable::SlotOfSerial(const std::u16string& serial) const
{
    if (serial.empty())
        return -1;
    for (int i = 0; i < kEntryCount; ++i)
    {
        if (IdentityEqualNoCase(serial, m_entries[i].serialNumber))
            return i;
    }
    return -1;
}

int CTempraIdentityTable::FirstFreeEntry() const
{
    for (int i = 0; i < kEntryCount; ++i)
    {
        if (m_entries[i].status == TEMPRA_IDENTITY_FREE)
            return i;
    }
    return kEntryCount;
}
