// The parallel port device on the register-level fake with its four
// personalities: addresses from the driver, the lines read in both
// directions, debouncing by clock time, the collection modes, writing the
// data lines byte and bit, mode detection and configuration, the response
// names, and a port without a driver (closed, or an emulating device whose
// port failed).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/tests/input_fixture.h"
#include "devices/lpt/lpt_responses.h"
#include "devices/lpt/parallel_port_device.h"
#include "devices/lpt/tests/support/lpt_fixture.h"
#include "tests/fake_devices/fake_input_device.h"

using lpt_test::ErrorOf;
using tessaly::ParallelPersonality;

namespace
{

// Adds nothing to LptFixture: each test starts with a Ps2 port, an unopened device named "Lpt" and
// the clock at 1000 ms.
class ParallelPort : public lpt_test::LptFixture
{
};

TEST_F(ParallelPort, OpenTakesTheAddressesFromTheDriverAndRaisesTheControlPins)
{
    Open();
    EXPECT_EQ(m_device->GetState(), CDevice::StateOpen);
    EXPECT_EQ(m_device->GetBaseAddress(), lpt_test::kBase);
    EXPECT_EQ(m_device->GetEcrAddress(), lpt_test::kEcr);
    // The two reserved fields echo the base and ECR addresses the driver gave.
    EXPECT_EQ(m_device->GetReserved1(), lpt_test::kBase);
    EXPECT_EQ(m_device->GetReserved2(), lpt_test::kEcr);
    // Only the low four control bits are compared: after the open they must read 0x04.
    EXPECT_EQ(Space().GetControl() & 0x0F, 0x04);
}

TEST_F(ParallelPort, AnOpenWithoutAddressesFailsWithAddressInvalid)
{
    // Makes the fixture's driver refuse the address query for LPT1.
    lpt_test::AnswerQuery(false);
    std::string text;
    // The open surfaces as 10051 to the caller, while the device keeps the underlying 16000 as its
    // last error and stays closed.
    EXPECT_EQ(ErrorOf([&] { Open(); }, &text), 10051);
    EXPECT_NE(text.find("Message: 'Address Invalid'"), std::string::npos) << text;
    EXPECT_EQ(m_device->GetLastErrorNumber(), 16000);
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
}

TEST_F(ParallelPort, AddressesFromTheContextGoOnlyThroughTheDriver)
{
    auto* context = new MapContext();
    context->SetName("Settings");
    lpt_test::AnswerQuery(false);
    // With only a base address in the context the open still fails with 16000, yet the base parsed
    // from "888" is kept on the device.
    context->values["Lpt.BaseAddress"] = "888";
    EXPECT_EQ(ErrorOf([&] { Open(); }), 10051);
    EXPECT_EQ(m_device->GetLastErrorNumber(), 16000);
    EXPECT_EQ(m_device->GetBaseAddress(), 888);

    // Both given: the port at those addresses, reached through the driver.
    context->values["Lpt.ECRAddress"] = "&H77A";
    // With the ECR given as "&H77A" too, the hex text is read as 0x77A and the open succeeds; the
    // write then reaching the fake's latch shows the access goes through the driver.
    Open();
    EXPECT_EQ(m_device->GetEcrAddress(), 0x77A);
    m_device->WriteByte(0x99);
    EXPECT_EQ(Space().GetDataLatch(), 0x99);
    context->Release();
}

TEST_F(ParallelPort, DataLinesInInputDirectionArePressesAndReleases)
{
    Open();
    m_device->ConfigurePortForInput();
    ASSERT_FALSE(m_device->GetDataOutput());
    Space().SetInputLines(0x00);
    // This first poll only sets the all-low baseline; its records are not checked.
    Poll();
    Space().SetInputLines(0x01);
    m_clock.SetMilliseconds(1200);
    // Bit 0 going high is a press named "1", stamped with the clock at the poll (1200), with the
    // line byte in the low eight bits of extra1.
    const std::vector<lpt_test::Event> press = Poll();
    ASSERT_EQ(press.size(), 1u);
    EXPECT_EQ(press[0].response, "1");
    EXPECT_EQ(press[0].time, 1200u);
    EXPECT_EQ(press[0].extra1 & 0xFF, 0x01u);
    Space().SetInputLines(0x00);
    EXPECT_EQ(Responses(), std::vector<std::string>{"{-1}"});
    // Bits 0 and 7 rising together give two presses in bit order: bit n is named n+1, so 0x81
    // gives "1" then "8".
    Space().SetInputLines(0x81);
    EXPECT_EQ(Responses(), (std::vector<std::string>{"1", "8"}));
}

TEST_F(ParallelPort, AChangeIsReportedOnceItHeldForTheDebounceTime)
{
    // Mask 0xFF, collection mode 3, not inverted, debounce 10 ms.
    Open(0xFF, 3, false, 10);
    m_device->ConfigurePortForInput();
    Poll();
    m_clock.SetMilliseconds(1500);
    // Two polls at different times settle the baseline before any line changes.
    Poll();
    // High for 5 ms, then back: nothing.
    Space().SetInputLines(0x02);
    m_clock.SetMilliseconds(2000);
    EXPECT_TRUE(Poll().empty());
    m_clock.SetMilliseconds(2005);
    EXPECT_TRUE(Poll().empty());
    Space().SetInputLines(0x00);
    m_clock.SetMilliseconds(2006);
    EXPECT_TRUE(Poll().empty());
    // High and kept: reported at the first poll 10 ms after the change,
    // stamped with the change.
    Space().SetInputLines(0x02);
    m_clock.SetMilliseconds(2100);
    EXPECT_TRUE(Poll().empty());
    m_clock.SetMilliseconds(2109);
    EXPECT_TRUE(Poll().empty());
    // At 2109 the line had held for 9 ms, under the 10 ms debounce; at 2111 it has held for 11 ms,
    // so this poll reports it.
    m_clock.SetMilliseconds(2111);
    const std::vector<lpt_test::Event> events = Poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].response, "2");
    EXPECT_EQ(events[0].time, 2100u);
}

