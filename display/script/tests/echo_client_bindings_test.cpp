// The display's echo clients and their manager through their script
// bindings, on a display of the offscreen back-end in virtual time.
#include <gtest/gtest.h>

#include "display/engine/echo_client.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/script/tests/support/display_module_fixture.h"

namespace
{
using displaytest::TestDisplay;
using fake_engine::Value;

// Fixture with two helpers: one opens a display that has its surfaces, and the other creates a
// client through the script manager of that display.
class EchoScriptTest : public visualtest::DisplayModuleTest
{
protected:
    // A display with its surfaces, which bring its echo client manager.
    TestDisplay* OpenWithSurfaces()
    {
        // CreateSurfaces is called only when no working surface exists yet, and it must then
        // return 0.
        TestDisplay* device = OpenDevice("Display", 1, 640, 480);
        if (!device->GetWorkingSurface())
        {
            EXPECT_EQ(device->CreateSurfaces(), 0);
        }
        return device;
    }
    // A client of the display's manager over the area, owned by the test.
    CRteObject* MakeClient(TestDisplay* device, CRteObject*& manager)
    {
        // manager is set even when no client is made, so callers release it separately. The four
        // texts mix pixels and percentages: left 10, top 10%, width 50%, height 40.
        manager = ObjectOf(Get("DisplayDevice", device, "EchoClients"));
        if (!manager)
            return nullptr;
        return ObjectOf(
            Method("DisplayDeviceEchoClientManager", manager, "CreateEchoClient",
                   {Value::String("10"), Value::String("10%"), Value::String("50%"), Value::String("40")}));
    }
};

TEST_F(EchoScriptTest, TheDevicesManagerKeepsItsReferencesBalanced)
{
    TestDisplay* device = OpenWithSurfaces();
    CDisplayEchoClientManager* own = device->GetEchoClientManager();
    ASSERT_NE(own, nullptr);
    // Three reads are each released, and the reference count must then equal the count taken
    // before them.
    const uint32_t before = References(own);
    for (int i = 0; i < 3; ++i)
    {
        CRteObject* got = ObjectOf(Get("DisplayDevice", device, "EchoClients"));
        EXPECT_EQ(got, static_cast<CRteObject*>(own));
        got->Release();
    }
    EXPECT_EQ(References(own), before) << "every read hands the script exactly one reference";
}

TEST_F(EchoScriptTest, ACreatedClientCoversItsAreaAndKeepsItsLook)
{
    TestDisplay* device = OpenWithSurfaces();
    CRteObject* manager = nullptr;
    CRteObject* object = MakeClient(device, manager);
    ASSERT_NE(object, nullptr);
    auto* client = dynamic_cast<CDisplayEchoClient*>(object);
    ASSERT_NE(client, nullptr);
    // On 640 x 480, the area is left 10, top 10% of 480 = 48, width 50% of 640 = 320, and height
    // 40.
    const auto area = client->GetArea();
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, 48);
    EXPECT_EQ(area.Width(), 320);
    EXPECT_EQ(area.Height(), 40);

    struct BoolCase
    {
        const char* property;
        bool (CDisplayEchoClient::*getter)() const;
    } bools[] = {{"WordWrap", &CDisplayEchoClient::GetWordWrap},
                 {"ShowPositionMarker", &CDisplayEchoClient::GetShowPositionMarker},
                 {"ClearAfter", &CDisplayEchoClient::GetClearAfter},
                 {"FontBold", &CDisplayEchoClient::GetFontBold},
                 {"FontItalic", &CDisplayEchoClient::GetFontItalic},
                 {"FontUnderline", &CDisplayEchoClient::GetFontUnderline},
                 {"FontStrikeout", &CDisplayEchoClient::GetFontStrikeout}};
    for (const auto& c : bools)
    {
        // Setting true, false, then true catches a setter that only ever sets or only ever clears.
        // The engine getter and the script read-back (-1 or 0) must both agree.
        for (bool value : {true, false, true})
        {
            ASSERT_FALSE(Set("DisplayDeviceEchoClient", object, c.property, Value::Boolean(value)).raised);
            EXPECT_EQ((client->*c.getter)(), value) << c.property;
            EXPECT_EQ(Get("DisplayDeviceEchoClient", object, c.property).result.boolVal, value ? -1 : 0)
                << c.property;
        }
    }
    struct LongCase
    {
        const char* property;
        int32_t value;
        int32_t readBack;
    } longs[] = {{"ForeColor", 0x0000FF, 0x0000FF},
                 {"BackColor", 0x00FF00, 0x00FF00},
                 {"BorderColor", 0x123456, 0x123456},
                 {"BorderWidth", 3, 3},
                 {"BorderWidth", -2, 0}};
    // BorderWidth -2 reads back as 0, while the colours and a width of 3 come back unchanged.
    for (const auto& c : longs)
    {
        ASSERT_FALSE(Set("DisplayDeviceEchoClient", object, c.property, Value::Long(c.value)).raised);
        EXPECT_EQ(Get("DisplayDeviceEchoClient", object, c.property).result.lVal, c.readBack) << c.property;
    }
    struct TextCase
    {
        const char* property;
        const char* value;
        const char* readBack;
    } texts[] = {{"FontName", "Arial", "Arial"},
                 {"FontSize", "24", "24"},
                 {"FontSize", "0", "24"},
                 {"BackStyle", "Transparent", "transparent"},
                 {"BackStyle", "anything", "opaque"}};
    // FontSize "0" is dropped and 24 is kept. BackStyle reads "transparent" for "Transparent" and
    // "opaque" for any other text.
    for (const auto& c : texts)
    {
        ASSERT_FALSE(Set("DisplayDeviceEchoClient", object, c.property, Value::String(c.value)).raised);
        EXPECT_EQ(Get("DisplayDeviceEchoClient", object, c.property).resultText, c.readBack)
            << c.property << '=' << c.value;
    }

