/*
 * Drives the conversion progress dialog through a scripted dialog backend and a fake clock, so
 * each test sets the time itself and reads back the backend's events or the dialog's control
 * texts. SetUp installs the backend before any dialog is made and TearDown removes it.
 */
#include "design/datafile/convert_progress.h"

#include <gtest/gtest.h>

#include "platform/dialog/dialog.h"

using namespace tessaly::datafile;

namespace
{

class ProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_backend = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_backend);
    }
    void TearDown() override { tessaly::SetDialogBackend(nullptr); }

    // The dialog reads the time through this lambda, so advancing m_now is the only way time
    // passes.
    CConvertProgressDlg::TickSource Ticks()
    {
        return [this] { return m_now; };
    }

    std::shared_ptr<tessaly::ScriptedDialogBackend> m_backend;
    uint64_t m_now = 1000;
};

TEST_F(ProgressTest, LevelZeroMakesNoDialogAndAShortConversionShowsNone)
{
    EXPECT_EQ(MakeConvertProgress(0, nullptr, "t", Ticks()), nullptr);
    // Levels 0 and 3 give no dialog, unlike 1 and 2 below.
    EXPECT_EQ(MakeConvertProgress(3, nullptr, "t", Ticks()), nullptr);
    {
        auto dlg = MakeConvertProgress(1, nullptr, "Converting data file...", Ticks());
        for (int line = 1; line <= 500; ++line)
        {
            m_now += 3; // 1.5 s in all
            dlg->ShowLineCount(line);
        }
        dlg->ShowWriting();
        EXPECT_FALSE(dlg->IsVisible());
    }
    // Under two seconds the dialog never opens, so not even an open or close event reaches the
    // backend.
    EXPECT_TRUE(m_backend->ProgressEvents().empty());
}

TEST_F(ProgressTest, ALongConversionShowsItsLineAfterTwoSecondsUntilTheEnd)
{
    {
        auto dlg = MakeConvertProgress(1, nullptr, "Converting data file...", Ticks());
        for (int line = 1; line <= 1000; ++line)
        {
            m_now += 3;
            dlg->ShowLineCount(line);
        }
        EXPECT_TRUE(dlg->IsVisible());
        dlg->ShowWriting();
    }
    const auto events = m_backend->ProgressEvents();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "+ Converting data file...");
    EXPECT_EQ(events[1], "Converting Stagor text file. | Line: 704"); // looked at every 64 lines
    // Redrawn at most every 100 ms (3 s of lines: a few dozen updates).
    EXPECT_LT(events.size(), 20u);
    // The writing notice is joined to the last line count just before the dialog closes.
    EXPECT_EQ(events[events.size() - 2],
              "Converting Stagor text file. | Line: 1000 | Writing TSDX file, please stand by...");
    EXPECT_EQ(events.back(), "- Converting data file...");
}

TEST_F(ProgressTest, TheVerboseDialogCountsRecordsPerLevel)
{
    auto dlg = MakeConvertProgress(2, nullptr, "t", Ticks());
    const auto& c = dlg->Controls();
    EXPECT_EQ(c.at(1052), "?");
    EXPECT_EQ(c.at(1029), "LogLevel2:");
    dlg->ShowLevelNames({"Block", "Trial", "SubTrial", "L5", "L6", "L7", "L8", "L9", "L10"});
    dlg->ShowSubjectSession(7, 2);
    dlg->ShowRecordCount(2, 1);
    dlg->ShowRecordCount(3, 1);
    dlg->ShowRecordCount(3, 2);
    EXPECT_EQ(c.at(1039), "2");
    dlg->ShowRecordCount(2, 2); // a new block starts its trials again
    // The level-2 label now reads the first name given to ShowLevelNames.
    EXPECT_EQ(c.at(1029), "Block");
    EXPECT_EQ(c.at(1038), "2");
    // 1038 holds the block count and 1039 the trial count, which is back to 0 after the new block.
    EXPECT_EQ(c.at(1039), "0");
    EXPECT_EQ(c.at(1052), "7");
    EXPECT_EQ(c.at(1053), "2");
    // Two seconds pass at once, so the first 64-line check opens the dialog and posts one update
    // that holds subject, session and block.
    m_now += 2000;
    for (int line = 1; line <= 64; ++line)
        dlg->ShowLineCount(line);
    const auto events = m_backend->ProgressEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "Converting Stagor text file. | Subject: 7 | Session: 2 | Block 2 | Line: 64");
}

} // namespace
