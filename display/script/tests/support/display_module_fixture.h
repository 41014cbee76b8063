// The display engine's test set-up (offscreen back-end in virtual time)
// with BaseKit and VisualKit's script surface loaded into the fake engine.
#pragma once

#include "display/engine/tests/support/display_fixture.h"
#include "display/script/tests/support/visual_module_fixture.h"

namespace visualtest
{
class DisplayModuleTest : public displaytest::DisplayTest, public VisualModule
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        Load();
    }
    void TearDown() override
    {
        Unload();
        DisplayTest::TearDown();
    }
};
} // namespace visualtest
