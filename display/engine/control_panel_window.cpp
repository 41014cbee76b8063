// The control panel's window.
#include "display/engine/control_panel_window.h"

#include "common/rte_exception.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "core/script/debug.h"
#include "core/script/debugger.h"
#include "display/engine/control_panel_view.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/window_picture.h"
#include "platform/text/utf.h"
#include "platform/window/window_table.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr const char* kPanelTitle = "Tessaly";
// A cell's text holds at most 256 characters, as the list's cells do.
constexpr size_t kCellTextLimit = 256 * 4;
// How often changes from the run are drawn at most.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// The panel's timer that draws a change held back by the interval.
constexpr uintptr_t kRedrawTimer = 0x7E57;

// One function for the context's callback list, so that the panel can take
// its registration off again.
void ContextChanged(void* data, CSimpleContext::CallbackMessage message, const char* name, const char* value)
{
    CControlPanelWindow::OnContextChange(data, int32_t(message), name, value);
}
} // namespace

namespace
{
// Without a closing of its own, the panel's Exit and close box after the
// run's end mark the panel closed, for whoever holds it open to see.
ControlPanelServices WithClosing(ControlPanelServices services, bool* closed)
{
    if (!services.closeWindow)
        services.closeWindow = [closed] { *closed = true; };
    return services;
}
} // namespace

CControlPanelWindow::CControlPanelWindow(tessaly::WindowId window, ControlPanelServices services)
    : m_window(window), m_panel(WithClosing(services, &m_bClosed)),
      m_scriptText(std::move(services.scriptText))
{
}

CControlPanelWindow::~CControlPanelWindow()
{
    DisconnectRun();
    HideWindowPicture(m_window);
}

void CControlPanelWindow::ConnectRun()
{
    if (!m_bConnected)
    {
        m_bConnected = true;
        m_owner = std::this_thread::get_id();
        if ((m_debug = qzxGetDebugObject()))
            m_debug->RegisterPrintCallback(&CControlPanelWindow::OnDebugPrint, this);
    }
    if (!m_context)
    {
        CRteObject* context = qzxGetContext();
        m_context = dynamic_cast<CSimpleContext*>(context);
        if (!m_context && context)
            context->Release();
        if (m_context)
        {
            m_context->RegisterCallback(&ContextChanged, this);
            // A context made before the panel looked for it has attributes
            // the panel was never told of: they are listed now, in one
            // batch, as if they had just been set.
            std::vector<std::string> names;
            m_context->GetAttribNames(names, false);
            m_panel.OnContext(CSimpleContext::BeginChanges, "", nullptr);
            for (const std::string& name : names)
            {
                std::string value;
                if (m_context->GetAttrib(name, value, 0))
                    m_panel.OnContext(CSimpleContext::AttribSet, name, &value);
            }
            m_panel.OnContext(CSimpleContext::EndChanges, "", nullptr);
        }
    }
}

void CControlPanelWindow::DisconnectRun()
{
    if (m_context)
    {
        // The panel registered one function for all panels: its own is the
        // most recent of that function.
        m_context->UnRegisterCallback(&ContextChanged);
        m_context->Release();
        m_context = nullptr;
    }
    if (m_debug)
    {
        m_debug->UnRegisterPrintCallback(&CControlPanelWindow::OnDebugPrint, this);
        m_debug->Release();
        m_debug = nullptr;
    }
    m_bConnected = false;
}

void CControlPanelWindow::OnContextChange(void* data, int32_t message, const char* name, const char* value)
{
    auto* self = static_cast<CControlPanelWindow*>(data);
    if (message == CSimpleContext::AttribSet)
    {
        const std::string text = value ? value : "";
        self->m_panel.OnContext(0, name ? name : "", value ? &text : nullptr);
    }
    else
        self->m_panel.OnContext(message, "", nullptr);
    self->MarkChanged();
}

void CControlPanelWindow::OnDebugPrint(void* data, const char* text)
{
    auto* self = static_cast<CControlPanelWindow*>(data);
    if (std::this_thread::get_id() != self->m_owner)
    {
        std::lock_guard lock(self->m_pendingLock);
        self->m_pendingPrints.emplace_back(text ? text : "");
        return;
    }
    self->TakePendingPrints();
    self->m_panel.OnPrint(text ? text : "");
    self->MarkChanged();
}

