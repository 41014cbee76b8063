// The control panel's editors through its window: double clicks open the
// in-place editor of a list cell, characters typed (key messages translated
// by the window layer) fill it, Enter commits and Escape cancels, Delete
// removes a break condition; the live-script line takes characters, Enter
// and the Evaluate button evaluate it in the paused script, Up and Down walk
// its history. Shown by the window back-end on SDL's dummy driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/module_singletons.h"
#include "core/runtime/simple_context.h"
#include "core/script/debug.h"
#include "core/script/debugger.h"
#include "display/engine/control_panel_view.h"
#include "display/engine/control_panel_window.h"
#include "display/engine/display_platform.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/clock/counter.h"
#include "platform/display/display_backend.h"
#include "platform/window/window_table.h"
#include "tests/support/environment_variable.h"

using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{
constexpr uint32_t kEnter = 0x0D, kEscape = 0x1B, kUp = 0x26, kDown = 0x28, kDelete = 0x2E, kBack = 0x08;
constexpr int32_t kWidth = 640, kHeight = 522;

intptr_t ControlPanelEditingAt(int32_t x, int32_t y)
{
    return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}

class PanelEditingTest : public displaytest::DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_driver.Set("dummy");
        tessaly::display::BackendOptions options;
        options.name = "window";
        std::string why;
        auto backend = tessaly::display::CreateDisplayBackend(options, why);
        if (!backend)
            GTEST_SKIP() << "window back-end unavailable: " << why;
        CDisplayPlatform::SetBackend(std::move(backend));
        // The offscreen blank source the fixture's clocks read went with its
        // back-end: they stand still now.
        m_time.Attach({});
        m_services.enterDebugger = [this] { ++m_entered; };
        m_services.execScript = [this](const PausedScript&, const std::string& text)
        { m_executed.push_back(text); };
        m_services.setAttribute = [this](const std::string& name, const std::string& value)
        {
            if (value == "refused")
                return false;
            m_panel->Panel().OnContext(0, name, &value);
            return true;
        };
        tessaly::WindowTable& windows = CDisplayPlatform::Windows();
        m_window = windows.Create("Panel", {0, 0, kWidth, kHeight},
                                  [this](const tessaly::WindowMessage& m)
                                  {
                                      if (m_panel)
                                          m_panel->OnMessage(m);
                                  });
        m_panel = std::make_unique<CControlPanelWindow>(m_window, m_services);
        ASSERT_TRUE(m_panel->Redraw());
        m_layout = MeasureControlPanel(kWidth, kHeight);
    }
    void TearDown() override
    {
        m_panel.reset();
        if (m_window)
            CDisplayPlatform::Windows().Destroy(m_window);
        tessaly::ScriptThreadKeyboard().SetKeyState(0x10, 0);
        DisplayTest::TearDown();
    }

    // Everything queued reaches the window as the run loop hands it on:
    // keys translated into characters first.
    void Pump()
    {
        tessaly::WindowMessageQueue& queue = tessaly::ScriptThreadMessages();
        tessaly::WindowMessage m;
        while (queue.Peek(m, true))
        {
            queue.Translate(m);
            queue.Dispatch(m);
        }
    }
    void Key(uint32_t key, bool shift = false)
    {
        tessaly::ScriptThreadKeyboard().SetKeyState(0x10, shift ? 0x80 : 0);
        CDisplayPlatform::Windows().Post(m_window, tessaly::kMsgKeyDown, key, 1);
        Pump();
        tessaly::ScriptThreadKeyboard().SetKeyState(0x10, 0);
    }
    // Types the text key by key (letters, digits, space and a few signs).
    void Type(const std::string& text)
    {
        for (char c : text)
        {
            if (c >= 'a' && c <= 'z')
                Key(uint32_t(c - 'a' + 'A'));
            else if (c >= 'A' && c <= 'Z')
                Key(uint32_t(c), true);
            else if ((c >= '0' && c <= '9') || c == ' ')
                Key(uint32_t(c));
            else if (c == '.')
                Key(0xBE);
            else if (c == '=')
                Key(0xBB);
            else if (c == '"')
                Key(0xDE, true);
            else
                FAIL() << "no key for " << c;
        }
    }
    void Click(const Rect& r, bool twice = false)
    {
        const intptr_t at = ControlPanelEditingAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        auto& windows = CDisplayPlatform::Windows();
        windows.Post(m_window, tessaly::kMsgLButtonDown, 0, at);
        windows.Post(m_window, tessaly::kMsgLButtonUp, 0, at);
        if (twice)
        {
            windows.Post(m_window, tessaly::kMsgLButtonDblClk, 0, at);
            windows.Post(m_window, tessaly::kMsgLButtonUp, 0, at);
        }
        Pump();
    }
    void DoubleClickCell(int32_t list, int32_t row, int32_t column)
    {
        Click(ControlPanelCellRect(m_layout, list, row, column), true);
    }
    std::shared_ptr<Surface> Shown()
    {
        std::shared_ptr<Surface> shown;
        EXPECT_TRUE(CDisplayPlatform::GetBackend()->ReadToolWindow(m_window, shown));
        return shown;
    }
    static int32_t Count(const Surface& s, const Rect& r, uint32_t color)
    {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += s.GetPixelColor(x, y) == color;
        return n;
    }
    void SetAttribute(const std::string& name, const std::string& value)
    {
        m_panel->Panel().OnContext(0, name, &value);
    }

    EnvironmentVariable m_driver{"SDL_VIDEODRIVER"};
    ControlPanelServices m_services;
    tessaly::WindowId m_window = nullptr;
    std::unique_ptr<CControlPanelWindow> m_panel;
    ControlPanelLayout m_layout{};
    int m_entered = 0;
    std::vector<std::string> m_executed;
    PausedScript m_paused{nullptr, 3, false};
};
} // namespace

