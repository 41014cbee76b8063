// The interactive list dialog as a window of the window back-end (SDL's
// dummy video driver): shown over the display window, answered by clicks
// and keys, absent headless, and the cursor kept inside the display window
// only while the dialog is open, however it ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/runtime/runtime_state.h"
#include "core/runtime/system_input.h"
#include "core/runtime/yield.h"
#include "design/dialog/interactive_dialog_view.h"
#include "design/dialog/interactive_dialog_window.h"
#include "design/lists/interactive_order.h"
#include "design/lists/tests/support/design_fixture.h"
#include "display/engine/display_platform.h"
#include "display/engine/tool_window.h"
#include "platform/display/display_backend.h"
#include "platform/window/window_table.h"
#include "tests/support/environment_variable.h"

using designkit::InteractiveDialogData;
using designkit::InteractiveDialogResult;
using designkit::InteractiveDialogView;
using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{
constexpr Rect kDisplayRect{100, 50, 900, 650};
constexpr uint32_t kMsgDisplayRefresh = 0x0403;

// The display module's calls over the engine in this process; the dialog's
// window is remembered so that the test can click into it.
tessaly::WindowId g_display = nullptr;
tessaly::WindowId g_dialog = nullptr;

int32_t GetWindow(const char*, void** window)
{
    *window = g_display;
    return g_display ? 1 : 0;
}
int32_t GetScreenRect(const char*, Rect* rect)
{
    *rect = kDisplayRect;
    return 1;
}
void* Create(const char* title, const Rect* rect, ToolWindowProcedure procedure, void* context)
{
    g_dialog = CreateToolWindow(title, *rect, procedure, context);
    return g_dialog;
}
int32_t Show(void* window, int32_t decorated, const ToolWindowPixels* picture)
{
    return ShowToolWindowPixels(window, decorated != 0, *picture) ? 1 : 0;
}
void Destroy(void* window)
{
    DestroyToolWindow(window);
}

designkit::DisplayWindowCalls EngineCalls()
{
    designkit::DisplayWindowCalls calls;
    calls.getWindow = &GetWindow;
    calls.getScreenRect = &GetScreenRect;
    calls.createToolWindow = &Create;
    calls.showToolWindow = &Show;
    calls.destroyToolWindow = &Destroy;
    return calls;
}

InteractiveDialogData TwoLevels()
{
    InteractiveDialogData data;
    data.listName = "Trials";
    data.columns = {"Stim"};
    data.levels = {{1, {"red"}}, {1, {"green"}}};
    data.quantity = 3;
    data.mode = 5;
    return data;
}

class DialogWindowTest : public designtest::DesignTest
{
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        m_driver.Set("dummy");
        tessaly::display::BackendOptions options;
        options.name = "window";
        std::string why;
        auto backend = tessaly::display::CreateDisplayBackend(options, why);
        if (!backend)
            GTEST_SKIP() << "window back-end unavailable: " << why;
        CDisplayPlatform::SetBackend(std::move(backend));
        g_display = CDisplayPlatform::Windows().Create(
            "Display", {kDisplayRect.left, kDisplayRect.top, kDisplayRect.right, kDisplayRect.bottom},
            [this](const tessaly::WindowMessage& m)
            {
                if (m.message != kMsgDisplayRefresh)
                    return;
                // A dialog the test failed to end must not hang the suite.
                if (++idlePasses > 1000)
                {
                    ADD_FAILURE() << "the dialog did not end";
                    qzxSetConditionalExitState(-1);
                }
                if (onIdle)
                {
                    idlePasses = 0;
                    // Once: the dialog is on the screen and waits.
                    auto idle = std::move(onIdle);
                    onIdle = nullptr;
                    idle();
                }
            });
    }
    void TearDown() override
    {
        CDisplayPlatform::Windows().Destroy(g_display);
        g_display = nullptr;
        g_dialog = nullptr;
        CDisplayPlatform::SetBackend(nullptr);
        DesignTest::TearDown();
    }

    static void Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        qzxGetScriptThreadMessages()->Post({g_dialog, message, wParam, lParam});
    }
    static intptr_t At(int32_t x, int32_t y) { return intptr_t((uint32_t(y) << 16) | uint32_t(uint16_t(x))); }
    static void Click(std::pair<int32_t, int32_t> at)
    {
        Post(tessaly::kMsgLButtonDown, 1, At(at.first, at.second));
        Post(tessaly::kMsgLButtonUp, 0, At(at.first, at.second));
    }
    static std::pair<int32_t, int32_t> Center(const Rect& r)
    {
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    EnvironmentVariable m_driver{"SDL_VIDEODRIVER"};
    // Runs at the dialog's next idle pass.
    std::function<void()> onIdle;
    int idlePasses = 0;
};

