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

TEST(Dialog, ChoicesDefaultToTheFirstButtonAndTheDefaultText)
{
    struct Case
    {
        ChoiceRequest request;
        int32_t button;
        const char* text;
    } cases[] = {
        {{"Go?", "Experiment", {"Yes", "No"}, false, ""}, 1, ""},
        // Without buttons the dialog can only be closed.
        {{"Note", "Experiment", {}, false, ""}, 0, ""},
        {{"Name?", "Experiment", {"OK", "Cancel", "Clear"}, true, "anon"}, 1, "anon"},
    };
    for (const auto& c : cases)
    {
        const ChoiceAnswer answer = ChoiceDefaultAnswer(c.request);
        EXPECT_EQ(answer.button, c.button) << c.request.text;
        EXPECT_EQ(answer.text, c.text) << c.request.text;
        if (!isatty(0))
        {
            TerminalDialogBackend terminal;
            const ChoiceAnswer asked = terminal.ShowChoice(c.request);
            EXPECT_EQ(asked.button, c.button) << c.request.text;
            EXPECT_EQ(asked.text, c.text) << c.request.text;
        }
    }

    auto scripted = std::make_shared<ScriptedDialogBackend>();
    scripted->PushChoice({2, "typed"});
    SetDialogBackend(scripted);
    const ChoiceRequest request{"Which?", "Title", {"A", "B", "C"}, true, "start"};
    EXPECT_EQ(ShowChoiceDialog(request).button, 2);
    const ChoiceAnswer second = ShowChoiceDialog(request);
    EXPECT_EQ(second.button, 1) << "an empty queue gives the default";
    EXPECT_EQ(second.text, "start");
    ASSERT_EQ(scripted->ChoiceRequests().size(), 2u);
    EXPECT_EQ(scripted->ChoiceRequests()[0].buttons.at(2), "C");
    SetDialogBackend(nullptr);
}
