// The interactive list dialog's window and message loop.
#include "design/dialog/interactive_dialog_window.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/rte_exception.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/system_input.h"
#include "core/runtime/yield.h"
#include "design/dialog/interactive_dialog_view.h"
#include "platform/window/window_table.h"

namespace designkit
{
namespace
{
constexpr const char* kDialogClass = "InteractiveListDialog";
// The display window is asked to show its content again at most this often
// while the dialog waits for input.
constexpr auto kRefreshInterval = std::chrono::milliseconds(16);
constexpr uint32_t kMsgDisplayRefresh = 0x0403;
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgMouseWheel = 0x020A;
constexpr uint8_t kVkShift = 0x10;
constexpr uint8_t kVkControl = 0x11;

bool KeyHeld(uint8_t key)
{
    tessaly::KeyboardState* keys = qzxGetScriptThreadKeyboard();
    return keys && (keys->GetKeyState(key) & 0x80) != 0;
}

// One open dialog: the view, its window and whether the window still
// exists. The window is destroyed with the session, whatever way the
// dialog ends.
class DialogSession
{
public:
    DialogSession(const DisplayWindowCalls& calls, const InteractiveDialogData& data)
        : m_calls(calls), m_view(data)
    {
    }
    ~DialogSession()
    {
        if (m_window && !m_bDestroyed)
            m_calls.destroyToolWindow(m_window);
    }
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    bool Open(const tessaly::display::Rect& rect)
    {
        m_rect = rect;
        m_view.Resize(rect.right - rect.left, rect.bottom - rect.top);
        m_window = m_calls.createToolWindow(kDialogClass, &rect, &DialogSession::Procedure, this);
        return m_window && Show();
    }
    void* Window() const { return m_window; }
    bool IsClosed() const { return m_bDestroyed; }
    InteractiveDialogView& View() { return m_view; }

    // Draws the picture again when something changed.
    bool Show()
    {
        if (!m_surface && tessaly::display::Failed(tessaly::display::Surface::Create(
                              {m_view.GetWidth(), m_view.GetHeight(), tessaly::display::PixelFormat::Xrgb8888,
                               tessaly::display::MemoryKind::System},
                              nullptr, m_surface)))
            return false;
        m_view.Draw(*m_surface);
        ToolWindowPixels picture;
        picture.width = m_surface->GetWidth();
        picture.height = m_surface->GetHeight();
        picture.pitch = m_surface->GetPitch();
        picture.pixels = reinterpret_cast<const uint32_t*>(m_surface->Bits());
        m_bDirty = false;
        return m_calls.showToolWindow(m_window, 0, &picture) != 0;
    }
    void ShowIfChanged()
    {
        if (m_bDirty && !m_bDestroyed && !m_view.IsDone())
            Show();
    }

    // The dialog is modal: keys typed while it is open are its own, whichever
    // of the run's windows the window system gave them to.
    void TakeKey(tessaly::WindowMessage& m) const
    {
        if (m_window && (m.message == tessaly::kMsgKeyDown || m.message == tessaly::kMsgChar))
            m.window = m_window;
    }

private:
    static void Procedure(void* context, const tessaly::WindowMessage* message)
    {
        if (context && message)
            static_cast<DialogSession*>(context)->OnMessage(*message);
    }
    void OnMessage(const tessaly::WindowMessage& m)
    {
        const int32_t x = int16_t(uint32_t(m.lParam) & 0xFFFF);
        const int32_t y = int16_t(uint32_t(m.lParam) >> 16);
        bool changed = false;
        switch (m.message)
        {
        case tessaly::kMsgLButtonDown:
        case tessaly::kMsgRButtonDown:
            changed = m_view.OnButtonDown(x, y, m.message == tessaly::kMsgRButtonDown, KeyHeld(kVkControl),
                                          KeyHeld(kVkShift));
            break;
        case tessaly::kMsgLButtonUp:
        case tessaly::kMsgRButtonUp:
            changed = m_view.OnButtonUp(x, y, m.message == tessaly::kMsgRButtonUp);
            break;
        case tessaly::kMsgLButtonDblClk:
            changed = m_view.OnDoubleClick(x, y);
            break;
        case tessaly::kMsgMouseMove:
            changed = m_view.OnMouseMove(x, y);
            break;
        case tessaly::kMsgKeyDown:
            changed = m_view.OnKeyDown(uint32_t(m.wParam), KeyHeld(kVkControl), KeyHeld(kVkShift));
            break;
        case tessaly::kMsgChar:
            changed = m_view.OnChar(char(m.wParam), KeyHeld(kVkControl));
            break;
        case kMsgClose:
            // The close box answers as Abort does.
            changed = m_view.OnCommand(kIldAbort);
            break;
        case tessaly::kMsgDestroy:
            m_bDestroyed = true;
            break;
        case kMsgMouseWheel:
            // As the window system sends it: the delta in the high word of
            // wParam, the point on the screen.
            changed = m_view.OnWheel(x - m_rect.left, y - m_rect.top, int16_t(uint32_t(m.wParam) >> 16));
            break;
        default:
            break;
        }
        m_bDirty = m_bDirty || changed;
    }