bool CControlPanelWindow::TakePendingPrints()
{
    std::vector<std::string> texts;
    {
        std::lock_guard lock(m_pendingLock);
        texts.swap(m_pendingPrints);
    }
    for (const std::string& text : texts)
        m_panel.OnPrint(text);
    return !texts.empty();
}

void CControlPanelWindow::MarkChanged()
{
    // Drawn now unless a batch of changes is under way or the last picture
    // is younger than the interval; what is left is drawn with the next
    // change or message.
    const auto since = std::chrono::steady_clock::now() - m_lastDraw;
    if (m_panel.IsListRedrawEnabled() && since >= kRedrawInterval)
    {
        Redraw();
        return;
    }
    // Held back: a timer draws it once the interval is over, so that a
    // change made while the run waits (no message, no further change)
    // reaches the panel within the interval all the same.
    if (m_panel.IsListRedrawEnabled() && !m_bRedrawDue)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kRedrawInterval - since);
        m_bRedrawDue = CDisplayPlatform::Windows().SetTimer(m_window, kRedrawTimer,
                                                            uint32_t(std::max<int64_t>(1, left.count())));
    }
}

bool CControlPanelWindow::Redraw()
{
    if (m_bRedrawDue)
    {
        CDisplayPlatform::Windows().KillTimer(m_window, kRedrawTimer);
        m_bRedrawDue = false;
    }
    m_lastDraw = std::chrono::steady_clock::now();
    // The script text is fetched only where a picture is drawn at all.
    return ShowWindowPicture(m_window, kPanelTitle, true,
                             [&](tessaly::display::Surface& surface)
                             {
                                 const std::string script = m_scriptText ? m_scriptText() : std::string();
                                 DrawControlPanel(m_panel, script, surface, &m_editing);
                             });
}

ControlPanelLayout CControlPanelWindow::Layout() const
{
    tessaly::WindowRect r;
    CDisplayPlatform::Windows().GetRect(m_window, r);
    return MeasureControlPanel(r.right - r.left, r.bottom - r.top);
}

bool CControlPanelWindow::BeginCellEdit(int32_t list, int32_t row, int32_t column)
{
    std::string text;
    m_choices.clear();
    m_bChoiceOnly = false;
    if (list == kPanelConditions)
    {
        if (m_panel.GetState() == CControlPanel::State::Ended || row < 0 ||
            size_t(row) >= m_panel.GetConditionRows())
            return false;
        const std::optional<BreakCondition>& condition = m_panel.GetConditions()[size_t(row)];
        // The comparison is chosen only for a condition that exists.
        if (column == 1 && !condition)
            return false;
        if (column == 0)
        {
            // A drop-down box of the attribute names the context list shows.
            for (const CControlPanel::Attribute& a : m_panel.GetAttributes())
                m_choices.push_back(a.name);
            text = condition ? condition->attribute : std::string();
        }
        else if (column == 1)
        {
            for (int32_t mode = 0; mode <= int32_t(BreakComparison::GreaterThanOrEqual); ++mode)
                m_choices.emplace_back(BreakComparisonText(mode));
            m_bChoiceOnly = true;
            text = std::string(BreakComparisonText(condition->mode));
        }
        else
            text = condition ? condition->value : std::string();
    }
    else if (list == kPanelContextList)
    {
        // Values only, and only while the run is paused.
        const auto& attributes = m_panel.GetAttributes();
        if (m_panel.GetState() != CControlPanel::State::Paused || column != 1 || row < 0 ||
            size_t(row) >= attributes.size())
            return false;
        text = attributes[size_t(row)].value;
    }
    else
        return false;
    m_nChoice = -1;
    for (size_t i = 0; i < m_choices.size(); ++i)
        if (m_choices[i] == text)
            m_nChoice = int32_t(i);
    m_editing.editList = list;
    m_editing.editRow = row;
    m_editing.editColumn = column;
    m_editing.editText = text;
    m_editing.liveScriptFocused = false;
    return true;
}

void CControlPanelWindow::EndCellEdit(bool accept)
{
    if (m_editing.editList == kPanelNone)
        return;
    const int32_t list = m_editing.editList;
    const size_t row = size_t(m_editing.editRow);
    const int32_t column = m_editing.editColumn;
    const std::string text = std::move(m_editing.editText);
    m_editing.editList = kPanelNone;
    m_editing.editText.clear();
    if (!accept)
        return;
    if (list == kPanelConditions)
        m_panel.EditCondition(row, column, text);
    else if (list == kPanelContextList && row < m_panel.GetAttributes().size())
        // Refused by the context, the cell keeps the value it had.
        m_panel.EditAttributeValue(m_panel.GetAttributes()[row].name, text);
}

