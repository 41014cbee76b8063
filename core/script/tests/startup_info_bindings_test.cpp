// Startup-info file bindings called by dispatch index over the slot-level
// stub: the auto-save switch and the array guard of GetPropertyNames.
#include <gtest/gtest.h>

#include "core/object/basekit_strings.h"
#include "core/script/binding_table.h"
#include "core/script/startup_info.h"
#include "core/tests/engine_stub/engine_stub.h"

namespace
{

using basekit_test::StubCall;

// One fixed handle serves as the thread of every dispatch below.
qzHTHREAD const kStartupInfoBindingsThread = reinterpret_cast<qzHTHREAD>(0x10);

TEST(StartupInfoBindings, AutoSaveAndAnArrayThatIsNoStringArray)
{
    EnsureBaseKitStrings();
    // Clears the stub's recorded errors, so the count checked below holds only this test's calls.
    basekit_test::ResetStub();
    auto* file = new CStartupInfoFile("unused.startupInfo3", nullptr);
    StubCall on(3);
    on.SetObject(1, static_cast<CRteObject*>(file));
    // Slot 2 carries -1 as the boolean; the next call, with the file alone in slot 1, must hand
    // back the same -1 in slot 0.
    on.SetBoolean(2, -1);
    DispatchBindingCall(GetBindingTable(), nullptr, kStartupInfoBindingsThread, 533, 2, on.Args());
    StubCall get(2);
    get.SetObject(1, static_cast<CRteObject*>(file));
    DispatchBindingCall(GetBindingTable(), nullptr, kStartupInfoBindingsThread, 534, 1, get.Args());
    EXPECT_EQ(get.Slot(0).boolVal, -1);

    // Slot 2 is never set here, so the argument meant to receive the names is not a string array;
    // the call must record exactly one non-fatal error, 10063.
    StubCall names(3);
    names.SetObject(1, static_cast<CRteObject*>(file));
    DispatchBindingCall(GetBindingTable(), nullptr, kStartupInfoBindingsThread, 542, 2, names.Args());
    ASSERT_EQ(basekit_test::Stub().errors.size(), 1u);
    EXPECT_EQ(basekit_test::Stub().errors[0].number, 10063);
    EXPECT_EQ(basekit_test::Stub().errors[0].fatal, 0);
    file->Release();
}

} // namespace
