// Opening and closing a device: the open sequence, every open-failure code,
// authorization and the answers' length checks.
#include "tempra/driver/tests/support/scripted_tempra.h"

#include <gtest/gtest.h>

namespace
{
class DeviceOpen : public ::testing::Test, public ScriptedFixture
{
};
} // namespace

TEST_F(DeviceOpen, OpensRunsTheSequenceAndCloses)
{
    ASSERT_EQ(device->Open(""), 0);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(device->SerialNumber(), "TP000123");
    EXPECT_EQ(device->Version1(), 1);
    EXPECT_EQ(device->Version2(), 7);
    auto policies = fake->Policies();
    for (uint8_t ep : {0x04, 0x81, 0x82, 0x88, 0x86})
        EXPECT_EQ(policies[ep], 1) << int(ep);
    EXPECT_EQ(policies.count(0x01), 0u);
    // The mirror load reads register 27 and three batches of 60.
    auto reads = tempra->Sent(26);
    ASSERT_GE(reads.size(), 5u);
    EXPECT_EQ(reads[0][3], 1);
    EXPECT_EQ(reads[0][4], 27);
    EXPECT_EQ(reads[3][4], 248);
    EXPECT_EQ(reads[3][12], 196);
    EXPECT_EQ(device->Close(), 0);
    EXPECT_FALSE(device->IsOpen());
    // The reader threads ended: no read is left pending on any endpoint.
    for (uint8_t ep : {0x81, 0x82, 0x86, 0x88})
        EXPECT_EQ(fake->PendingReads(ep), 0u) << int(ep);
}

// A command whose write failed never reached the box, and no answer comes
// for it: the exchange ends with the write's failure (-5) at once, kept for
// the message that tells why, instead of waiting out the answer's time (-9)
// at every step; an open whose every write fails ends so too.
TEST_F(DeviceOpen, AFailedCommandWriteEndsItsExchangeWithTheWritesFailure)
{
    ASSERT_EQ(device->Open(""), 0);
    EXPECT_EQ(device->LastWriteFailure(), UsbStatus::Ok);
    // (The fake still answers what it was written; a real box would not.)
    fake->SetWriteResult(UsbStatus::Failed, 0);
    EXPECT_EQ(device->ReadRegister(27, true), -5);
    EXPECT_EQ(device->LastWriteFailure(), UsbStatus::Failed);
    device->Close();

    EXPECT_EQ(device->Open(""), -38);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(device->LastWriteFailure(), UsbStatus::Failed);
    // A later open that writes well starts without the old failure.
    fake->SetWriteResult(UsbStatus::Ok);
    ASSERT_EQ(device->Open(""), 0);
    EXPECT_EQ(device->LastWriteFailure(), UsbStatus::Ok);
}

TEST_F(DeviceOpen, SecondFirmwareApiVersionOpensWithOne)
{
    tempra->version1 = 2;
    EXPECT_EQ(device->Open(""), 1);
    EXPECT_TRUE(device->IsOpen());
}

