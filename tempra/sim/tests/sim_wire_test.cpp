/*
 * Tests the simulator's wire framing and discovery-file format through round trips and rejections.
 * EncodeMessage and DecodeMessage turn a header plus payload into a byte record and back.
 * FormatDiscovery and ParseDiscovery do the same for a text entry. Each decoder's result tests
 * false on malformed input.
 */
#include "tempra/sim/sim_wire.h"

#include <gtest/gtest.h>

namespace tessaly::tempra::sim
{
namespace
{

TEST(SimWire, MessageRoundTripKeepsEveryField)
{
    // 65536 is 0x00010000, so in little-endian order only the value's third byte is nonzero.
    WireMessage m{{WireKind::Complete, 0x86, 0xA1B2C3D4u, WireStatus::Cancelled, 65536}, {1, 2, 3}};
    std::vector<uint8_t> bytes = EncodeMessage(m);
    ASSERT_EQ(bytes.size(), kWireHeaderSize + 3);
    // Little-endian id and value, as the framing comment says.
    EXPECT_EQ(bytes[4], 0xD4);
    // The id fills bytes 4 to 7, lowest byte first.
    EXPECT_EQ(bytes[7], 0xA1);
    // Finding the value's 0x01 byte at offset 14 places the value's first byte at offset 12.
    EXPECT_EQ(bytes[14], 0x01);
    auto back = DecodeMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->header.kind, WireKind::Complete);
    EXPECT_EQ(back->header.endpoint, 0x86);
    EXPECT_EQ(back->header.id, 0xA1B2C3D4u);
    EXPECT_EQ(back->header.status, WireStatus::Cancelled);
    EXPECT_EQ(back->header.value, 65536u);
    EXPECT_EQ(back->payload, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SimWire, MalformedRecordsAreRejected)
{
    std::vector<uint8_t> good = EncodeMessage({{WireKind::Abort, 0x82, 1, WireStatus::Ok, 0}, {}});
    // A record one byte shorter than a header fails, even though its bytes come from a valid
    // encoding.
    EXPECT_FALSE(DecodeMessage(good.data(), kWireHeaderSize - 1));
    std::vector<uint8_t> badKind = good;
    badKind[0] = 0;
    EXPECT_FALSE(DecodeMessage(badKind.data(), badKind.size()));
    // Kind bytes 0 and 8 are both refused by DecodeMessage.
    badKind[0] = 8;
    EXPECT_FALSE(DecodeMessage(badKind.data(), badKind.size()));
    // The record is zero-filled with a valid kind, but its payload is one byte over kMaxPayload.
    std::vector<uint8_t> huge(kWireHeaderSize + kMaxPayload + 1, 0);
    huge[0] = uint8_t(WireKind::Submit);
    EXPECT_FALSE(DecodeMessage(huge.data(), huge.size()));
}

TEST(SimWire, DiscoveryFileRoundTripAndRejects)
{
    DiscoveryEntry e{"USB\\VID_2266&PID_0007&REV_0100",
                     "TS000123",
                     "Tempra",
                     "/tmp/x/TS000123.sock",
                     "/tmp/x/ctl.sock",
                     4242};
    auto back = ParseDiscovery(FormatDiscovery(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hardwareId, e.hardwareId);
    EXPECT_EQ(back->serial, e.serial);
    EXPECT_EQ(back->socketPath, e.socketPath);
    EXPECT_EQ(back->controlPath, e.controlPath);
    EXPECT_EQ(back->pid, 4242);
    // CRLF line ends read the same.
    EXPECT_TRUE(ParseDiscovery("serial=A1\r\nsocket=/s\r\n"));
    struct Case
    {
        const char* text;
    } bad[] = {{"socket=/s\n"},                            // no serial
               {"serial=A1\n"},                            // no socket
               {"serial=../x\nsocket=/s\n"},               // serial that escapes the folder
               {"serial=A1\nsocket=relative\n"},           // relative socket path
               {"serial=12345678901234567\nsocket=/s\n"}}; // 17 characters
    // Each bad text is streamed into the failure message, so a failure names its case.
    for (const Case& c : bad)
        EXPECT_FALSE(ParseDiscovery(c.text)) << c.text;
}

} // namespace
} // namespace tessaly::tempra::sim
