// Device, device manager and echo client bindings called by dispatch index
// over the slot-level stub, with the fake input device and echo client.
#include <gtest/gtest.h>

#include "core/object/basekit_strings.h"
#include "core/object/rte_collection.h"
#include "core/runtime/auto_response.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/summation.h"
#include "core/runtime/target.h"
#include "core/runtime/target_manager.h"
#include "core/script/binding_table.h"
#include "core/tests/engine_stub/engine_stub.h"
#include "tests/fake_devices/fake_input_device.h"

namespace
{

using basekit_test::StubCall;

// The same thread handle is passed with every dispatch in this file.
qzHTHREAD const kDeviceBindingsThread = reinterpret_cast<qzHTHREAD>(0x10);

// Dispatches through the global binding table with no instance. Slot 0 of the StubCall receives
// the result and the arguments sit at slots 1..count, so StubCall(3) carries two arguments.
void DeviceBindingsDispatch(uint16_t index, StubCall& call, int32_t count)
{
    DispatchBindingCall(GetBindingTable(), nullptr, kDeviceBindingsThread, index, count, call.Args());
}

// Index 309 stores -12, which 310 reads back, and 305 reads 0 for the device that was never
// opened.
TEST(DeviceBindings, DeviceStateAdjustmentAndManager)
{
    EnsureBaseKitStrings();
    basekit_test::ResetStub();
    auto* device = new tessaly::FakeInputDevice();
    device->SetName("Keys");
    {
        StubCall set(3);
        set.SetObject(1, static_cast<CRteObject*>(device));
        set.SetLong(2, -12);
        DeviceBindingsDispatch(309, set, 2);
        StubCall get(2);
        get.SetObject(1, static_cast<CRteObject*>(device));
        DeviceBindingsDispatch(310, get, 1);
        EXPECT_EQ(get.Slot(0).lVal, -12);
        StubCall state(2);
        state.SetObject(1, static_cast<CRteObject*>(device));
        DeviceBindingsDispatch(305, state, 1);
        EXPECT_EQ(state.Slot(0).lVal, 0); // closed
    }
    // A new manager finds the device created above; index 68 matches "keys" against "Keys" without
    // regard to case and gives null for an unknown name, and 70 gives a count of at least one.
    auto* manager = new CDeviceManager();
    {
        StubCall byName(3);
        byName.SetObject(1, static_cast<CRteObject*>(manager));
        byName.SetString(2, "keys");
        DeviceBindingsDispatch(68, byName, 2);
        EXPECT_EQ(byName.Slot(0).objVal, device);
        StubCall missing(3);
        missing.SetObject(1, static_cast<CRteObject*>(manager));
        missing.SetString(2, "NoSuchDevice");
        DeviceBindingsDispatch(68, missing, 2);
        EXPECT_EQ(missing.Slot(0).objVal, nullptr);
        StubCall count(2);
        count.SetObject(1, static_cast<CRteObject*>(manager));
        DeviceBindingsDispatch(70, count, 1);
        EXPECT_GE(count.Slot(0).lVal, 1);
    }
    // A binding that reported an error through the stub would leave an entry here; none is
    // expected.
    EXPECT_TRUE(basekit_test::Stub().errors.empty());
    manager->Release();
    device->Release();
}

TEST(DeviceBindings, EchoClientEnabledDataAndDetach)
{
    basekit_test::ResetStub();
    auto* client = new tessaly::FakeEchoClient();
    // Index 149 with false sets the flag, 150 reads it back as 0, and 152 makes the fake client
    // count one detach.
    StubCall off(3);
    off.SetObject(1, static_cast<CRteObject*>(client));
    off.SetBoolean(2, 0);
    DeviceBindingsDispatch(149, off, 2);
    StubCall get(2);
    get.SetObject(1, static_cast<CRteObject*>(client));
    DeviceBindingsDispatch(150, get, 1);
    EXPECT_EQ(get.Slot(0).boolVal, 0);
    StubCall detach(2);
    detach.SetObject(1, static_cast<CRteObject*>(client));
    DeviceBindingsDispatch(152, detach, 1);
    EXPECT_EQ(client->GetDetachCount(), 1);
    EXPECT_TRUE(basekit_test::Stub().errors.empty());
    client->Release();
}

TEST(DeviceBindings, AutoResponsesAndTypedItems)
{
    basekit_test::ResetStub();
    auto* response = new CAutoResponse();
    // Indices 398 and 400 set the response text and delay, which the object's own getters then
    // return.
    StubCall setText(3);
    setText.SetObject(1, static_cast<CRteObject*>(response));
    setText.SetString(2, "{SPACE}");
    DeviceBindingsDispatch(398, setText, 2);
    StubCall setDelay(3);
    setDelay.SetObject(1, static_cast<CRteObject*>(response));
    setDelay.SetLong(2, 250);
    DeviceBindingsDispatch(400, setDelay, 2);
    EXPECT_EQ(response->GetResponse(), "{SPACE}");
    EXPECT_EQ(response->GetDelay(), 250);

    // A collection's element of another class is Nothing, not a wrong type.
    auto* coll = new CRteCollection();
    // The collection holds the CSummation at 1 and the response at 2. Index 404 gives null for
    // element 1 and the response for element 2, and neither case raises a stub error.
    auto* sum = new CSummation();
    coll->Add(sum, "");
    coll->Add(response, "");
    StubCall other(3);
    other.SetObject(1, static_cast<CRteObject*>(coll));
    other.SetLong(2, 1);
    DeviceBindingsDispatch(404, other, 2);
    EXPECT_EQ(other.Slot(0).objVal, nullptr);
    StubCall match(3);
    match.SetObject(1, static_cast<CRteObject*>(coll));
    match.SetLong(2, 2);
    DeviceBindingsDispatch(404, match, 2);
    EXPECT_EQ(match.Slot(0).objVal, response);
    EXPECT_TRUE(basekit_test::Stub().errors.empty());
    coll->Release();
    sum->Release();
    response->Release();
}

TEST(DeviceBindings, TargetManagerItemsAndSwitches)
{
    basekit_test::ResetStub();
    auto* manager = new CTargetManager(true, true, true);
    auto* circle = new CTargetCircle();
    circle->SetArea(0, 0, 5);
    manager->Add(circle, "c");
    // Index 282 with "C" finds the target added as "c", so item names match without regard to
    // case.
    StubCall item(3);
    item.SetObject(1, static_cast<CRteObject*>(manager));
    item.SetString(2, "C");
    DeviceBindingsDispatch(282, item, 2);
    EXPECT_EQ(item.Slot(0).objVal, circle);
    // Index 284 with false turns the manager's enabled flag off.
    StubCall off(3);
    off.SetObject(1, static_cast<CRteObject*>(manager));
    off.SetBoolean(2, 0);
    DeviceBindingsDispatch(284, off, 2);
    EXPECT_FALSE(manager->GetEnabled());
    // A target argument of another class reaches the manager as none.
    auto* sum = new CSummation();
    StubCall z(3);
    z.SetObject(1, static_cast<CRteObject*>(manager));
    z.SetObject(2, static_cast<CRteObject*>(sum));
    DeviceBindingsDispatch(295, z, 2);
    // With a CSummation as the target argument the call still returns a Long and reports no error.
    EXPECT_EQ(z.Slot(0).type, QZVT_LONG);
    EXPECT_TRUE(basekit_test::Stub().errors.empty());
    sum->Release();
    circle->Release();
    manager->Release();
}

} // namespace
