// The slot table: identity.xml read, attached devices probed, held devices
// listed, and damaged files or odd slots taken without harm.
#include "tempra/driver/tempra_identity.h"
#include "tempra/driver/tests/support/scripted_tempra.h"

#include "tests/support/environment_variable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Each test gets its own folder, named from the process id and the test name, so tests never share
// an identity.xml; the destructor removes the folder. transport, fake and device come from
// ScriptedFixture.
class TempraIdentity : public ::testing::Test, public ScriptedFixture
{
protected:
    TempraIdentity()
    {
        m_folder =
            fs::temp_directory_path() / ("tempra_identity_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
        m_file = (m_folder / "identity.xml").string();
        // The attached box's probed name; the first test expects it to replace the file's "Old
        // name" for that serial.
        fake->friendlyName = u"Lab box";
    }
    ~TempraIdentity() override { fs::remove_all(m_folder); }

    // Writes in binary so the damaged-file bytes such as \xff\xfe reach the file unchanged; the
    // temporary stream closes at the end of the statement, before any table reads the file.
    void WriteFile(const std::string& text) { std::ofstream(m_file, std::ios::binary) << text; }

    // Builds one BoxIdentity element; the values are pasted in without escaping, so callers pass
    // plain text.
    static std::string Identity(const std::string& slot, const std::string& serial, const std::string& name,
                                const std::string& firmware)
    {
        return "<BoxIdentity><Slot>" + slot + "</Slot><SerialNumber>" + serial +
               "</SerialNumber><FriendlyName>" + name + "</FriendlyName><FirmwareVersion>" + firmware +
               "</FirmwareVersion></BoxIdentity>";
    }

    // Reads a fixed 16-unit field up to its first zero unit, which is how the 15-unit names come
    // back as whole strings.
    static std::u16string Text(const char16_t (&field)[16]) { return std::u16string(field); }

    fs::path m_folder;
    std::string m_file;
};

} // namespace

TEST_F(TempraIdentity, FileSlotsAndProbedDevicesMeet)
{
    // A second box, absent from the file, takes the first free slot.
    auto other = transport->Add("TP000777");
    ScriptedTempra otherTempra(other);
    // With version1 1 and version2 9 the expected firmwareWord is 0x00010009: version1 in the
    // upper 16 bits, version2 in the lower.
    otherTempra.version1 = 1;
    otherTempra.version2 = 9;
    otherTempra.Install();
    other->friendlyName = u"A name longer than fifteen";
    WriteFile("<?xml version=\"1.0\"?><BoxIdentities>" + Identity("3", "tp000123", "Old name", "65543") +
              Identity("5", "TP000999", "Spare box", "65544") + Identity("0", "TP000555", "zero", "1") +
              Identity("128", "TP000556", "too high", "1") + Identity("7", "", "no serial", "1") +
              Identity("x", "TP000557", "not a number", "1") + "</BoxIdentities>");

    CTempraIdentityTable table(m_file, transport);
    // 127 entries, one for each slot 1 to 127; entry index is slot minus one, so GetEntry(2) is
    // slot 3.
    ASSERT_EQ(table.GetEntryCount(), 127);

    // Attached and free, matched ignoring case: the probed values replace the file's.
    const TEMPRA_IDENTITY_ENTRY three = table.GetEntry(2);
    EXPECT_EQ(three.slot, 3);
    EXPECT_EQ(three.status, TEMPRA_IDENTITY_AVAILABLE);
    EXPECT_EQ(Text(three.serialNumber), u"TP000123");
    EXPECT_EQ(Text(three.friendlyName), u"Lab box");
    EXPECT_EQ(three.firmwareWord, 0x00010007u);
    // The apiWord tells a probed entry from one known only from the file
    // (kTempraIdentityFileApiWord below).
    EXPECT_EQ(three.apiWord, kTempraIdentityProbedApiWord);

    // Known from the file only.
    const TEMPRA_IDENTITY_ENTRY five = table.GetEntry(4);
    EXPECT_EQ(five.status, TEMPRA_IDENTITY_KNOWN);
    EXPECT_EQ(Text(five.serialNumber), u"TP000999");
    EXPECT_EQ(Text(five.friendlyName), u"Spare box");
    // The FirmwareVersion text is taken as a decimal number: 65544 as written.
    EXPECT_EQ(five.firmwareWord, 65544u);
    EXPECT_EQ(five.apiWord, kTempraIdentityFileApiWord);

    // Not in the file: the first free slot, its name cut to 15 code units.
    const TEMPRA_IDENTITY_ENTRY first = table.GetEntry(0);
    // Slot 1 is free because the file's slot-0 entry was dropped rather than mapped to some slot.
    EXPECT_EQ(first.slot, 1);
    EXPECT_EQ(first.status, TEMPRA_IDENTITY_AVAILABLE);
    EXPECT_EQ(Text(first.serialNumber), u"TP000777");
    EXPECT_EQ(Text(first.friendlyName), u"A name longer t");
    EXPECT_EQ(first.firmwareWord, 0x00010009u);

    // Slots 0, 128, a text slot and an empty serial are skipped.
    EXPECT_EQ(table.SlotOfSerial(u"TP000555"), -1);
    EXPECT_EQ(table.SlotOfSerial(u"TP000556"), -1);
    EXPECT_EQ(table.SlotOfSerial(u"TP000557"), -1);
    EXPECT_EQ(table.GetEntry(6).status, TEMPRA_IDENTITY_FREE);
    EXPECT_EQ(table.SlotOfSerial(u"tp000999"), 4);
    EXPECT_EQ(table.SlotOfSerial(u""), -1);
    // Index 1, that is slot 2: slot 1 now holds TP000777.
    EXPECT_EQ(table.FirstFreeEntry(), 1);

    // Past the table: a free, empty entry.
    const TEMPRA_IDENTITY_ENTRY past = table.GetEntry(127);
    EXPECT_EQ(past.status, TEMPRA_IDENTITY_FREE);
    EXPECT_EQ(Text(past.serialNumber), u"");

    // Probing opened and closed each box again: both can be opened now.
    EXPECT_EQ(device->Open("TP000123"), 0);
    EXPECT_EQ(device->Close(), 0);
}

