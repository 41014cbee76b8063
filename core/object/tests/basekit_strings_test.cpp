#include "core/object/basekit_strings.h"

#include <gtest/gtest.h>

#include "core/object/rte_object.h"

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
    EXPECT_EQ(GetResourceStringField(3, 4, "(unknown)", "\t'"), "(unknown)");
    EXPECT_EQ(LoadResourceString(10008), "");
}

} // namespace
