/*
 * Tests the module's resource string table. BaseKitStrings must be sorted by strictly rising id.
 * Creating and releasing one object-model object must leave this module's table as the resource
 * instance that the formatting and field lookups read. Every error number found in the module's
 * sources must have non-empty text in the table.
 */
#include "core/object/basekit_strings.h"

#include <gtest/gtest.h>

#include "core/object/rte_object.h"
#include "tests/support/raised_numbers.h"

namespace
{

TEST(BaseKitStringsTest, TableIsAscendingWithoutDuplicates)
{
    const auto strings = BaseKitStrings();
    ASSERT_FALSE(strings.empty());
    for (size_t i = 1; i < strings.size(); ++i)
        EXPECT_LT(strings[i - 1].id, strings[i].id) << strings[i].id;
}

TEST(BaseKitStringsTest, IsTheModuleTableOnceTheObjectModelIsUsed)
{
    auto* object = new CRteObject();
    // Only this object's creation and release run before the resource instance is read.
    object->Release();
    ASSERT_NE(GetResourceInstance(), nullptr);
    EXPECT_STREQ(GetResourceInstance()->moduleName, "BaseKit");

    EXPECT_EQ(FormatResourceString(10000, "x"), "The allowable response was unrecognized: x");
    EXPECT_TRUE(FormatResourceString(10058, 5).ends_with("LastError:0x00000005"));
    EXPECT_EQ(FormatResourceString(10043, 1), "Name cannot be empty");
    EXPECT_EQ(FormatResourceString(10051, "Keyboard", 0x4666, "Failed"),
              "An error occurred while attempting to open the device\n\nDevice Name: Keyboard\nError: "
              "0x00004666\nMessage: 'Failed'");
    EXPECT_EQ(GetResourceStringField(3, 1, "(unknown)", "\t'"), "Presses Only");
    EXPECT_EQ(GetResourceStringField(3, 2, "(unknown)", "\t'"), "Releases Only");
    // Field 4 does not exist in this text, so the given default comes back.
    EXPECT_EQ(GetResourceStringField(3, 4, "(unknown)", "\t'"), "(unknown)");
    EXPECT_EQ(LoadResourceString(10008), "");
}

TEST(BaseKitStringsTest, EveryNumberTheModuleRaisesHasItsText)
{
    // This folder is core/object/tests: the module's sources are core's.
    const std::set<int32_t> raised =
        testsupport::RaisedNumbers(std::filesystem::path(TESSALY_TEST_DIR) / "../..");
    ASSERT_GT(raised.size(), 50u) << "the module's sources were not found";
    std::set<int32_t> table;
    for (const ResourceString& s : BaseKitStrings())
        if (s.text != nullptr && *s.text != '\0')
            table.insert(static_cast<int32_t>(s.id));
    for (const int32_t number : raised)
        EXPECT_TRUE(table.count(number)) << number;
}

} // namespace