TEST_F(DeviceOpen, EveryFailureLeavesTheDeviceClosed)
{
    struct Case
    {
        const char* what;
        std::function<void(ScriptedFixture&)> arrange;
        std::string serial;
        int32_t code;
    } cases[] = {
        {"nothing attached", [](ScriptedFixture& t) { t.transport->Detach(t.fake); }, "", -1},
        {"enumeration fails",
         [](ScriptedFixture& t) { t.transport->enumerateStatus = UsbStatus::EnumerationFailed; }, "", -2},
        {"library missing", [](ScriptedFixture& t) { t.transport->available = UsbStatus::LibraryMissing; },
         "", -11},
        {"device file fails", [](ScriptedFixture& t) { t.fake->openStatus = UsbStatus::OpenFailed; }, "",
         -10},
        {"interface not claimed", [](ScriptedFixture& t) { t.fake->openStatus = UsbStatus::InitFailed; }, "",
         -7},
        {"all held", [](ScriptedFixture& t) { t.fake->held = true; }, "", -8},
        {"serial absent", [](ScriptedFixture&) {}, "NOPE", -14},
        {"status not confirmed", [](ScriptedFixture& t) { t.tempra->statusByte = 0x00; }, "", -38},
        {"authorization differs",
         [](ScriptedFixture& t)
         {
             t.tempra->answers[35] = [inner = t.tempra->answers[35]](const std::vector<uint8_t>& p)
             {
                 auto a = inner(p);
                 if (a.size() == 35)
                     a[5] ^= 1;
                 return a;
             };
         },
         "", -38},
        {"authorization answer too short",
         [](ScriptedFixture& t)
         {
             t.tempra->answers[35] = [inner = t.tempra->answers[35]](const std::vector<uint8_t>& p)
             {
                 auto a = inner(p);
                 if (a.size() == 35)
                     a.resize(3);
                 return a;
             };
         },
         "", -38},
        {"version answer missing", [](ScriptedFixture& t) { t.tempra->answers.erase(28); }, "", -9},
        {"version answer short",
         [](ScriptedFixture& t) {
             t.tempra->answers[28] = [](const std::vector<uint8_t>& p)
             { return ScriptedTempra::Header(p, 5); };
         },
         "", -5},
        {"register answer short",
         [](ScriptedFixture& t) {
             t.tempra->answers[26] = [](const std::vector<uint8_t>& p)
             { return ScriptedTempra::Header(p, 10); };
         },
         "", -5},
        {"parameter answer short",
         [](ScriptedFixture& t) {
             t.tempra->answers[24] = [](const std::vector<uint8_t>& p)
             { return ScriptedTempra::Header(p, 7); };
         },
         "", -5},
        {"device removed", [](ScriptedFixture& t) { t.fake->SetSubmitStatus(0x81, UsbStatus::Removed); }, "",
         -12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScriptedFixture t;
        c.arrange(t);
        EXPECT_EQ(t.device->Open(c.serial), c.code);
        EXPECT_FALSE(t.device->IsOpen());
        EXPECT_EQ(t.device->Connection(), nullptr);
    }
}

TEST_F(DeviceOpen, WithoutTheTimeBindingOpenFails)
{
    CTempraUsbDevice::SetModuleBinding(nullptr, nullptr);
    EXPECT_EQ(device->Open(""), -32);
    EXPECT_FALSE(device->IsOpen());
}

TEST_F(DeviceOpen, AReadBackThatRunsPastTheBlockFails)
{
    // A device that claims more data after the whole block was echoed.
    tempra->answers[35] = [inner = tempra->answers[35], this](const std::vector<uint8_t>& p)
    {
        auto a = inner(p);
        if (a.size() == 35)
            a[34] = 0x55;
        return a;
    };
    EXPECT_EQ(device->Open(""), -38);
    EXPECT_LE(tempra->readBacks.load(), 10);
}

TEST_F(DeviceOpen, OpenBySerialIsCaseInsensitive)
{
    EXPECT_EQ(device->Open("tp000123"), 0);
}

TEST_F(DeviceOpen, CloseOnAClosedDeviceIsQuiet)
{
    EXPECT_EQ(device->Close(), 0);
    EXPECT_EQ(device->Close(), 0);
}

TEST_F(DeviceOpen, MatchesOnlyKnownHardwareIds)
{
    transport->Add("UPPER", "USB\\VID_2266&PID_0008\\7");
    transport->Add("OTHER", "USB\\VID_2266&PID_0009\\7");
    uint8_t count = 0;
    std::string list = "x";
    EXPECT_EQ(device->Enumerate(nullptr, count, list), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list, "TP000123\tUPPER");
    std::string none;
    EXPECT_EQ(device->Enumerate(nullptr, count, none), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(none.empty());
}