TEST_F(ParallelPort, PressesOnlyStillFollowReleases)
{
    // Collection mode 1 reports presses only; a release makes no record, but the device still
    // follows it, so the next press of the same line is reported again.
    Open(0xFF, 1);
    m_device->ConfigurePortForInput();
    Poll();
    Space().SetInputLines(0x04);
    EXPECT_EQ(Responses(), std::vector<std::string>{"3"});
    Space().SetInputLines(0x00);
    EXPECT_TRUE(Responses().empty());
    Space().SetInputLines(0x04);
    EXPECT_EQ(Responses(), std::vector<std::string>{"3"});
}

TEST_F(ParallelPort, TheFirstPollReportsTheControlPinsAndTheStatusLines)
{
    // Output direction: the status register, busy inverted, gives the bits:
    // busy reads 1 in the register (pin low), error pin high.
    Space().SetStatus(0x80 | 0x08);
    // Mask 4095 (0xFFF) takes in bits above the eight data lines, so the first poll also reports
    // the control and status lines.
    Open(4095);
    const std::vector<lpt_test::Event> events = Poll();
    std::vector<std::string> names;
    for (const lpt_test::Event& e : events)
        names.push_back(e.response);
    EXPECT_EQ(names, (std::vector<std::string>{"4", "A", "B", "C", "D"}));
    ASSERT_EQ(events.size(), 5u);
    // The second record's extra1 has all of bits 8 to 11 set.
    EXPECT_EQ(events[1].extra1 & 0xF00, 0xF00u);
}

