// Targets made by the target region and their areas, read and written
// through VisualKit.Rect records, driven through the engine.
#include <gtest/gtest.h>

#include "core/runtime/target.h"
#include "core/script/module_state.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::Value;

// The record's layout as GetArea and SetArea read and write it, passed by address: left, top,
// right, bottom.
struct Rect
{
    int32_t left, top, right, bottom;
};

TEST(TargetBindings, RegionMakesTargetsAndAreasRoundTrip)
{
    qzHINSTANCE instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
    ASSERT_NE(instance, nullptr);

    // CreateRect with four Longs takes left, top, width and height. 10, 20, 30, 40 gives Right
    // 10+30 = 40 and Bottom 20+40 = 60.
    CallResult made = CallMethod(instance, "TargetRegion", nullptr, "CreateRect",
                                 {Value::Long(10), Value::Long(20), Value::Long(30), Value::Long(40)});
    ASSERT_FALSE(made.raised) << made.text;
    auto* rect = dynamic_cast<CTargetRect*>(static_cast<CRteObject*>(made.result.objVal));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(GetProperty(instance, "TargetRect", rect, "Right").result.lVal, 40);
    EXPECT_EQ(GetProperty(instance, "TargetRect", rect, "Bottom").result.lVal, 60);

    // GetArea fills the record in place with edges, not with width and height.
    Rect out{};
    EXPECT_FALSE(CallMethod(instance, "TargetRect", rect, "GetArea", {Value::Record(&out)}).raised);
    EXPECT_EQ(out.left, 10);
    EXPECT_EQ(out.top, 20);
    EXPECT_EQ(out.right, 40);
    EXPECT_EQ(out.bottom, 60);

    Rect in{1, 2, 3, 4};
    EXPECT_FALSE(CallMethod(instance, "TargetRect", rect, "SetArea", {Value::Record(&in)}).raised);
    EXPECT_EQ(GetProperty(instance, "TargetRect", rect, "Left").result.lVal, 1);
    // Right is below left and bottom is above top, so SetArea raises 10048.
    Rect backwards{5, 5, 1, 1};
    CallResult bad = CallMethod(instance, "TargetRect", rect, "SetArea", {Value::Record(&backwards)});
    EXPECT_TRUE(bad.raised);
    EXPECT_EQ(bad.number, 10048);

    Rect fromRecord{0, 0, 8, 9};
    // CreateRect also takes a record of edges, and its bottom of 9 is kept as given.
    CallResult second = CallMethod(instance, "TargetRegion", nullptr, "CreateRect", {Value::Record(&fromRecord)});
    auto* other = dynamic_cast<CTargetRect*>(static_cast<CRteObject*>(second.result.objVal));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetBottom(), 9);

    CallResult circle = CallMethod(instance, "TargetRegion", nullptr, "CreateCircle",
                                   {Value::Long(3), Value::Long(4), Value::Long(5)});
    auto* c = dynamic_cast<CTargetCircle*>(static_cast<CRteObject*>(circle.result.objVal));
    ASSERT_NE(c, nullptr);
    // The third Long given to CreateCircle reads back as Radius.
    EXPECT_EQ(GetProperty(instance, "TargetCircle", c, "Radius").result.lVal, 5);
    // FixationTime is read and written through the Target class. A new circle reads Active as
    // false.
    EXPECT_FALSE(fake_engine::SetProperty(instance, "Target", c, "FixationTime", Value::Long(300)).raised);
    EXPECT_EQ(GetProperty(instance, "Target", c, "FixationTime").result.lVal, 300);
    EXPECT_EQ(GetProperty(instance, "Target", c, "Active").result.boolVal, 0);

    // The created targets are released by hand before the instance is destroyed.
    c->Release();
    other->Release();
    rect->Release();
    QzvmDestroyInstance(instance);
}

} // namespace