void CControlPanelWindow::EvaluateLiveScript()
{
    if (!m_panel.IsEvaluateEnabled() || m_editing.liveScript.empty())
        return;
    const std::string text = std::move(m_editing.liveScript);
    m_editing.liveScript.clear();
    m_panel.Evaluate(text);
}

bool CControlPanelWindow::OnClick(int32_t x, int32_t y, bool doubleClick)
{
    const ControlPanelLayout layout = Layout();
    int32_t list = kPanelNone, row = 0, column = 0;
    const bool onCell = HitControlPanelCell(m_panel, layout, x, y, list, row, column);
    // A click inside the open editor stays there; anywhere else the editor
    // loses the focus, which offers its text.
    if (m_editing.editList != kPanelNone)
    {
        if (onCell && list == m_editing.editList && row == m_editing.editRow &&
            column == m_editing.editColumn)
            return true;
        EndCellEdit(true);
    }
    if (doubleClick)
        return onCell && BeginCellEdit(list, row, column);
    const int32_t control = HitControlPanel(layout, x, y);
    m_editing.liveScriptFocused = control == kPanelLiveScript && m_panel.IsEvaluateEnabled();
    if (control != kPanelConditions)
        m_editing.selectedCondition = -1;
    switch (control)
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
    case kPanelConditions:
        m_editing.selectedCondition =
            onCell && list == kPanelConditions && size_t(row) < m_panel.GetConditionRows() ? row : -1;
        break;
    case kPanelLiveScript:
        break;
    case kPanelEvaluate:
        EvaluateLiveScript();
        break;
    default:
        return false;
    }
    return true;
}

bool CControlPanelWindow::OnKeyDown(uint32_t key)
{
    constexpr uint32_t kEnter = 0x0D, kEscape = 0x1B, kUp = 0x26, kDown = 0x28, kDelete = 0x2E;
    if (m_editing.editList != kPanelNone)
    {
        if (key == kEnter || key == kEscape)
            EndCellEdit(key == kEnter);
        else if ((key == kUp || key == kDown) && !m_choices.empty())
        {
            // The drop-down's choice moves, and is the cell's text.
            const int32_t last = int32_t(m_choices.size()) - 1;
            m_nChoice = key == kUp ? std::max(0, m_nChoice - 1) : std::min(last, m_nChoice + 1);
            m_editing.editText = m_choices[size_t(m_nChoice)];
        }
        return true;
    }
    if (m_editing.liveScriptFocused)
    {
        if (key == kEnter)
            EvaluateLiveScript();
        else if (key == kUp)
        {
            if (std::optional<std::string> text = m_panel.HistoryUp(m_editing.liveScript))
                m_editing.liveScript = *text;
        }
        else if (key == kDown)
        {
            if (std::optional<std::string> text = m_panel.HistoryDown())
                m_editing.liveScript = *text;
        }
        else
            return false;
        return true;
    }
    if (key == kDelete && m_editing.selectedCondition >= 0 &&
        m_panel.GetState() != CControlPanel::State::Ended)
    {
        const size_t row = size_t(m_editing.selectedCondition);
        if (row < m_panel.GetConditions().size() && m_panel.GetConditions()[row])
            m_panel.DeleteCondition(row);
        if (size_t(m_editing.selectedCondition) >= m_panel.GetConditionRows())
            m_editing.selectedCondition = -1;
        return true;
    }
    return false;
}

bool CControlPanelWindow::OnChar(uint32_t character)
{
    std::string* text = m_editing.editList != kPanelNone ? &m_editing.editText
                        : m_editing.liveScriptFocused    ? &m_editing.liveScript
                                                         : nullptr;
    if (!text)
        return false;
    // Enter, Escape and Tab are the keys' own (swallowed here); a drop-down
    // list takes no typing.
    if (character == '\r' || character == 0x1B || character == '\t' ||
        (m_bChoiceOnly && m_editing.editList != kPanelNone))
        return true;
    if (character == 0x08)
    {
        // One whole character off the end, however many bytes it takes.
        while (!text->empty() && (uint8_t(text->back()) & 0xC0) == 0x80)
            text->pop_back();
        if (!text->empty())
            text->pop_back();
        return true;
    }
    if (character < 0x20 || character == 0x7F)
        return true;
    if (text->size() >= kCellTextLimit)
        return true;
    tessaly::AppendUtf8(*text, char32_t(character));
    return true;
}

