/*
 * Checks the bytes ArchiveWriter puts on a stream by handing it an in-memory IStreamWriter and
 * comparing what arrives, as hex text, with expected byte sequences. MemoryStream keeps every
 * accepted write and can be told to refuse writes past a byte limit. Hex turns the first bytes
 * into lowercase pairs, so a failure shows where the streams part. The tests cover the short and
 * long forms of text lengths and counts, class names written once and then referred to by number,
 * and a refused write making Close and Ok report failure.
 */
#include "design/datafile/archive_writer.h"

#include <gtest/gtest.h>

#include "platform/storage/storage.h"

using namespace tessaly::datafile;

namespace
{

class MemoryStream : public tessaly::storage::IStreamWriter
{
public:
    bool Write(const void* bytes, size_t size) override
    {
        // With m_failAfter at -1 nothing is refused. Otherwise a write that would take the total
        // past the limit fails as a whole and leaves m_bytes as it was, so a partly stored write
        // never happens.
        if (m_failAfter >= 0 && static_cast<int64_t>(m_bytes.size() + size) > m_failAfter)
            return false;
        m_bytes.append(static_cast<const char*>(bytes), size);
        return true;
    }
    bool Close() override { return true; }
    std::string m_bytes;
    int64_t m_failAfter = -1;
};

std::string Hex(const std::string& bytes, size_t limit = 16)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i)
    {
        if (i > 0)
            out += ' ';
        // The cast to uint8_t keeps bytes of 0x80 and above from becoming negative indexes into
        // digits on platforms where char is signed.
        out += digits[static_cast<uint8_t>(bytes[i]) >> 4];
        out += digits[static_cast<uint8_t>(bytes[i]) & 15];
    }
    return out;
}

TEST(ArchiveWriter, TextLengthsAndCountsTakeTheirShortAndLongForms)
{
    struct Case
    {
        size_t units;
        const char* prefix;
    };
    const Case texts[] = {
        {0, "ff fe ff 00"},
        {254, "ff fe ff fe"},
        {255, "ff fe ff ff ff 00"},
        {65533, "ff fe ff ff fd ff"},
        {65534, "ff fe ff ff ff ff fe ff 00 00"},
    };
    for (const Case& c : texts)
    {
        MemoryStream stream;
        ArchiveWriter a(stream);
        a.Text(std::u16string(c.units, u'x'));
        ASSERT_TRUE(a.Close());
        const std::string prefix = c.prefix;
        // Each byte takes three characters of the expected text except the last, which has no
        // trailing space, so (size + 1) / 3 is the prefix's byte count: "ff fe ff ff ff 00" is 17
        // characters, so six bytes.
        EXPECT_EQ(Hex(stream.m_bytes, (prefix.size() + 1) / 3), prefix) << c.units << " units";
        // Whatever the prefix, the texts follow it at two bytes per unit: 255 units give 6 + 510 =
        // 516 bytes.
        EXPECT_EQ(stream.m_bytes.size(), (prefix.size() + 1) / 3 + 2 * c.units);
    }
    MemoryStream stream;
    ArchiveWriter a(stream);
    a.Count(65534);
    a.Count(65535);
    a.DateTime(AutomationDate(1900, 1, 1, 12, 0, 0));
    ASSERT_TRUE(a.Close());
    // The expected text holds 20 bytes and Hex may show up to 32, so the comparison also fixes the
    // stream's total length at 20.
    EXPECT_EQ(Hex(stream.m_bytes, 32), "fe ff ff ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00 04 40");
}

TEST(ArchiveWriter, ClassesAreNamedOnceAndThenReferencedByNumber)
{
    MemoryStream stream;
    ArchiveWriter a(stream);
    a.NewObject("CEnum");    // class 1, object 2
    a.NewObject("CEnum");    // object 3
    a.NewObject("CSession"); // class 4, object 5
    a.NewObject("CSession"); // object 6
    ASSERT_TRUE(a.Close());
    EXPECT_EQ(Hex(stream.m_bytes, 64),
              "ff ff 01 00 05 00 43 45 6e 75 6d 01 80 ff ff 01 00 08 00 43 53 65 73 73 69 "
              "6f 6e 04 80");

    // A class numbered 32,767 or later takes the long form.
    MemoryStream big;
    ArchiveWriter b(big);
    b.NewObject("CDataValue"); // class 1, object 2
    for (int i = 0; i < 32763; ++i)
        b.NewObject("CDataValue"); // objects 3 .. 32765
    b.NewObject("CDataRecord");    // class 32766, object 32767
    b.NewObject("CDataRecord");    // short form 0xFFFE
    b.NewObject("CEnum");          // class 32769
    b.NewObject("CEnum");          // long form
    ASSERT_TRUE(b.Close());
    const std::string& bytes = big.m_bytes;
    EXPECT_EQ(Hex(bytes.substr(bytes.size() - 6)), "ff 7f 01 80 00 80");
    // Counting 19 bytes back from the end lands on the second CDataRecord's two-byte reference.
    // After it come 11 bytes for CEnum's first appearance, as long as the CEnum entry in the first
    // expectation, and the 6 bytes checked on the line before.
    EXPECT_EQ(Hex(bytes.substr(bytes.size() - 19, 2)), "fe ff");
}

TEST(ArchiveWriter, AFailedWriteFailsTheArchive)
{
    MemoryStream stream;
    stream.m_failAfter = 5000;
    ArchiveWriter a(stream);
    for (int i = 0; i < 3000; ++i)
        a.Dword(static_cast<uint32_t>(i));
    EXPECT_FALSE(a.Close());
    EXPECT_FALSE(a.Ok());
}

} // namespace
