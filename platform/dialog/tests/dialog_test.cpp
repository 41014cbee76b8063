/*
 * Exercises the dialog layer through its public functions: default answers from style bits, the
 * scripted back-end's queues and records, the terminal back-end with no terminal attached, choice
 * defaults, the choice of back-end kind, display-server reachability against sockets the test
 * itself listens on, and pages and link messages asked as message boxes. Tests that install a
 * back-end with SetDialogBackend reset it with nullptr at their end, so the process-wide back-end
 * is chosen afresh for the next test. Terminal checks are skipped when standard input is a
 * terminal, where the terminal back-end would wait for typed answers.
 */
#include "platform/dialog/dialog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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
    // Printing the style in hex names the failing case, e.g. 0x204 for YesNo | DefaultButton3.
    for (const auto& c : cases)
        EXPECT_EQ(DialogDefaultAnswer(c.style), c.expected) << std::hex << c.style;
}

TEST(Dialog, ScriptedBackendAnswersInOrderThenDefaults)
{
    auto scripted = std::make_shared<ScriptedDialogBackend>();
    scripted->PushAnswer(DialogIdNo);
    SetDialogBackend(scripted);
    // Takes the one queued answer, No, although Yes is the style's default.
    EXPECT_EQ(ShowMessageBox("Abort?", "Abort Experiment?", DialogYesNo), DialogIdNo);
    // The queue is now empty, so DefaultButton2 yields No from the default bits.
    EXPECT_EQ(ShowMessageBox("Again?", "Question", DialogYesNo | DialogDefaultButton2), DialogIdNo);
    // Without default bits the first button, Yes, is taken.
    EXPECT_EQ(ShowMessageBox("Again?", "Question", DialogYesNo), DialogIdYes);
    auto requests = scripted->Requests();
    // All three calls are recorded, including the two answered by default.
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
    // No comes from DefaultButton2; the unattended line goes to standard error.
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
        // Only without a terminal on standard input is the terminal back-end asked; it must then
        // give exactly ChoiceDefaultAnswer.
        if (!isatty(0))
        {
            TerminalDialogBackend terminal;
            const ChoiceAnswer asked = terminal.ShowChoice(c.request);
            EXPECT_EQ(asked.button, c.button) << c.request.text;
            EXPECT_EQ(asked.text, c.text) << c.request.text;
        }
    }

    auto scripted = std::make_shared<ScriptedDialogBackend>();
    // The first choice returns this queued answer, button 2.
    scripted->PushChoice({2, "typed"});
    SetDialogBackend(scripted);
    const ChoiceRequest request{"Which?", "Title", {"A", "B", "C"}, true, "start"};
    EXPECT_EQ(ShowChoiceDialog(request).button, 2);
    // The queue is empty now, so the default is the first button and the text box's default text
    // "start".
    const ChoiceAnswer second = ShowChoiceDialog(request);
    EXPECT_EQ(second.button, 1) << "an empty queue gives the default";
    EXPECT_EQ(second.text, "start");
    ASSERT_EQ(scripted->ChoiceRequests().size(), 2u);
    // Requests are recorded in full, including every button caption.
    EXPECT_EQ(scripted->ChoiceRequests()[0].buttons.at(2), "C");
    SetDialogBackend(nullptr);
}

TEST(Dialog, TheBackEndFollowsTheDisplayTheTerminalAndTheSwitch)
{
    using K = DialogBackendKind;
    struct Case
    {
        const char* forced;
        bool display;
        bool terminal;
        K kind;
        bool warned;
    } cases[] = {
        {"", true, true, K::Window, false},
        {"", true, false, K::Window, false},
        {"", false, true, K::Terminal, false},
        {"", false, false, K::Unattended, false},
        {"auto", false, true, K::Terminal, false},
        {"window", false, false, K::Window, false},
        {"terminal", true, false, K::Terminal, false},
        {"scripted", true, true, K::Unattended, false},
        // An unknown value chooses as auto, and says so.
        {"windows", false, false, K::Unattended, true},
        {"Window", true, false, K::Window, true},
    };
    for (const auto& c : cases)
    {
        std::string warning;
        // A forced kind overrides display and terminal, "scripted" maps to Unattended, and
        // matching is case-sensitive: "Window" is unknown, warns, and chooses as auto, which with
        // a display gives Window.
        EXPECT_EQ(ChooseDialogBackendKind({c.forced, c.display, c.terminal}, &warning), c.kind)
            << c.forced << " " << c.display << c.terminal;
        EXPECT_EQ(!warning.empty(), c.warned) << c.forced;
    }
}