bool CControlPanelWindow::OnMessage(const tessaly::WindowMessage& m)
{
    if (m_bConnected && !m_context)
        ConnectRun();
    if (TakePendingPrints())
        MarkChanged();
    switch (m.message)
    {
    case tessaly::kMsgLButtonUp:
    case tessaly::kMsgLButtonDblClk:
        if (!OnClick(int16_t(uint32_t(m.lParam) & 0xFFFF), int16_t(uint32_t(m.lParam) >> 16),
                     m.message == tessaly::kMsgLButtonDblClk))
            return false;
        break;
    case tessaly::kMsgKeyDown:
        if (!OnKeyDown(uint32_t(m.wParam)))
            return false;
        break;
    case tessaly::kMsgChar:
        if (!OnChar(uint32_t(m.wParam)))
            return false;
        break;
    case kMsgPanelDebugger:
        if (m.lParam)
        {
            // The debugger's record: its line, whether the engine reports
            // the thread suspended, and the record itself for evaluation.
            const auto* info = reinterpret_cast<const RteDebugWindowInfo*>(m.lParam);
            m_paused = PausedScript{nullptr, int32_t(info->line), info->suspended != 0, info};
            m_panel.OnPause(m_paused);
        }
        else
        {
            // Running again: no value may be edited, nothing evaluated.
            if (m_editing.editList == kPanelContextList)
                EndCellEdit(false);
            m_editing.liveScriptFocused = false;
            m_panel.OnResume();
        }
        break;
    case kMsgPanelRunEnded:
        EndCellEdit(false);
        m_editing.liveScriptFocused = false;
        m_editing.selectedCondition = -1;
        m_panel.OnRunEnded();
        break;
    case kMsgPanelClose:
        m_panel.OnClose();
        break;
    case tessaly::kMsgTimer:
        // The change the interval held back (drawn below).
        if (m.wParam != kRedrawTimer)
            return false;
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
    s.requestStep = []
    {
        if (CDebug* debug = qzxGetDebugObjectPtr(false))
            debug->SetDebugStep(1);
    };
    s.setConditionalExit = [](int32_t state) { qzxSetConditionalExitState(state); };
    s.setAbortState = [](int32_t state) { qzxSetSystemAbortWatchState(state); };
    s.print = [](const std::string& text)
    {
        if (CDebug* debug = qzxGetDebugObjectPtr(false))
            debug->Print2("%s", text);
    };
    s.execScript = [](const PausedScript& paused, const std::string& text)
    {
        // Errors go to the debug output, never into the paused run.
        if (const auto* info = static_cast<const RteDebugWindowInfo*>(paused.record))
            RteDebug_ExecScript(info->instance, text.c_str(), info->variables, info->count, info->thread);
    };
    s.scriptOffset = [](const void* script)
    {
        CDebug* debug = qzxGetDebugObjectPtr(false);
        return debug ? debug->GetScriptOffset(static_cast<qzHSCRIPT>(const_cast<void*>(script))) : 0;
    };
    s.scriptText = []
    {
        CDebug* debug = qzxGetDebugObjectPtr(false);
        return debug ? debug->GetScriptText(nullptr) : std::string();
    };
    s.setAttribute = [](const std::string& name, const std::string& value)
    {
        CRteObject* object = qzxGetContext();
        auto* context = dynamic_cast<CSimpleContext*>(object);
        bool done = false;
        try
        {
            if (context)
            {
                context->SetAttrib(name, value, 0);
                done = true;
            }
        }
        catch (const CRteException&)
        {
            // The context refused the value: the cell keeps its old one.
        }
        if (object)
            object->Release();
        return done;
    };
    s.raiseDisplays = []
    {
        CDisplayDeviceList* list = PeekDisplayDeviceList();
        if (!list)
            return;
        for (int32_t i = 1; i <= list->GetCount(); ++i)
        {
            CRtePtr<CDisplayDevice> device;
            device.Attach(list->GetDevice(i));
            if (device && device->GetWindow())
                CDisplayPlatform::Windows().SetFocus(device->GetWindow());
        }
    };
    return s;
}
