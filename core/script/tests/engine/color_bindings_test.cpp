// The colour manager and RteColor driven through the engine.
#include <gtest/gtest.h>

#include "core/object/color_manager.h"
#include "core/runtime/module_singletons.h"
#include "core/script/module_state.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallGlobal;
using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::Value;

// SetUp builds an engine instance with the BaseKit module's four entry points and then expects the
// colour manager to exist.
class ColorBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
        m_manager = qzxGetColorManager();
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override { QzvmDestroyInstance(m_instance); }

    // Fails the test if the call raised. The returned object is cast to CRteColor, null if it is
    // not a colour, and the reference the call returned is dropped.
    CRteColor* Take(const CallResult& r)
    {
        EXPECT_FALSE(r.raised) << r.number << " " << r.text;
        auto* color = dynamic_cast<CRteColor*>(static_cast<CRteObject*>(r.result.objVal));
        if (color)
        {
            color->Release(); // the manager still holds it
        }
        return color;
    }

    qzHINSTANCE m_instance = nullptr;
    CColorManager* m_manager = nullptr;
};

TEST_F(ColorBindings, ItemByNameNumberAndProperty)
{
    // Item matches the name without regard to case, and Text gives the stored spelling "Orange".
    CRteColor* orange = Take(CallMethod(m_instance, "ColorManager", m_manager, "Item", {Value::String("oRaNgE")}));
    ASSERT_NE(orange, nullptr);
    EXPECT_EQ(orange->GetText(), "Orange");
    EXPECT_EQ(GetProperty(m_instance, "RteColor", orange, "Red").result.lVal, 255);
    EXPECT_EQ(GetProperty(m_instance, "RteColor", orange, "Green").result.lVal, 165);
    EXPECT_EQ(GetProperty(m_instance, "RteColor", orange, "Blue").result.lVal, 0);
    // Color puts red in the low byte: blue 0x00, green 0xA5 = 165 and red 0xFF = 255 give
    // 0x00A5FF.
    EXPECT_EQ(GetProperty(m_instance, "RteColor", orange, "Color").result.lVal, 0x00A5FF);
    EXPECT_EQ(GetProperty(m_instance, "RteColor", orange, "Text").resultText, "Orange");

    // The property of a colour is the object Item gives for its number.
    CRteColor* byProperty = Take(GetProperty(m_instance, "ColorManager", m_manager, "YellowGreen"));
    ASSERT_NE(byProperty, nullptr);
    EXPECT_EQ(byProperty->GetText(), "YellowGreen");
    EXPECT_EQ(Take(GetProperty(m_instance, "ColorManager", m_manager, "AliceBlue"))->GetText(), "AliceBlue");

    // An unknown colour name raises error 10039 instead of returning Nothing.
    CallResult unknown = CallMethod(m_instance, "ColorManager", m_manager, "Item", {Value::String("NoSuchColour")});
    EXPECT_TRUE(unknown.raised);
    EXPECT_EQ(unknown.number, 10039);
}

TEST_F(ColorBindings, ManagerDispatchByIndexAndCColor)
{
    EXPECT_EQ(m_manager->GetFirstIndex(), 687);
    EXPECT_EQ(m_manager->GetLastIndex(), 827);
    // CanHandleCommand accepts exactly the range from GetFirstIndex to GetLastIndex, checked at
    // both ends and one past each.
    EXPECT_TRUE(m_manager->CanHandleCommand(687));
    EXPECT_TRUE(m_manager->CanHandleCommand(827));
    EXPECT_FALSE(m_manager->CanHandleCommand(686));
    EXPECT_FALSE(m_manager->CanHandleCommand(828));
    EXPECT_EQ(m_manager->GetCount(), 139u);
    // Aqua and Cyan share a value; names resolve for CColor.
    EXPECT_EQ(m_manager->LookupColor("aqua"), m_manager->LookupColor("cyan"));
    // CColor ignores the surrounding spaces in "  Red " and gives 0x0000FF; an unknown name gives
    // 0 without raising.
    EXPECT_EQ(CallGlobal(m_instance, "CColor", {Value::String("  Red ")}).result.lVal, 0x0000FF);
    EXPECT_EQ(CallGlobal(m_instance, "CColor", {Value::String("nosuch")}).result.lVal, 0);
}

TEST_F(ColorBindings, ScriptCreatedColourAndCast)
{
    // A colour created by script starts with the text "Unknown" and the value 0.
    CallResult created = fake_engine::CreateObject(m_instance, "RteColor");
    ASSERT_FALSE(created.raised);
    auto* color = static_cast<CRteObject*>(created.result.objVal);
    EXPECT_EQ(GetProperty(m_instance, "RteColor", color, "Text").resultText, "Unknown");
    EXPECT_EQ(GetProperty(m_instance, "RteColor", color, "Color").result.lVal, 0);
    // The CRteColor cast of a colour returns the same object.
    CallResult cast = CallGlobal(m_instance, "CRteColor", {Value::Object(color)});
    EXPECT_EQ(cast.result.objVal, color);
    color->Release();
    color->Release();
}

} // namespace