namespace
{
// A listening socket of the address family at the path or port; closed
// with the object.
struct Listener
{
    // -1 means no socket is open, and the destructor closes nothing.
    int fd = -1;
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

TEST(Dialog, ADisplayServerIsReachableOnlyWhereItsSocketAnswers)
{
    // mkdtemp replaces the XXXXXX with a unique name, so the socket path differs from run to run.
    char folder[] = "/tmp/tessaly-dialog-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string socketPath = std::string(folder) + "/wayland-test";
    Listener wayland;
    wayland.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    // Bound and listening, the socket takes connections the way a Wayland compositor's socket
    // does.
    ASSERT_EQ(::bind(wayland.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(wayland.fd, 1), 0);

    // An X server on TCP: a port 6000 + n that is free here.
    Listener x11;
    int number = -1;
    // Tries display numbers 4000-4099, that is loopback ports 10000-10099, until one binds and
    // listens; a failed attempt closes its socket before the next.
    for (int n = 4000; n < 4100 && number < 0; ++n)
    {
        x11.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(uint16_t(6000 + n));
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(x11.fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) == 0 && ::listen(x11.fd, 1) == 0)
            number = n;
        else
            ::close(x11.fd), x11.fd = -1;
    }
    ASSERT_GE(number, 0);
    const std::string tcp = "127.0.0.1:" + std::to_string(number) + ".0";
    const std::string tcpGone = "127.0.0.1:" + std::to_string(number + 200);

    struct Case
    {
        const char* x11;
        const char* wayland;
        const char* runtime;
        // A relative Wayland name is looked up in the runtime folder, so without one it is
        // unreachable, while an absolute path needs none; empty strings count as unset.
        bool reachable;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", folder, false},
        {nullptr, "wayland-test", folder, true},
        {nullptr, socketPath.c_str(), nullptr, true},
        {nullptr, "wayland-test", nullptr, false},
        {nullptr, "wayland-gone", folder, false},
        {tcp.c_str(), nullptr, nullptr, true},
        {tcpGone.c_str(), nullptr, nullptr, false},
        // No X server has this number; names that are no display at all.
        {":59999", nullptr, nullptr, false},
        {"no-colon", nullptr, nullptr, false},
        {":", nullptr, nullptr, false},
        {":x", nullptr, nullptr, false},
        // Wayland unreachable, X reachable: still a display.
        {tcp.c_str(), "wayland-gone", folder, true},
    };
    // Failures print both display names; afterwards the socket file and the temporary folder are
    // removed.
    for (const auto& c : cases)
        EXPECT_EQ(IsDisplayServerReachable(c.x11, c.wayland, c.runtime), c.reachable)
            << (c.x11 ? c.x11 : "-") << " " << (c.wayland ? c.wayland : "-");
    ::unlink(socketPath.c_str());
    ::rmdir(folder);
}

TEST(Dialog, PagesAndLinkMessagesWithoutWindowsAreAskedAsMessageBoxes)
{
    ScriptedDialogBackend scripted;
    PageRequest page;
    page.title = "Task - Stroop";
    page.caption = "Start\nInstructions";
    page.text = "Press r, g or b.";
    page.buttons = {{"Run Task", 1, {}}, {"Close", 2, {}}};
    page.defaultId = 1;
    page.cancelId = 2;
    scripted.PushAnswer(DialogIdCancel);
    // The queued Cancel maps to the cancel id, 2.
    EXPECT_EQ(scripted.ShowPage(page), 2);
    // With the queue empty the default OK maps to the default id, 1.
    EXPECT_EQ(scripted.ShowPage(page), 1) << "the default answer is OK";
    ASSERT_EQ(scripted.Requests().size(), 2u);
    // The caption's newline became a space, and both buttons appear in the hint.
    EXPECT_EQ(scripted.Requests()[0].text,
              "Start Instructions\n\nPress r, g or b.\n\n[OK: Run Task]  [Cancel: Close]");
    EXPECT_EQ(scripted.Requests()[0].caption, "Task - Stroop");
    // Only Close: nothing to ask.
    page.buttons = {{"Close", 2, {}}};
    page.defaultId = 0;
    // defaultId 0 names no button, so ShowPage returns the cancel id without showing anything, and
    // Requests stays at two.
    EXPECT_EQ(scripted.ShowPage(page), 2);
    EXPECT_EQ(scripted.Requests().size(), 2u);

    std::vector<std::string> opened;
    auto open = [&](const std::string& link) { opened.push_back(link); };
    LinkMessageRequest message{"Done at file:///a", "Tessalite", {"file:///a"}, "file:///a", "Open /a now?"};
    scripted.ShowLinkMessage(message, open);
    // Nothing was queued, so the default No keeps open from being called.
    EXPECT_TRUE(opened.empty()) << "No is the default";
    scripted.PushAnswer(DialogIdYes);
    scripted.ShowLinkMessage(message, open);
    EXPECT_EQ(opened, std::vector<std::string>{"file:///a"});
    EXPECT_EQ(scripted.Requests().back().text, "Done at file:///a\n\nOpen /a now?");
    EXPECT_EQ(scripted.Requests().back().style, uint32_t(DialogYesNo | DialogDefaultButton2));
    scripted.ShowLinkMessage({"No link", "Tessalite", {}, "", ""}, open);
    // Without an offered link only an OK box is asked.
    EXPECT_EQ(scripted.Requests().back().style, uint32_t(DialogOk));
}