TEST_F(DialogWindowTest, ClicksAndKeysInTheShownWindowGiveTheAnswer)
{
    // The same view at the same size says where the test clicks.
    InteractiveDialogView layout(TwoLevels());
    layout.Resize(640, 480);
    bool shown = false;
    onIdle = [&]
    {
        std::shared_ptr<Surface> picture;
        ASSERT_TRUE(CDisplayPlatform::GetBackend()->ReadToolWindow(g_dialog, picture));
        tessaly::WindowRect r;
        ASSERT_TRUE(CDisplayPlatform::Windows().GetRect(g_dialog, r));
        // A tenth of the display in from its corner, four fifths of its size.
        EXPECT_EQ(r, (tessaly::WindowRect{180, 110, 820, 590}));
        EXPECT_EQ(picture->GetWidth(), 640);
        const Rect first = layout.AvailableRowRect(0);
        EXPECT_EQ(picture->GetPixelColor(first.right - 3, first.top + 2), designkit::kIldSelectedColor);
        shown = true;
        Click(Center(layout.AvailableRowRect(1)));
        const auto& add = layout.Layout().add;
        Click({add.x + 5, add.y + 5});
        Post(tessaly::kMsgLButtonDblClk, 1, At(Center(first).first, Center(first).second));
        Post(tessaly::kMsgKeyDown, 0x09); // Tab to the queue, Tab to the quantity
        Post(tessaly::kMsgKeyDown, 0x09);
        Post(tessaly::kMsgKeyDown, 0x08);
        Post(tessaly::kMsgKeyDown, '7'); // a character message follows the key
        // Enter once all that is taken in.
        onIdle = [] { Post(tessaly::kMsgKeyDown, 0x0D); };
    };
    const std::optional<InteractiveDialogResult> result =
        designkit::RunInteractiveDialogWindow(EngineCalls(), kDisplayRect, g_display, TwoLevels());
    EXPECT_TRUE(shown);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->chosen);
    EXPECT_EQ(result->levels, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(result->quantity, 7);
    EXPECT_EQ(result->mode, 5);
    // The window is gone from the window layer and the screen.
    std::shared_ptr<Surface> picture;
    EXPECT_FALSE(CDisplayPlatform::Windows().Exists(g_dialog));
    EXPECT_FALSE(CDisplayPlatform::GetBackend()->ReadToolWindow(g_dialog, picture));
}

TEST_F(DialogWindowTest, HeadlessTheHostTakesTheDefaultAnswer)
{
    tessaly::display::BackendOptions options; // offscreen: no windows of our own
    std::string why;
    CDisplayPlatform::SetBackend(tessaly::display::CreateDisplayBackend(options, why));
    InteractiveDialogData data = TwoLevels();
    data.current = {1, 1};
    EXPECT_FALSE(designkit::RunInteractiveDialogWindow(EngineCalls(), kDisplayRect, g_display, data));
    EXPECT_FALSE(CDisplayPlatform::Windows().Exists(g_dialog)) << "the window made for it is gone again";

    designkit::WindowDialogHost host(EngineCalls());
    std::string line;
    const InteractiveDialogResult expected = designkit::InteractiveDialogModel(data).DefaultAnswer(line);
    const InteractiveDialogResult answer = host.Run("", data);
    EXPECT_EQ(answer.chosen, expected.chosen);
    EXPECT_EQ(answer.levels, expected.levels);
    EXPECT_EQ(answer.mode, expected.mode);
}

// Each way the dialog can end, and what it does to the run: an answer, the
// run's stop (error 10004, as the abort keys give it) or another error.
struct Ending
{
    enum Outcome
    {
        Answered,
        Stopped,
        Failed
    };
    const char* name;
    std::function<void()> end; // at the dialog's first idle pass
    Outcome outcome;
};

volatile std::sig_atomic_t g_stopSignal = 0;