TEST_F(PanelEditingTest, ABreakConditionIsEnteredEditedAndDeletedInItsCells)
{
    CControlPanel& panel = m_panel->Panel();
    SetAttribute("RESP", "0");
    ASSERT_EQ(1u, panel.GetConditionRows());

    // The attribute: typed into the drop-down box, committed with Enter; a
    // new empty row follows the condition.
    DoubleClickCell(kPanelConditions, 0, 0);
    ASSERT_EQ(kPanelConditions, m_panel->Editing().editList);
    std::shared_ptr<Surface> shown = Shown();
    const Rect cell = ControlPanelCellRect(m_layout, kPanelConditions, 0, 0);
    EXPECT_GT(Count(*shown, cell, 0xFFFFFF), 0) << "the editor over the cell";
    Type("resp");
    EXPECT_EQ("resp", m_panel->Editing().editText);
    Key(kEnter);
    EXPECT_EQ(kPanelNone, m_panel->Editing().editList);
    ASSERT_TRUE(panel.GetConditions()[0]);
    EXPECT_EQ("resp", panel.GetConditions()[0]->attribute);
    EXPECT_EQ(2u, panel.GetConditionRows());

    // The comparison: a drop-down list walked with the arrows.
    DoubleClickCell(kPanelConditions, 0, 1);
    for (int i = 0; i < 9; ++i)
        Key(kDown);
    Type("x"); // a drop-down list takes no typing
    EXPECT_EQ("equals", m_panel->Editing().editText);
    Key(kEnter);
    EXPECT_EQ(int32_t(BreakComparison::Equals), panel.GetConditions()[0]->mode);

    // The value; an edit ended with Escape changes nothing, a click
    // elsewhere ends it as Enter does.
    DoubleClickCell(kPanelConditions, 0, 2);
    Type("1");
    Key(kEscape);
    EXPECT_EQ("", panel.GetConditions()[0]->value);
    DoubleClickCell(kPanelConditions, 0, 2);
    Type("12");
    Key(kBack);
    Click(m_layout.tabs);
    EXPECT_EQ("1", panel.GetConditions()[0]->value);

    // The condition now pauses the run when RESP reads 1, and its row turns
    // green; whatever the case of the name.
    SetAttribute("Resp", "1");
    EXPECT_EQ(1, m_entered);
    ASSERT_TRUE(m_panel->OnMessage({m_window, tessaly::kMsgShowWindow, 1, 0}));
    EXPECT_GT(Count(*Shown(), ControlPanelCellRect(m_layout, kPanelConditions, 0, 1), kPanelMatchedColor), 0);

    // A second condition, then Delete on the first: the second moves up.
    DoubleClickCell(kPanelConditions, 1, 0);
    Type("rt");
    Key(kEnter);
    ASSERT_EQ(3u, panel.GetConditionRows());
    Click(ControlPanelCellRect(m_layout, kPanelConditions, 0, 2));
    EXPECT_EQ(0, m_panel->Editing().selectedCondition);
    Key(kDelete);
    ASSERT_TRUE(panel.GetConditions()[0]);
    EXPECT_EQ("rt", panel.GetConditions()[0]->attribute);
    EXPECT_FALSE(panel.GetConditions()[1]);
    EXPECT_EQ(2u, panel.GetConditionRows());

    // An empty attribute deletes the condition; the comparison of an empty
    // row cannot be chosen.
    DoubleClickCell(kPanelConditions, 0, 0);
    for (int i = 0; i < 2; ++i)
        Key(kBack);
    Key(kEnter);
    EXPECT_EQ(0u, panel.GetConditionCount());
    DoubleClickCell(kPanelConditions, 0, 1);
    EXPECT_EQ(kPanelNone, m_panel->Editing().editList);
}

