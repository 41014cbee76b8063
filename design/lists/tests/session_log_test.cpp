// One whole design run end to end: a session list, a block list of two
// blocks and a trial list of four conditions, each repeated, with a nested
// list and attribute references. The frames the run logs are compared byte
// for byte with a stored UTF-16LE log.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "design/datafile/data_file_converter.h"
#include "design/lists/order.h"
#include "design/lists/tests/support/design_fixture.h"

using designtest::DataLog;
using designtest::DesignTest;

namespace
{
// Builds a three-level design in which each level's procedure runs the list below it: the session
// procedure runs BlockList, and the block procedure runs TrialList.
class DesignSessionLog : public DesignTest
{
protected:
    void Run(DataLog& log)
    {
        CFactor* session = MakeList("SessionList", {"1"});
        session->SetProc(0, "SessionProc");

        CFactor* blocks = MakeList("BlockList", {"1", "2"}, {"BlockType"});
        blocks->SetAttrib(0, "BlockType", "Practice");
        blocks->SetAttrib(1, "BlockType", "Test");
        blocks->SetProc(0, "BlockProc");
        blocks->SetProc(1, "BlockProc");

        CFactor* fix = MakeList("FixList", {"short", "long"}, {"FixDuration"});
        fix->SetAttrib(0, "FixDuration", "500");
        fix->SetAttrib(1, "FixDuration", "750");

        const char* colours[] = {"red", "green", "blue", "yellow"};
        const char* keys[] = {"r", "g", "b", "y"};
        CFactor* trials =
            MakeList("TrialList", {"1", "2", "3", "4"}, {"Stimulus", "CorrectAnswer", "Prompt"});
        for (int32_t i = 0; i < 4; ++i)
        {
            trials->SetAttrib(i, "Stimulus", colours[i]);
            trials->SetAttrib(i, "CorrectAnswer", keys[i]);
            trials->SetAttrib(i, "Prompt", "Press [CorrectAnswer]\tfor [Stimulus]");
            trials->SetProc(i, "TrialProc");
            // Weight 2 on each of the four levels gives eight trials per block run, which makes 16
            // trials over the two blocks.
            trials->SetWeight(i, 2);
        }
        // Only trials 1 and 3 nest FixList, so only their frames carry FixDuration.
        trials->SetNested(0, "FixList");
        trials->SetNested(2, "FixList");
        trials->SetResetEveryRun(true);
        // The random order depends on the generator the fixture seeds with 1, and that fixed seed
        // is what lets a random run be compared with a stored log.
        COrder* random = new CRandomOrder;
        trials->SetOrder(random);
        // The list has been given the order, so the test releases the reference it got from new.
        random->Release();

        int trial = 0;
        onProcedure = [&](const std::string& procedure, CContext* c)
        {
            if (procedure == "SessionProc")
            {
                // Fixed session values keep the logged header the same on every run.
                c->SetSessionValues("Stroop", 2026, 12, 13, 9, 5, 7);
                c->SetAttrib("Subject", "1", 0);
                c->SetAttrib("Session", "1", 0);
                c->LogHeader();
                blocks->Run(c, nullptr);
                c->Log();
            }
            else if (procedure == "BlockProc")
            {
                trials->Run(c, nullptr);
                c->Log();
            }
            else
            {
                ++trial;
                std::string answer;
                c->GetAttrib("CorrectAnswer", answer, 1);
                // Every third trial is scored wrong: trial 3 logs RESP x and ACC 0, while its RT
                // is 400 + 17 × 3 = 451.
                const bool correct = trial % 3 != 0;
                c->SetAttrib("Stimulus.RESP", correct ? answer : "x", 0);
                c->SetAttrib("Stimulus.ACC", correct ? "1" : "0", 0);
                c->SetAttrib("Stimulus.RT", std::to_string(400 + 17 * trial), 0);
                c->Log();
            }
        };
        CContext* context = MakeContext();
        // Frames written by Log reach the DataLog's file in its temporary folder.
        context->SetDataFile(log.File());
        session->Run(context, nullptr);
    }
};
} // namespace

TEST_F(DesignSessionLog, FramesMatchTheStoredLogByteForByte)
{
    DataLog log;
    Run(log);
    const std::string golden = designtest::FixturePath("session_log.txt");
    // Setting TESSALY_UPDATE_GOLDEN rewrites the stored log from this run and skips the
    // comparison.
    if (std::getenv("TESSALY_UPDATE_GOLDEN"))
    {
        std::ofstream(golden, std::ios::binary) << log.Bytes();
        GTEST_SKIP() << "stored log rewritten: " << golden;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string actual = log.Bytes();
    // The log must start with the UTF-16LE byte-order mark FF FE.
    ASSERT_EQ(actual.substr(0, 2), "\xFF\xFE");
    // The comparison uses ==, so a failure prints the decoded text instead of two raw UTF-16
    // strings.
    EXPECT_TRUE(actual == expected) << "the log as written:\n" << log.Text();
    EXPECT_EQ(calls.size(), 1u + 2u + 16u) << "one session, two blocks, eight trials each";
}

TEST_F(DesignSessionLog, TheLoggedRunConvertsToTheBinaryDataFileAndExport)
{
    DataLog log;
    Run(log);
    // The data file is closed first, so the converter reads a finished file.
    log.File()->Close();
    // The outputs go into the DataLog's own folder, which its destructor removes along with
    // everything in it.
    const std::string folder = log.Path().substr(0, log.Path().rfind('/'));
    int32_t line = 0;
    std::string message;
    const int32_t error =
        ConvertTextDataFile(log.Path(), folder + "/run.tsdx3", line, 255, message, 0, nullptr,
                            "Converting data file...", true, folder + "/run-Export.txt", "");
    // A nonzero result is reported with the converter's message and the line it stopped at.
    EXPECT_EQ(error, 0) << message << " at line " << line;
    EXPECT_TRUE(std::ifstream(folder + "/run.tsdx3").good());
    std::ifstream exported(folder + "/run-Export.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(exported)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 100u);
}
