// The control panel's window.
#include "display/engine/control_panel_window.h"

#include "core/runtime/runtime_state.h"
#include "core/script/debugger.h"
#include "display/engine/control_panel_view.h"
#include "display/engine/display_platform.h"
#include "display/engine/window_picture.h"
#include "platform/window/window_table.h"

namespace
{
constexpr const char* kPanelTitle = "Tessaly";
} // namespace

CControlPanelWindow::CControlPanelWindow(tessaly::WindowId window, ControlPanelServices services)
    : m_window(window), m_panel(services), m_scriptText(std::move(services.scriptText))
{
}

CControlPanelWindow::~CControlPanelWindow()
{
    HideWindowPicture(m_window);
}

bool CControlPanelWindow::Redraw()
{
    const std::string script = m_scriptText ? m_scriptText() : std::string();
    return ShowWindowPicture(m_window, kPanelTitle, true,
                             [&](tessaly::display::Surface& surface)
                             { DrawControlPanel(m_panel, script, surface); });
}

bool CControlPanelWindow::OnMessage(const tessaly::WindowMessage& m)
{
    switch (m.message)
    {
    case tessaly::kMsgLButtonUp:
    {
        tessaly::WindowRect r;
        if (!CDisplayPlatform::Windows().GetRect(m_window, r))
            return false;
        const int32_t x = int16_t(uint32_t(m.lParam) & 0xFFFF);
        const int32_t y = int16_t(uint32_t(m.lParam) >> 16);
        const ControlPanelLayout layout = MeasureControlPanel(r.right - r.left, r.bottom - r.top);
        switch (HitControlPanel(layout, x, y))
        {
        case kPanelPause:
            m_panel.OnPauseButton();
            break;
        case kPanelStep:
            m_panel.OnStepButton();
            break;
        case kPanelExit:
            m_panel.OnExitButton();
            break;
        case kPanelAbort:
            m_panel.OnAbortButton();
            break;
        case kPanelTabs:
            if (const int32_t tab = HitControlPanelTab(layout, x, y); tab >= 0)
                m_panel.SelectTab(tab);
            break;
        default:
            return false;
        }
        break;
    }
    case kMsgPanelDebugger:
        if (m.lParam)
            m_panel.OnPause(*reinterpret_cast<const PausedScript*>(m.lParam));
        else
            m_panel.OnResume();
        break;
    case kMsgPanelRunEnded:
        m_panel.OnRunEnded();
        break;
    case kMsgPanelClose:
        m_panel.OnClose();
        break;
    case tessaly::kMsgShowWindow:
        break;
    default:
        return false;
    }
    // The window may have gone with the button (Exit after the run).
    if (CDisplayPlatform::Windows().Exists(m_window))
        Redraw();
    return true;
}

ControlPanelServices RunControlPanelServices()
{
    ControlPanelServices s;
    s.isDebugging = [] { return RteDebug_IsDebugging(); };
    s.enterDebugger = [] { RteDebug_Enter(); };
    s.exitDebugger = [] { RteDebug_Exit(); };
    s.setConditionalExit = [](int32_t state) { qzxSetConditionalExitState(state); };
    s.setAbortState = [](int32_t state) { qzxSetSystemAbortWatchState(state); };
    return s;
}