TEST_F(ParallelPort, DataLinesAreWrittenByByteAndByBit)
{
    Open();
    // Only the low eight bits are written: 0x1A5 latches 0xA5.
    m_device->WriteByte(0x1A5);
    EXPECT_EQ(Space().GetDataLatch(), 0xA5);
    // ToggleBit flips one bit on each call: 0xA5, then 0xA4, then 0xA5 again.
    m_device->ToggleBit(0);
    EXPECT_EQ(Space().GetDataLatch(), 0xA4);
    m_device->ToggleBit(0);
    EXPECT_EQ(Space().GetDataLatch(), 0xA5);
    m_device->SetBit(1);
    m_device->ResetBit(7);
    // SetBit(1) gives 0xA7, and ResetBit(7) clears 0x80 from it: 0x27.
    EXPECT_EQ(Space().GetDataLatch(), 0x27);
    Space().SetStatus(0x78);
    // In output direction ReadCurrentByte gives the status register with bit 7 inverted: 0x78 ^
    // 0x80 = 0xF8.
    EXPECT_EQ(m_device->ReadCurrentByte(), 0x78 ^ 0x80);
    std::string text;
    // A bit outside 0 to 7 raises 16003 naming the bit; the latch is checked no further here.
    EXPECT_EQ(ErrorOf([&] { m_device->SetBit(8); }, &text), 16003);
    EXPECT_EQ(text, "Bit 8 is out of range (expected 0 - 7)");
    EXPECT_EQ(ErrorOf([&] { m_device->ResetBit(-1); }), 16003);
    m_device->ConfigurePortForInput();
    // In input direction a write raises 16002, and a read gives the input lines themselves (0x3C),
    // not the status register.
    EXPECT_EQ(ErrorOf([&] { m_device->WriteByte(1); }), 16002);
    Space().SetInputLines(0x3C);
    EXPECT_EQ(m_device->ReadCurrentByte(), 0x3C);
    m_device->ConfigurePortForOutput();
    EXPECT_TRUE(m_device->GetDataOutput());
    m_device->WriteByte(0x11);
    EXPECT_EQ(Space().GetDataLatch(), 0x11);
}

