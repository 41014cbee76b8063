// VisualKit's message table: every error number the module's code raises
// has its text, and the texts a review found missing read as published.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "display/engine/display_strings.h"
#include "display/script/script_strings.h"
#include "tests/support/raised_numbers.h"

TEST(VisualKitStrings, EveryNumberTheModuleRaisesHasItsText)
{
    // This folder is display/script/tests: the module's sources are the
    // display folder's.
    const std::set<int32_t> raised =
        testsupport::RaisedNumbers(std::filesystem::path(TESSALY_TEST_DIR) / "../..");
    ASSERT_GT(raised.size(), 100u) << "the module's sources were not found";
    for (const int32_t number : raised)
        EXPECT_FALSE(visualkit::ScriptText(number).empty()) << number;
}

TEST(VisualKitStrings, NoCodeRaisesFromATableTheModuleNeverInstalls)
{
    // VisualKit reads its texts through its own helpers and installs no
    // table of the common resource texts: a common helper called here
    // would hand the script an error without its text.
    const std::vector<std::string> calls =
        testsupport::InstalledTableReaders(std::filesystem::path(TESSALY_TEST_DIR) / "../..");
    for (const std::string& call : calls)
        ADD_FAILURE() << call;
}

TEST(VisualKitStrings, TheControlsAndEchoClientTextsReadAsPublished)
{
    struct TextRow
    {
        int32_t number;
        const char* text; // as published
    };
    const TextRow rows[] = {
        {10039, "The value for the KEY parameter is either invalid or cannot be found in this collection"},
        {11012, "Internal Drawing Error: 0x%08x\nUnable to draw Echo Client"},
        {11013, "Internal Error: Unable to obtain Echo Surface"},
        {11014, "Internal Error: EchoClientCollection not set"},
    };
    for (const TextRow& row : rows)
        EXPECT_EQ(visualkit::ScriptText(row.number), row.text) << row.number;
}
