#include "platform/dialog/dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace tessaly;

TEST(Dialog, DefaultAnswerFollowsDefaultButtonBits)
{
    struct Case
    {
        uint32_t style;
        DialogResult expected;
    } cases[] = {
        {DialogOk, DialogIdOk},
        {DialogYesNo | DialogIconStop, DialogIdYes},
        {DialogYesNo | DialogDefaultButton2, DialogIdNo},
        {DialogYesNoCancel | DialogDefaultButton3, DialogIdCancel},
        {DialogAbortRetryIgnore | DialogDefaultButton2, DialogIdRetry},
        // A default bit naming a button the set does not have falls back to the first.
        {DialogOkCancel | DialogDefaultButton3, DialogIdOk},
        {DialogOk | DialogDefaultButton2, DialogIdOk},
        // An unknown button set behaves as OK.
        {0xF, DialogIdOk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogDefaultAnswer(c.style), c.expected) << std::hex << c.style;
}

TEST(Dialog, ScriptedBackendAnswersInOrderThenDefaults)
{
    auto scripted = std::make_shared<ScriptedDialogBackend>();
    scripted->PushAnswer(DialogIdNo);
    SetDialogBackend(scripted);
    EXPECT_EQ(ShowMessageBox("Abort?", "Abort Experiment?", DialogYesNo), DialogIdNo);
    EXPECT_EQ(ShowMessageBox("Again?", "Question", DialogYesNo | DialogDefaultButton2), DialogIdNo);
    EXPECT_EQ(ShowMessageBox("Again?", "Question", DialogYesNo), DialogIdYes);
    auto requests = scripted->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].caption, "Abort Experiment?");
    EXPECT_EQ(requests[0].style, static_cast<uint32_t>(DialogYesNo));
    SetDialogBackend(nullptr);
}

TEST(Dialog, TerminalBackendWithoutTerminalTakesDefault)
{
    // Test runs have no terminal on standard input: the default is taken.
    if (isatty(0))
        GTEST_SKIP() << "standard input is a terminal";
    TerminalDialogBackend terminal;
    EXPECT_EQ(terminal.Show({"Continue?", "Rollover", DialogYesNo | DialogDefaultButton2}), DialogIdNo);
}
