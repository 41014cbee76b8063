// Clock definitions appended to the caller's node, report properties with
// their data types, and the start date text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "clocks/common/clock_definitions.h"
#include "clocks/common/clock_report.h"
#include "common/persist_xml.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;
using tessaly::xml::XmlTypedValue;

namespace
{

// Two definitions with different names, indexes and descriptions, so both the order of the copies
// and the contents of each can be told apart.
constexpr std::string_view kTwoDefinitions =
    "<?xml version=\"1.0\"?><ClockDefinitions>"
    "<ClockDefinition><Guid>{00000000-0000-0000-0000-000000000001}</Guid><Description>One</Description>"
    "<Filename>One.qzn</Filename><ClockIndexes><ClockIndex><Index>0</Index><Description></Description>"
    "</ClockIndex></ClockIndexes></ClockDefinition>"
    "<ClockDefinition><Guid>{00000000-0000-0000-0000-000000000002}</Guid><Description>Two</Description>"
    "<Filename>Two.qzn</Filename><ClockIndexes><ClockIndex><Index>3</Index><Description>Fast</Description>"
    "</ClockIndex></ClockIndexes></ClockDefinition></ClockDefinitions>";

// A root named ClockDefinitions set as the document element, as the script host passes it, so
// copies have an owner document to be made in.
XmlNode FreshRoot(XmlDocument& document)
{
    XmlNode root = document.CreateElement("ClockDefinitions");
    document.SetDocumentElement(root);
    return root;
}

TEST(ClockDefinitionsTest, AppendsEveryDefinitionInOrderEachTimeItIsAsked)
{
    XmlDocument document;
    XmlNode root = FreshRoot(document);
    EXPECT_EQ(AppendClockDefinitions(&root, kTwoDefinitions), 2);
    // A second call on the same root appends two more copies after the first two instead of
    // replacing them, giving four in all.
    EXPECT_EQ(AppendClockDefinitions(&root, kTwoDefinitions), 2);
    const std::vector<XmlNode> definitions = root.SelectNodes("ClockDefinition");
    ASSERT_EQ(definitions.size(), 4u);
    EXPECT_EQ(definitions[0].SelectSingleNode("Description").GetText(), "One");
    EXPECT_EQ(definitions[1].SelectSingleNode("ClockIndexes/ClockIndex/Index").GetText(), "3");
    EXPECT_EQ(definitions[1].SelectSingleNode("ClockIndexes/ClockIndex/Description").GetText(), "Fast");
    // The first definition's empty Description still exists as an element after copying.
    EXPECT_TRUE(definitions[0].SelectSingleNode("ClockIndexes/ClockIndex/Description"));
    // Element 3 is the second copy of Two, so the repeat kept the same order.
    EXPECT_EQ(definitions[3].SelectSingleNode("Filename").GetText(), "Two.qzn");
}

TEST(ClockDefinitionsTest, FailuresAreCodedAndTouchNothing)
{
    struct Case
    {
        std::string_view text;
        int32_t expected;
    } cases[] = {
        {"", clockdefs::kEmptyDefinitions},
        {"<ClockDefinitions><ClockDefinition>", clockdefs::kMalformedDefinitions},
        {"<?xml version=\"1.0\"?><Other><ClockDefinition/></Other>", 0},
        {"<?xml version=\"1.0\"?><ClockDefinitions/>", 0},
    };
    // Each case starts from a fresh root and must leave it with no child elements; text whose root
    // is not ClockDefinitions, or that holds no definition, yields 0 rather than an error code.
    for (const Case& c : cases)
    {
        XmlDocument document;
        XmlNode root = FreshRoot(document);
        EXPECT_EQ(AppendClockDefinitions(&root, c.text), c.expected) << c.text;
        EXPECT_TRUE(root.GetChildElements().empty());
    }
    EXPECT_EQ(AppendClockDefinitions(nullptr, kTwoDefinitions), clockdefs::kNoNode);
    XmlNode empty;
    // A default-constructed node is empty, which is reported as kNoNode just like a null pointer.
    EXPECT_EQ(AppendClockDefinitions(&empty, kTwoDefinitions), clockdefs::kNoNode);
}

TEST(ClockReportTest, PropertiesCarryTheirDataTypes)
{
    XmlNode root;
    auto document = PersistXML_CreateDocument("Clock", true, &root);
    ASSERT_TRUE(document);
    AddClockProperty(root, "Name", "string", XmlTypedValue::String("SNTPClock"));
    AddClockProperty(root, "MinOffset", "long", XmlTypedValue::Int64(-12));
    AddClockProperty(root, "StartTimestampFileTime", "ui8", XmlTypedValue::UInt64(134000000000000000ULL));
    AddClockProperty(root, "ClockJumped", "boolean", XmlTypedValue::Boolean(true));
    // A property for an empty node is dropped, so only the four before it are counted.
    AddClockProperty(XmlNode(), "Ignored", "string", XmlTypedValue::String("x"));
    const std::vector<XmlNode> properties = root.SelectNodes("Property");
    ASSERT_EQ(properties.size(), 4u);
    const char* types[] = {"string", "long", "ui8", "boolean"};
    // A boolean true reads back as 1, and the 64-bit values keep their exact digits and sign.
    const char* texts[] = {"SNTPClock", "-12", "134000000000000000", "1"};
    for (size_t i = 0; i < properties.size(); ++i)
    {
        const XmlNode value = properties[i].SelectSingleNode("PropertyValue");
        EXPECT_EQ(value.GetDataType(), types[i]);
        EXPECT_EQ(value.GetText(), texts[i]);
        // Every PropertyName carries the string data type whatever the value's type is.
        EXPECT_EQ(properties[i].SelectSingleNode("PropertyName").GetDataType(), "string");
    }
}

TEST(ClockReportTest, DateTextIsUtcWhateverTheLocalZone)
{
    // CET-1 is one hour ahead of UTC, so UTC midnight is 01:00 locally and local midnight is 23:00
    // UTC the day before; a formatter using local time would give other texts.
    setenv("TZ", "CET-1", 1); // a POSIX rule: needs no zone database
    tzset();
    // 2024-03-01 00:00:00 UTC, 13:45:09 that day, and local midnight (23:00 UTC the day before).
    EXPECT_EQ(FormatClockDateTextUtc(1709251200), "2024-03-01");
    EXPECT_EQ(FormatClockDateTextUtc(1709251200 + 13 * 3600 + 45 * 60 + 9), "2024-03-01T13:45:09Z");
    // One second past midnight already prints the full form with the time.
    EXPECT_EQ(FormatClockDateTextUtc(1709251200 + 1), "2024-03-01T00:00:01Z");
    // 3600 seconds earlier is local midnight in CET-1 but 23:00 UTC, so the time is printed and
    // the date is 29 February.
    EXPECT_EQ(FormatClockDateTextUtc(1709247600), "2024-02-29T23:00:00Z");
    // Restoring TZ keeps the zone change from reaching other tests in the same process.
    unsetenv("TZ");
    tzset();
}

} // namespace
