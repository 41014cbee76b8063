/*
 * Tests the resource string layer against a small numbered table, installed through
 * SetResourceInstance. The fixture restores the earlier instance afterwards. Texts are found by
 * number, and missing numbers give empty text. Formatting fills printf-style placeholders,
 * GetResourceStringField picks one field out of a delimited text, and numbered errors are raised
 * as CRteException. CEnumNameTable and the state with no table installed are tested separately.
 */
#include "common/resource_strings.h"

#include <gtest/gtest.h>

namespace
{

// Entry 3 is a tab-separated label list and entry 10 a comma list with empty fields, both used by
// the field tests. The other entries are format texts.
constexpr ResourceString kTable[] = {
    {3, "(invalid)\tPresses Only\tReleases Only\tPresses and Releases"},
    {10, "a,,b,"},
    {10000, "The allowable response was unrecognized: %s"},
    {10043, "Name cannot be empty"},
    {10058, "An error occurred while attempting to write to the Port I/O device driver\n\nLastError:0x%08x"},
    {10089, "No parameter '%s' for data type '%s'"},
};
constexpr ResourceInstance kInstance{"Test", kTable};

class ResourceStringsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The instance is global state shared by every test, so the earlier one is saved here for
        // TearDown to restore.
        m_previous = GetResourceInstance();
        SetResourceInstance(&kInstance);
    }
    void TearDown() override { SetResourceInstance(m_previous); }

private:
    const ResourceInstance* m_previous = nullptr;
};

TEST_F(ResourceStringsTest, LoadsAndFormatsNumberedTexts)
{
    EXPECT_EQ(LoadResourceString(10043), "Name cannot be empty");
    // Number 4 is not in the table, so loading and formatting both give empty text and the
    // arguments are ignored.
    EXPECT_EQ(LoadResourceString(4), "");
    EXPECT_EQ(FormatResourceString(4, 1, "x"), "");
    EXPECT_EQ(FormatResourceString(10000, "x"), "The allowable response was unrecognized: x");
    EXPECT_TRUE(FormatResourceString(10058, 5).ends_with("LastError:0x00000005"));
    // Extra arguments to a text with no placeholders are ignored.
    EXPECT_EQ(FormatResourceString(10043, 1, "ignored"), "Name cannot be empty");
    EXPECT_EQ(FormatResourceString(10089, "Source", "Long"), "No parameter 'Source' for data type 'Long'");
    // A text that asks for more arguments than given never reads past them.
    EXPECT_EQ(FormatResourceString(10089, "Source"), "No parameter 'Source' for data type '<?>'");
}

TEST_F(ResourceStringsTest, PicksFieldsOutOfLabelLists)
{
    struct Case
    {
        uint32_t id;
        int32_t index;
        const char* expected;
    };
    const Case cases[] = {
        {3, 0, "(invalid)"},
        {3, 2, "Releases Only"},
        {3, 3, "Presses and Releases"},
        {3, 4, "(unknown)"},
        {3, -1, "(unknown)"},
        {10, 1, ""},
        {10, 2, "b"},
        {10, 3, ""},
        {10, 4, "(unknown)"},
        {99, 0, "(unknown)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetResourceStringField(c.id, c.index, "(unknown)", c.id == 10 ? "," : "\t'"), c.expected)
            << c.id << "/" << c.index;
}

TEST_F(ResourceStringsTest, RaisesNumberedErrors)
{
    try
    {
        ThrowRteException(10000, "Foo");
        FAIL();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10000u);
        EXPECT_STREQ(e.ErrMsg(), "The allowable response was unrecognized: Foo");
        // ThrowRteException builds its message from text 10000 and is not fatal. MakeRteException
        // takes its fatal flag from the second argument.
        EXPECT_FALSE(e.IsFatal());
    }
    const CRteException fatal = MakeRteException(10043, true);
    EXPECT_TRUE(fatal.IsFatal());
    const CRteException unknown;
    // A default-built exception carries -9999 as an unsigned number, together with a fixed
    // message.
    EXPECT_EQ(unknown.ErrNum(), static_cast<uint32_t>(-9999));
    EXPECT_STREQ(unknown.ErrMsg(), "Unknown Error.");
    EXPECT_FALSE(unknown.IsFatal());
}

TEST(EnumNameTableTest, LooksUpTheFirstMatchingValue)
{
    // The {0, nullptr} row ends the table. Values not listed before it, here 6 and 0, give null.
    static const EnumName kCategories[] = {
        {1, "Misc"}, {2, "Timing"}, {3, "Analysis"}, {4, "Design"}, {5, "BestPractice"}, {0, nullptr},
    };
    const CEnumNameTable table(kCategories);
    EXPECT_STREQ(table.LookupEnumName(2), "Timing");
    EXPECT_EQ(table.LookupEnumName(6), nullptr);
    EXPECT_EQ(table.LookupEnumName(0), nullptr);
}

TEST(ResourceStringsNoTableTest, WithoutATableEveryTextIsEmpty)
{
    const ResourceInstance* previous = GetResourceInstance();
    // With no instance installed, every text is empty and a field lookup returns its default.
    SetResourceInstance(nullptr);
    EXPECT_EQ(LoadResourceString(10043), "");
    EXPECT_EQ(GetResourceStringField(3, 0, "dflt", "\t"), "dflt");
    SetResourceInstance(previous);
}

} // namespace