TEST_F(DialogWindowTest, TheCursorIsKeptInTheDisplayWindowUntilTheDialogEndsHoweverItEnds)
{
    designkit::WindowDialogHost host(EngineCalls());
    designkit::SetInteractiveListDialogHost(&host);
    CFactor* list = MakeList("Chosen", {"A", "B"});
    list->SetProc("Trial");
    list->MakeInteractive();
    auto* order = dynamic_cast<CInteractiveOrder*>(list->GetOrder());
    ASSERT_TRUE(order);
    tessaly::CursorState& cursor = *qzxGetScriptThreadCursor();
    const bool prompt = qzxGetSystemAbortPromptEnabled();
    qzxSetSystemAbortPromptEnabled(false);

    const Ending endings[] = {
        // Ctrl+Enter with nothing queued: Run Next.
        {"Run",
         []
         {
             qzxGetScriptThreadKeyboard()->SetKeyState(0x11, 0x80);
             Post(tessaly::kMsgKeyDown, 0x0D, 0);
         },
         Ending::Answered},
        {"Abort", [] { Post(tessaly::kMsgKeyDown, 0x1B, 0); }, Ending::Answered},
        {"close box", [] { Post(0x0010); }, Ending::Answered},
        {"window destroyed", [] { CDisplayPlatform::Windows().Destroy(g_dialog); }, Ending::Answered},
        {"conditional exit", [] { qzxSetConditionalExitState(-1); }, Ending::Answered},
        {"abort keys",
         []
         {
             qzxSetSystemAbortWatchEnabled(true);
             qzxSetSystemAbortWatchState(-1);
         },
         Ending::Stopped},
        {"display window closed", [] { qzxGetScriptThreadMessages()->RequestQuit(); }, Ending::Stopped},
        {"stop signal",
         []
         {
             g_stopSignal = 1;
             RteYield_SetStopRequest(&g_stopSignal);
         },
         Ending::Stopped},
        {"an error", [] { throw std::runtime_error("display failed"); }, Ending::Failed},
    };
    for (const Ending& ending : endings)
    {
        // A clip of the script's own is there before and is given back.
        const tessaly::WindowRect before{1, 2, 3, 4};
        cursor.SetClip(before);
        std::optional<tessaly::WindowRect> during;
        onIdle = [&]
        {
            during = cursor.GetClip();
            ending.end();
        };
        int32_t stopped = 0;
        bool failed = false;
        try
        {
            order->Prompt(true);
        }
        catch (const CRteException& e)
        {
            stopped = int32_t(e.ErrNum());
        }
        catch (const std::runtime_error&)
        {
            failed = true;
        }
        EXPECT_EQ(stopped, ending.outcome == Ending::Stopped ? 10004 : 0) << ending.name;
        EXPECT_EQ(failed, ending.outcome == Ending::Failed) << ending.name;
        if (ending.outcome == Ending::Answered)
        {
            EXPECT_EQ(order->GetChosenSequence().size(), std::string(ending.name) == "Run" ? 1u : 0u)
                << ending.name;
        }
        qzxGetScriptThreadKeyboard()->SetKeyState(0x11, 0);
        // The closed window's request was taken by the stop it raised.
        EXPECT_FALSE(qzxGetScriptThreadMessages()->TakeQuitRequest()) << ending.name;
        RteYield_SetStopRequest(nullptr);
        g_stopSignal = 0;
        qzxSetConditionalExitState(0);
        qzxSetSystemAbortWatchState(0);
        qzxSetSystemAbortWatchEnabled(false);

        EXPECT_EQ(during, (tessaly::WindowRect{kDisplayRect.left, kDisplayRect.top, kDisplayRect.right,
                                               kDisplayRect.bottom}))
            << ending.name;
        EXPECT_EQ(cursor.GetClip(), before) << ending.name;
        std::shared_ptr<Surface> picture;
        EXPECT_FALSE(CDisplayPlatform::Windows().Exists(g_dialog)) << ending.name;
        EXPECT_FALSE(CDisplayPlatform::GetBackend()->ReadToolWindow(g_dialog, picture)) << ending.name;
        EXPECT_FALSE(qzxGetManagementMode()) << ending.name;
    }
    cursor.SetClip(std::nullopt);
    qzxSetSystemAbortPromptEnabled(prompt);
    designkit::SetInteractiveListDialogHost(nullptr);
}

// A stand-in for the display module's stimuli: the object named "Cover" is
// one, and its draw fails on request.
int g_coverDraws = 0;
bool g_coverFails = false;
int32_t IsCover(CRteObject* object)
{
    return object->GetName() == "Cover" ? 1 : 0;
}
int32_t DrawCover(CRteObject* object, DisplayCallError* error)
{
    if (!IsCover(object))
        return 0;
    if (g_coverFails)
    {
        error->number = 11073;
        error->fatal = 0;
        std::snprintf(error->text, sizeof(error->text), "%s", "No display is open");
        return -1;
    }
    ++g_coverDraws;
    return 1;
}

TEST_F(DialogWindowTest, TheCoverIsDrawnBeforeTheDialogAndItsErrorReachesTheScript)
{
    designkit::DisplayWindowCalls calls = EngineCalls();
    calls.isDisplayStimulus = &IsCover;
    calls.drawDisplayStimulus = &DrawCover;
    designkit::WindowDialogHost host(calls);
    designkit::SetInteractiveListDialogHost(&host);
    CFactor* list = MakeList("Chosen", {"A"});
    list->SetProc("Trial");
    list->MakeInteractive();
    auto* order = dynamic_cast<CInteractiveOrder*>(list->GetOrder());
    ASSERT_TRUE(order);
    CContext* cover = MakeContext();
    cover->SetName("Cover");
    CContext* plain = MakeContext();
    plain->SetName("Plain");

    g_coverDraws = 0;
    int drawsWhileOpen = -1;
    onIdle = [&]
    {
        drawsWhileOpen = g_coverDraws;
        Post(tessaly::kMsgKeyDown, 0x1B);
    };
    order->SetCoverVisualName("Cover");
    order->Prompt(true);
    EXPECT_EQ(drawsWhileOpen, 1);

    // A draw that fails raises the display's error before the dialog opens.
    g_coverFails = true;
    EXPECT_EQ(designtest::ErrorOf([&] { order->Prompt(true); }), "No display is open");
    g_coverFails = false;
    EXPECT_FALSE(qzxGetScriptThreadCursor()->GetClip().has_value());
    EXPECT_FALSE(qzxGetManagementMode());

    order->SetCoverVisualName("Plain");
    EXPECT_EQ(designtest::ErrorOf([&] { order->Prompt(true); }),
              "Factor Error:\nCover Visual Name is not a valid visual object");
    designkit::SetInteractiveListDialogHost(nullptr);
}
} // namespace