    DisplayWindowCalls m_calls;
    InteractiveDialogView m_view;
    void* m_window = nullptr;
    tessaly::display::Rect m_rect{};
    bool m_bDestroyed = false;
    bool m_bDirty = false;
    std::shared_ptr<tessaly::display::Surface> m_surface;
};

// Whether the run is to stop as stopped by the user: the host's stop
// signal, or a closed display window (whose request is left for the run
// loop to take).
bool StopRequested(tessaly::WindowMessageQueue* queue)
{
    if (RteYield_IsStopRequested())
        return true;
    if (queue && queue->TakeQuitRequest())
    {
        queue->RequestQuit();
        return true;
    }
    return false;
}
} // namespace

std::optional<InteractiveDialogResult> RunInteractiveDialogWindow(const DisplayWindowCalls& calls,
                                                                  const tessaly::display::Rect& displayRect,
                                                                  void* displayWindow,
                                                                  const InteractiveDialogData& data)
{
    if (!calls.createToolWindow || !calls.showToolWindow || !calls.destroyToolWindow)
        return std::nullopt;
    // A tenth of the display window's size in from its top left, four
    // fifths of its size.
    const int32_t w = displayRect.right - displayRect.left;
    const int32_t h = displayRect.bottom - displayRect.top;
    const tessaly::display::Rect rect{displayRect.left + w / 10, displayRect.top + h / 10,
                                      displayRect.left + w / 10 + w * 4 / 5,
                                      displayRect.top + h / 10 + h * 4 / 5};
    DialogSession session(calls, data);
    if (!session.Open(rect))
        return std::nullopt;

    tessaly::WindowMessageQueue* queue = qzxGetScriptThreadMessages();
    auto lastRefresh = std::chrono::steady_clock::now() - kRefreshInterval;
    while (!session.View().IsDone() && !session.IsClosed())
    {
        tessaly::WindowMessage m;
        if (queue && queue->Peek(m, true))
        {
            session.TakeKey(m);
            queue->Translate(m);
            queue->Dispatch(m);
            session.ShowIfChanged();
        }
        else
        {
            const auto now = std::chrono::steady_clock::now();
            if (displayWindow && queue && now - lastRefresh >= kRefreshInterval)
            {
                lastRefresh = now;
                queue->Dispatch({displayWindow, kMsgDisplayRefresh, 0, 0});
            }
            // Nothing to do: let the other threads have the processor.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        RteYield_Poll();
        if (StopRequested(queue))
        {
            // Raised here as every wait of the run raises it (the run ends
            // as stopped by the user); a stop raised once before ends only
            // the list.
            RteYield(true);
            break;
        }
        // The abort keys: the run ends unless the experimenter, asked,
        // declines.
        if (qzxGetSystemAbortWatchEnabled() && qzxGetSystemAbortWatchState() != 0)
            RteYield_HandleAbort();
        if (qzxGetConditionalExitState() == -1)
            break;
    }
    const std::optional<InteractiveDialogResult>& result = session.View().Result();
    return result ? *result : InteractiveDialogModel::Abort();
}

// ---- the host

bool WindowDialogHost::HasDisplayWindow(const std::string& displayName)
{
    void* window = nullptr;
    return m_calls.getWindow && m_calls.getWindow(displayName.c_str(), &window) != 0 && window;
}

bool WindowDialogHost::IsVisualObject(CRteObject* object)
{
    return object && m_calls.isDisplayStimulus && m_calls.isDisplayStimulus(object) != 0;
}

void WindowDialogHost::DrawCover(CRteObject* cover)
{
    if (!cover || !m_calls.drawDisplayStimulus)
        return;
    DisplayCallError error;
    if (m_calls.drawDisplayStimulus(cover, &error) < 0)
        throw CRteException(error.number, error.text, error.fatal != 0);
}

void WindowDialogHost::ClipCursor(const std::string& displayName)
{
    tessaly::CursorState* cursor = qzxGetScriptThreadCursor();
    tessaly::display::Rect r{};
    if (!cursor || !m_calls.getScreenRect || !m_calls.getScreenRect(displayName.c_str(), &r))
        return;
    if (!m_bClipped)
        m_savedClip = cursor->GetClip();
    m_bClipped = true;
    cursor->SetClip(tessaly::WindowRect{r.left, r.top, r.right, r.bottom});
}

void WindowDialogHost::ReleaseCursorClip()
{
    if (!m_bClipped)
        return;
    m_bClipped = false;
    if (tessaly::CursorState* cursor = qzxGetScriptThreadCursor())
        cursor->SetClip(m_savedClip);
    m_savedClip.reset();
}

InteractiveDialogResult WindowDialogHost::Run(const std::string& displayName,
                                              const InteractiveDialogData& data)
{
    void* window = nullptr;
    tessaly::display::Rect rect{};
    if (m_calls.getWindow && m_calls.getWindow(displayName.c_str(), &window) != 0 && m_calls.getScreenRect &&
        m_calls.getScreenRect(displayName.c_str(), &rect) != 0)
    {
        if (std::optional<InteractiveDialogResult> answer =
                RunInteractiveDialogWindow(m_calls, rect, window, data))
            return *answer;
    }
    // No window here draws the dialog (a headless run): the dialog takes
    // its default answer, as every dialog does with no one to ask, and says
    // so in the log, so that the choice is never a silent one.
    std::string line;
    InteractiveDialogResult result = InteractiveDialogModel(data).DefaultAnswer(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return result;
}
} // namespace designkit