TEST_F(ParallelPort, TheFourKindsOfPortAreToldApart)
{
    // Each kind of port, the mode number DetectPortMode must give for it, and whether it can turn
    // its data lines into inputs.
    const struct
    {
        ParallelPersonality personality;
        int32_t mode;
        bool input;
    } cases[] = {
        {ParallelPersonality::Standard, 1, false},
        {ParallelPersonality::Ps2, 2, true},
        {ParallelPersonality::Epp, 3, true},
        {ParallelPersonality::Ecp, 4, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Use closes and releases the previous case's device and builds a new port and a new
        // device for this one.
        Use(c.personality);
        Open();
        EXPECT_EQ(m_device->DetectPortMode(), c.mode);
        m_device->ConfigurePortForInput();
        // The Standard port cannot turn its lines: after ConfigurePortForInput both the device and
        // the fake still show output.
        EXPECT_EQ(!m_device->GetDataOutput(), c.input);
        EXPECT_EQ(Space().DataLinesAreInputs(), c.input);
        if (c.personality == ParallelPersonality::Ecp)
        {
            // The ECP port switches through the ECR: its top three bits are 1 (byte mode) for
            // input and go back to 0 for output.
            EXPECT_EQ(Space().GetEcr() >> 5, 1); // byte mode
        }
        m_device->ConfigurePortForOutput();
        EXPECT_TRUE(m_device->GetDataOutput());
        EXPECT_FALSE(Space().DataLinesAreInputs());
        if (c.personality == ParallelPersonality::Ecp)
        {
            EXPECT_EQ(Space().GetEcr() >> 5, 0);
        }
    }
}

TEST_F(ParallelPort, ResponseNamesAndAllowableResponses)
{
    Open();
    for (const std::string text : {"3", "D", "{-A}", "8", "{-1}"})
    {
        // Each accepted name survives the round trip to a record and back; "{-x}" names the
        // release of x.
        CRawInputData* record = m_device->ConvertResponseToRawInputData(text);
        ASSERT_NE(record, nullptr) << text;
        EXPECT_EQ(m_device->ConvertRawInputDataToResponse(record), text);
        // The record the conversion made is dropped once checked.
        CReferencedObject::DropReference(record);
    }
    // Names the device does not know, names of more than one character, releases of unknown names
    // and the empty text give no record.
    for (const char* text : {"9", "E", "12", "{-E}", "0", ""})
        EXPECT_EQ(m_device->ConvertResponseToRawInputData(text), nullptr) << text;

    // A mask whose allowable responses run several names together ("3", "D", "{-A}") is accepted.
    CRteObject* mask =
        m_device->CreateInputMask("3D{-A}", "3", 1000, 1, 0, true, "", "", "", nullptr, nullptr);
    ASSERT_NE(mask, nullptr);
    mask->Release();
    std::string text;
    // One unknown name in the allowable responses fails the whole mask with 10000, and the text
    // names it.
    EXPECT_EQ(
        ErrorOf([&] { m_device->CreateInputMask("39", "3", 1000, 1, 0, true, "", "", "", nullptr, nullptr); },
                &text),
        10000);
    EXPECT_EQ(text, "The allowable response was unrecognized: 9");
}

TEST_F(ParallelPort, WithoutADriverThePortIsLeftAloneAndScriptsAreTold)
{
    // Before the first open there is no address: nothing happens.
    m_device->WriteByte(1);
    // Before any open there is no port, and a read gives 0.
    EXPECT_EQ(m_device->ReadCurrentByte(), 0);
    Open();
    m_device->WriteByte(0x42);
    m_device->Close();
    // Every port method on the closed device raises 10053, and the text names the method that was
    // called.
    const struct
    {
        const char* method;
        std::function<void()> call;
    } cases[] = {
        {"WriteByte", [&] { m_device->WriteByte(1); }},
        {"SetBit", [&] { m_device->SetBit(1); }},
        {"ResetBit", [&] { m_device->ResetBit(1); }},
        {"ToggleBit", [&] { m_device->ToggleBit(1); }},
        {"ReadCurrentByte", [&] { m_device->ReadCurrentByte(); }},
        {"ConfigurePortForInput", [&] { m_device->ConfigurePortForInput(); }},
        {"ConfigurePortForOutput", [&] { m_device->ConfigurePortForOutput(); }},
        {"DetectPortMode", [&] { m_device->DetectPortMode(); }},
    };
    for (const auto& c : cases)
    {
        std::string text;
        EXPECT_EQ(ErrorOf(c.call, &text), 10053) << c.method;
        EXPECT_NE(text.find(std::string("Method: ") + c.method), std::string::npos) << text;
    }
    // The latch still holds the 0x42 written before the close, so none of the failed calls reached
    // the port.
    EXPECT_EQ(Space().GetDataLatch(), 0x42);
}

TEST_F(ParallelPort, AnEmulatingDeviceWhosePortFailedCountsAsOpenButTouchesNothing)
{
    // An open fake keyboard gives the port device a device to emulate.
    auto* keyboard = new tessaly::FakeInputDevice();
    keyboard->SetName("Keys");
    ASSERT_EQ(keyboard->Open(), 0u);
    lpt_test::AnswerQuery(false); // the port cannot be found
    ParallelPortDeviceInfo info;
    info.LPT = 1;
    info.CollectionMode = 3;
    info.EmulateDeviceName = "Keys";
    m_device->OpenWithDeviceInfo(info);
    // With an emulated device set, a port that cannot be found still leaves the device open, with
    // 16000 as its last error.
    EXPECT_EQ(m_device->GetState(), CDevice::StateOpen);
    EXPECT_EQ(m_device->GetLastErrorNumber(), 16000);
    const int readsBefore = Space().GetAccessCount();
    m_device->Poll();
    // Polling reads no register: the fake's access count is unchanged.
    EXPECT_EQ(Space().GetAccessCount(), readsBefore);
    // Port methods still raise 10053, as on a closed device.
    EXPECT_EQ(ErrorOf([&] { m_device->WriteByte(1); }), 10053);
    EXPECT_EQ(ErrorOf([&] { m_device->SetBit(2); }), 10053);

    info.EmulateDeviceName = "Nobody";
    m_device->Close();
    // An emulate name that no open device has fails the open with 10052.
    EXPECT_EQ(ErrorOf([&] { m_device->OpenWithDeviceInfo(info); }), 10052);
    keyboard->Close();
    keyboard->Release();
}

TEST_F(ParallelPort, ADriverThatFailsIsRecordedAsTheOpenError)
{
    // The fake is set to fail its accesses; the open then fails with 10051, records a nonzero last
    // error and leaves the device closed.
    Space().FailAll(5);
    EXPECT_EQ(ErrorOf([&] { Open(); }), 10051);
    EXPECT_NE(m_device->GetLastErrorNumber(), 0);
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
}

} // namespace
