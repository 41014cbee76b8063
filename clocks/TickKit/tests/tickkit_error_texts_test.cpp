// TickKit's errors as a script could meet them: none. The module registers
// no script member, so a script calls nothing of it, and its failures (a
// clock it cannot make, definitions it cannot give) are results that the
// script host reports in its own words. The check fails when a number
// appears in its sources (or in the clock support it links) that is not
// named here.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>

#include "tests/support/raised_numbers.h"

namespace fs = std::filesystem;

namespace
{

// 10110 answers a call of a member index, which the engine has none of to
// make: the module registers no member.
const std::set<int32_t> kNotFromAScript = {10110};

} // namespace

TEST(TickKitErrorTexts, TheModuleRaisesNothingAScriptCanReach)
{
    // This folder is clocks/TickKit/tests.
    const fs::path clocks = fs::path(TESSALY_TEST_DIR) / "../..";
    ASSERT_TRUE(fs::exists(clocks / "TickKit/tickkit.cpp")) << "the module's sources were not found";
    std::set<int32_t> raised;
    for (const fs::path& folder : {clocks / "TickKit", clocks / "common"})
    {
        raised.merge(testsupport::RaisedNumbers(folder));
        raised.merge(testsupport::EngineRaisedNumbers(folder));
    }
    for (const int32_t number : raised)
        if (!kNotFromAScript.contains(number))
            ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
    for (const int32_t number : kNotFromAScript)
        EXPECT_TRUE(raised.contains(number)) << number << " is named but the module no longer raises it";
}
