// The binding to the experiment design module: loaded by full path from a
// folder, its conversion export bound when present, silent when not.
#include <gtest/gtest.h>

#include "core/object/rte_object.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/simple_context.h"

namespace
{

class DesignKitBindingPlain : public CRteObject
{
};

} // namespace

TEST(DesignKitBinding, BindsTheConversionOfTheModuleInTheFolder)
{
    auto* object = new DesignKitBindingPlain();

    LoadDesignKitBinding(DESIGNKIT_WITH_CONVERSION_DIR);
    ASSERT_TRUE(IsDesignKitBound());
    EXPECT_EQ(static_cast<void*>(qzxSimpleContextFromContext(object)), static_cast<void*>(object));

    LoadDesignKitBinding(DESIGNKIT_WITHOUT_CONVERSION_DIR);
    EXPECT_TRUE(IsDesignKitBound()) << "the module loads";
    EXPECT_EQ(qzxSimpleContextFromContext(object), nullptr) << "but has no conversion";

    FreeDesignKitBinding();
    EXPECT_FALSE(IsDesignKitBound());
    LoadDesignKitBinding(::testing::TempDir());
    EXPECT_FALSE(IsDesignKitBound()) << "no module in the folder";
    EXPECT_EQ(qzxSimpleContextFromContext(object), nullptr);
    object->Release();
}
