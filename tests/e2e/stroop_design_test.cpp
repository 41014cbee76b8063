// The Stroop example's design as its data sections give it, over a whole
// session: two blocks of 24 trials, each block every colour word in every
// ink by the trial list's weights (12 congruent, 12 incongruent), every
// trial's correct answer the key of its ink, and the blocks and trials
// numbered under the data file's Block and Trial levels.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using e2e::Quote;
using e2e::RunCommand;

namespace
{
const fs::path kStroopDesignBin = E2E_BIN_DIR;
const fs::path kStroopDesignSource = E2E_SOURCE_DIR;

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}
} // namespace

TEST(StroopDesign, TwoBlocksOfTwentyFourTrialsByTheListsWeights)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string script = e2e::ReadFile(kStroopDesignSource / "examples/stroop/stroop.qzs");
    ASSERT_TRUE(e2e::ReplaceEvery(script, "Const AutoResponse As Boolean = False",
                                  "Const AutoResponse As Boolean = True"));
    // Short displays: the design, not the timing, is checked here.
    ASSERT_TRUE(e2e::ReplaceEvery(script, "<Duration>500</Duration>", "<Duration>20</Duration>"));
    ASSERT_TRUE(e2e::ReplaceEvery(script, "<Duration>1000</Duration>", "<Duration>20</Duration>"));
    ASSERT_TRUE(e2e::ReplaceEvery(script, "<Duration>2000</Duration>", "<Duration>200</Duration>"));
    e2e::WriteFile(t.Path() / "stroop.qzs", script);
    fs::create_directories(t.Path() / "home");
    std::string output;
    ASSERT_EQ(RunCommand("cd " + Quote(t.Path()) +
                             " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME TESSALY_DISPLAY_BACKEND=offscreen "
                             "TESSALY_DISPLAY_BLANK=virtual HOME=" +
                             Quote(t.Path() / "home") + " " + Quote(kStroopDesignBin / "tessaly-run") +
                             " stroop.qzs",
                         output),
              0)
        << output;

    std::istringstream in(e2e::NarrowUtf16(e2e::ReadFile(t.Path() / "Stroop-1-1-Export.txt")));
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << output;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::vector<std::string> header = Fields(line);
    auto column = [&](const std::string& name)
    {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return i;
        ADD_FAILURE() << "no column " << name;
        return header.size();
    };
    const size_t block = column("BlockName"), word = column("Word"), ink = column("Ink"),
                 congruency = column("Congruency"), answer = column("CorrectAnswer");
    // The levels read as a reader expects: the block's number under Block,
    // the trial's under Trial, and the trial list's cycles from 1 in each
    // block.
    const size_t blockNumber = column("Block"), trialNumber = column("Trial"),
                 cycle = column("TrialList.Cycle");
    ASSERT_FALSE(HasFailure());
    for (const std::string& name : header)
        EXPECT_NE(name, "SubTrial");
    std::map<std::string, std::map<std::string, int>> cells;      // block -> word/ink -> trials
    std::map<std::string, std::map<std::string, int>> congruence; // block -> kind -> trials
    int trials = 0;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::vector<std::string> row = Fields(line);
        ASSERT_EQ(row.size(), header.size()) << line;
        ++trials;
        const bool first = trials <= 24;
        EXPECT_EQ(row[block], first ? "first" : "second") << line;
        EXPECT_EQ(row[blockNumber], first ? "1" : "2") << line;
        EXPECT_EQ(row[trialNumber], std::to_string(first ? trials : trials - 24)) << line;
        EXPECT_EQ(row[cycle], "1") << line;
        ++cells[row[block]][row[word] + "/" + row[ink]];
        ++congruence[row[block]][row[congruency]];
        EXPECT_EQ(row[answer], row[ink].substr(0, 1)) << line;
        std::string lowerWord;
        for (char c : row[word])
            lowerWord += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(row[congruency], lowerWord == row[ink] ? "congruent" : "incongruent") << line;
    }
    EXPECT_EQ(trials, 48);
    const std::map<std::string, int> kinds = {{"congruent", 12}, {"incongruent", 12}};
    const std::map<std::string, int> weights = {{"RED/red", 4},    {"GREEN/green", 4}, {"BLUE/blue", 4},
                                                {"RED/green", 2},  {"RED/blue", 2},    {"GREEN/red", 2},
                                                {"GREEN/blue", 2}, {"BLUE/red", 2},    {"BLUE/green", 2}};
    ASSERT_EQ(cells.size(), 2u);
    for (const char* name : {"first", "second"})
    {
        EXPECT_EQ(congruence[name], kinds) << name;
        EXPECT_EQ(cells[name], weights) << name;
    }
}