TEST_F(PanelEditingTest, AContextValueIsEditedInPlaceOnlyWhilePaused)
{
    CControlPanel& panel = m_panel->Panel();
    SetAttribute("RESP", "1");
    SetAttribute("ACC", "0");
    // Sorted, upper case: ACC, then RESP.
    DoubleClickCell(kPanelContextList, 1, 1);
    EXPECT_EQ(kPanelNone, m_panel->Editing().editList) << "running: nothing to edit";

    CDisplayPlatform::Windows().Post(m_window, kMsgPanelDebugger, 0, reinterpret_cast<intptr_t>(&m_paused));
    Pump();
    ASSERT_EQ(CControlPanel::State::Paused, panel.GetState());
    DoubleClickCell(kPanelContextList, 1, 0);
    EXPECT_EQ(kPanelNone, m_panel->Editing().editList) << "names are not edited";
    DoubleClickCell(kPanelContextList, 1, 1);
    ASSERT_EQ(kPanelContextList, m_panel->Editing().editList);
    EXPECT_EQ("1", m_panel->Editing().editText);
    Key(kBack);
    Type("7");
    Key(kEnter);
    EXPECT_EQ("7", panel.GetAttributes()[1].value);

    // A value the context refuses leaves the cell as it was; Escape too.
    DoubleClickCell(kPanelContextList, 1, 1);
    Key(kBack);
    Type("refused");
    Key(kEnter);
    EXPECT_EQ("7", panel.GetAttributes()[1].value);
    DoubleClickCell(kPanelContextList, 0, 1);
    Type("5");
    Key(kEscape);
    EXPECT_EQ("0", panel.GetAttributes()[0].value);

    // Running again ends an open edit without a change.
    DoubleClickCell(kPanelContextList, 0, 1);
    Type("9");
    CDisplayPlatform::Windows().Post(m_window, kMsgPanelDebugger, 0, 0);
    Pump();
    EXPECT_EQ(kPanelNone, m_panel->Editing().editList);
    EXPECT_EQ("0", panel.GetAttributes()[0].value);
}

TEST_F(PanelEditingTest, TheLiveScriptIsEvaluatedWithEnterAndTheButtonAndRecalledWithItsHistoryKeys)
{
    CControlPanel& panel = m_panel->Panel();
    // Running: the box takes no focus and nothing is evaluated.
    Click(m_layout.liveScript);
    Type("x");
    EXPECT_EQ("", m_panel->Editing().liveScript);

    CDisplayPlatform::Windows().Post(m_window, kMsgPanelDebugger, 0, reinterpret_cast<intptr_t>(&m_paused));
    Pump();
    Click(m_layout.liveScript);
    Type("Debug.Print \"A\"");
    EXPECT_EQ("Debug.Print \"A\"", m_panel->Editing().liveScript);
    EXPECT_GT(Count(*Shown(), m_layout.liveScript, 0x000000), 20) << "the typed line is drawn";
    Key(kEnter);
    EXPECT_EQ((std::vector<std::string>{"Debug.Print \"A\""}), m_executed);
    EXPECT_EQ("", m_panel->Editing().liveScript);

    Type("x = 2");
    Click(m_layout.evaluate);
    EXPECT_EQ((std::vector<std::string>{"Debug.Print \"A\"", "x = 2"}), m_executed);
    EXPECT_EQ((std::vector<std::string>{"Debug.Print \"A\"", "x = 2", ""}), panel.GetHistory());

    // Up recalls the lines from the newest, keeping what was being typed;
    // Down walks back to it.
    Click(m_layout.liveScript);
    Type("y");
    Key(kUp);
    EXPECT_EQ("x = 2", m_panel->Editing().liveScript);
    Key(kUp);
    EXPECT_EQ("Debug.Print \"A\"", m_panel->Editing().liveScript);
    Key(kUp);
    EXPECT_EQ("Debug.Print \"A\"", m_panel->Editing().liveScript);
    Key(kDown);
    Key(kDown);
    EXPECT_EQ("y", m_panel->Editing().liveScript);

    // An empty line evaluates nothing; after the run nothing is evaluated.
    Key(kBack);
    Key(kEnter);
    EXPECT_EQ(2u, m_executed.size());
    CDisplayPlatform::Windows().Post(m_window, kMsgPanelRunEnded, 0, 0);
    Pump();
    Type("z");
    Click(m_layout.evaluate);
    EXPECT_EQ(2u, m_executed.size());
}