    // After data is added and the client enabled, Draw must leave the client unmodified.
    client->AddEchoData("A");
    client->SetEnabled(true);
    EXPECT_FALSE(Method("DisplayDeviceEchoClient", object, "Draw").raised);
    EXPECT_FALSE(client->IsModified()) << "Draw renders what was typed";

    object->Release();
    manager->Release();
}

TEST_F(EchoScriptTest, ManagerItemsNewAndTheCasts)
{
    TestDisplay* device = OpenWithSurfaces();
    CRteObject* manager = nullptr;
    CRteObject* client = MakeClient(device, manager);
    ASSERT_NE(client, nullptr);

    // Item counts from 1, so 1 is the only client. Item 2 raises 10041, and an unknown name raises
    // 10039.
    CRteObject* first = ObjectOf(Method("DisplayDeviceEchoClientManager", manager, "Item", {Value::Long(1)}));
    EXPECT_EQ(first, client);
    if (first)
        first->Release();
    EXPECT_EQ(Method("DisplayDeviceEchoClientManager", manager, "Item", {Value::Long(2)}).number, 10041);
    EXPECT_EQ(Method("DisplayDeviceEchoClientManager", manager, "Item", {Value::String("none")}).number,
              10039);

    struct Cast
    {
        const char* cast;
        CRteObject* argument;
        bool same;
    } casts[] = {{"CDisplayDeviceEchoClient", client, true},
                 {"CDisplayDeviceEchoClient", manager, false},
                 {"CDisplayDeviceEchoClientManager", manager, true},
                 {"CDisplayDeviceEchoClientManager", client, false}};
    // Each cast returns its argument, with a reference, only when the argument is of the named
    // class, and Nothing otherwise.
    for (const auto& c : casts)
    {
        CRteObject* returned = ObjectOf(Global(c.cast, {Value::Object(c.argument)}));
        EXPECT_EQ(returned, c.same ? c.argument : nullptr) << c.cast;
        if (returned)
            returned->Release();
    }

    // A member of the client on the manager, or on Nothing, is refused.
    for (void* wrong : {static_cast<void*>(manager), static_cast<void*>(nullptr)})
    {
        // A client member on the manager, or on Nothing, raises 10048 without a fatal error.
        auto refused = Get("DisplayDeviceEchoClient", wrong, "FontName");
        EXPECT_TRUE(refused.raised);
        EXPECT_EQ(refused.number, 10048);
        EXPECT_FALSE(refused.fatal);
    }

    // Creating the client class directly fails with 10069.
    auto abstract = fake_engine::CreateObject(m_instance, "DisplayDeviceEchoClient");
    EXPECT_EQ(abstract.number, 10069);
    // A manager made by New belongs to no display: it makes no client.
    CRteObject* detached = New("DisplayDeviceEchoClientManager");
    ASSERT_NE(detached, nullptr);
    auto none = Method("DisplayDeviceEchoClientManager", detached, "CreateEchoClient",
                       {Value::String("0"), Value::String("0"), Value::String("10"), Value::String("10")});
    // The call raises nothing and returns Nothing.
    EXPECT_FALSE(none.raised) << none.text;
    EXPECT_EQ(ObjectOf(none), nullptr);
    detached->Release();

    client->Release();
    manager->Release();
}
} // namespace