TEST_F(TempraIdentity, AHeldDeviceIsListedAtItsSlotWithNothingReadBack)
{
    WriteFile("<BoxIdentities>" + Identity("9", "TP000123", "Held box", "65543") + "</BoxIdentities>");
    ASSERT_EQ(device->Open(""), 0); // this process holds it; the probe must ask through the sharing channel
    CTempraIdentityTable table(m_file, transport);
    const TEMPRA_IDENTITY_ENTRY nine = table.GetEntry(8);
    EXPECT_EQ(nine.slot, 9);
    EXPECT_EQ(nine.status, TEMPRA_IDENTITY_HELD);
    // A held box gives nothing back, and the file's serial and firmware for slot 9 are not put in
    // their place either.
    EXPECT_EQ(Text(nine.serialNumber), u"");
    EXPECT_EQ(nine.firmwareWord, 0u);
    EXPECT_EQ(nine.apiWord, kTempraIdentityProbedApiWord);
    // Building the table left this process's own open in place.
    EXPECT_TRUE(device->IsOpen());
}

TEST_F(TempraIdentity, MissingOrDamagedFilesLeaveEverySlotFreeBeforeProbing)
{
    // With no box attached nothing is probed, so any non-free entry could only come from the file.
    transport->Detach(fake);
    for (const char* text :
         {"", "<BoxIdentities><BoxIdentity><Slot>3</Slot>", "\xff\xfe garbage",
          "<Other><BoxIdentity><Slot>3</Slot><SerialNumber>A</SerialNumber></BoxIdentity></Other>"})
    {
        WriteFile(text);
        CTempraIdentityTable table(m_file, transport);
        for (int i = 0; i < table.GetEntryCount(); ++i)
        {
            ASSERT_EQ(table.GetEntry(i).status, TEMPRA_IDENTITY_FREE) << text << " entry " << i;
            // Free entries still carry their slot number, index plus one.
            ASSERT_EQ(table.GetEntry(i).slot, i + 1);
        }
    }
    CTempraIdentityTable missing((m_folder / "absent.xml").string(), transport);
    // With the file absent and no box attached, index 0 (slot 1) is the first free entry.
    EXPECT_EQ(missing.FirstFreeEntry(), 0);
}

TEST(TempraIdentityPath, LivesInTheUsersLocalDataFolder)
{
    EnvironmentVariable data("XDG_DATA_HOME");
    data.Set("/data/of/user");
    // The path is XDG_DATA_HOME followed by Zvk/Tempra/identity.xml.
    EXPECT_EQ(CTempraIdentityTable::DefaultFilePath(), "/data/of/user/Zvk/Tempra/identity.xml");
}