TEST_F(PanelEditingTest, InARunThePanelFollowsTheContextTheDebugOutputAndTheDebuggersRecord)
{
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    std::unique_ptr<CControlPanelWindow> run;
    const tessaly::WindowId window = windows.Create("Run panel", {0, 0, kWidth, kHeight},
                                                    [&](const tessaly::WindowMessage& m)
                                                    {
                                                        if (run)
                                                            run->OnMessage(m);
                                                    });
    run = std::make_unique<CControlPanelWindow>(window, RunControlPanelServices());
    // What the context held before the panel found it is listed at once.
    m_context->values = {{"Speed", "1"}};
    run->ConnectRun();
    ASSERT_EQ(1u, run->Panel().GetAttributes().size());
    EXPECT_EQ("SPEED", run->Panel().GetAttributes()[0].name);
    EXPECT_EQ("1", run->Panel().GetAttributes()[0].value);
    EXPECT_TRUE(run->Panel().IsListRedrawEnabled());
    // The run's context tells its changes, in batches too.
    m_context->NotifyCallbacks(CSimpleContext::BeginChanges, nullptr, nullptr);
    m_context->NotifyCallbacks(CSimpleContext::AttribSet, "Resp", "1");
    EXPECT_FALSE(run->Panel().IsListRedrawEnabled());
    m_context->NotifyCallbacks(CSimpleContext::EndChanges, nullptr, nullptr);
    ASSERT_EQ(2u, run->Panel().GetAttributes().size());
    EXPECT_EQ("RESP", run->Panel().GetAttributes()[0].name);
    // The debug object's output.
    CDebug* debug = qzxGetDebugObject();
    ASSERT_TRUE(debug);
    const bool enabled = debug->GetEnabled();
    debug->SetEnabled(true);
    debug->Print("hello");
    EXPECT_EQ("hello\r\n", run->Panel().GetOutput());
    // The debugger's own record of a pause: its line, and whether the
    // engine reports the thread suspended.
    RteDebugWindowInfo info{};
    info.line = 7;
    info.suspended = 1;
    windows.Post(window, kMsgPanelDebugger, 0, reinterpret_cast<intptr_t>(&info));
    Pump();
    EXPECT_EQ(CControlPanel::State::Paused, run->Panel().GetState());
    EXPECT_EQ(7, run->Panel().GetCurrentLine());
    windows.Post(window, kMsgPanelDebugger, 0, 0);
    Pump();
    EXPECT_EQ(CControlPanel::State::Running, run->Panel().GetState());
    // Let go: later changes reach no panel.
    run.reset();
    m_context->NotifyCallbacks(CSimpleContext::AttribSet, "ACC", "1");
    debug->Print("after");
    debug->SetEnabled(enabled);
    debug->Release();
    // The debug object goes before the fixture lets every object go.
    ReleaseDebugObject();
    windows.Destroy(window);
}

// A change the run makes while it waits (no message for the panel, no
// further change) reaches the panel within the redraw interval: once the
// interval has passed on the counter, the run loop's next look at the
// window's messages shows it, however the change was held back.
TEST_F(PanelEditingTest, AChangeMadeWhileTheRunWaitsIsShownWithinTheInterval)
{
    tessaly::FakeCounter counter(tessaly::RealCounter::kFrequency, 1000000000);
    tessaly::ScopedCounterForTesting scoped(counter);
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    std::unique_ptr<CControlPanelWindow> run;
    const tessaly::WindowId window = windows.Create("Waiting panel", {0, 0, kWidth, kHeight},
                                                    [&](const tessaly::WindowMessage& m)
                                                    {
                                                        if (run)
                                                            run->OnMessage(m);
                                                    });
    run = std::make_unique<CControlPanelWindow>(window, RunControlPanelServices());
    run->ConnectRun();
    const auto picture = [&]
    {
        std::shared_ptr<Surface> shown;
        EXPECT_TRUE(CDisplayPlatform::GetBackend()->ReadToolWindow(window, shown));
        return shown;
    };
    const auto same = [](const Surface& a, const Surface& b)
    {
        for (int32_t y = 0; y < a.GetHeight(); ++y)
            for (int32_t x = 0; x < a.GetWidth(); ++x)
                if (a.GetPixelColor(x, y) != b.GetPixelColor(x, y))
                    return false;
        return true;
    };
    for (const char* change : {"attribute", "output"})
    {
        SCOPED_TRACE(change);
        ASSERT_TRUE(run->Redraw());
        const std::shared_ptr<Surface> before = picture();
        ASSERT_TRUE(before);
        // Right after a picture: held back by the interval.
        if (std::string(change) == "attribute")
            m_context->NotifyCallbacks(CSimpleContext::AttribSet, "Waiting", "yes");
        else
            CControlPanelWindow::OnDebugPrint(run.get(), "a line printed while the run waits");
        // The interval passes; the run loop looks at the messages.
        counter.AdvanceMicroseconds(150000);
        Pump();
        const std::shared_ptr<Surface> after = picture();
        ASSERT_TRUE(after);
        EXPECT_FALSE(same(*before, *after)) << "the change did not reach the panel";
    }
    run.reset();
    windows.Destroy(window);
}
