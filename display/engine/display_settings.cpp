// The display window as the engine's dialog owner, and the touch set-up of
// a full-screen display window.
#include "display/engine/display_settings.h"

#include <algorithm>
#include <cctype>

#include "common/persist_xml.h"
#include "core/runtime/context_values.h"
#include "core/runtime/data_sections.h"
#include "core/runtime/module_singletons.h"
#include "display/engine/display_device.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_window_proc.h"
#include "platform/window/touch_input.h"

namespace
{
// Null until SetDisplayEngineInstanceSource installs a source. While it is null,
// GetDisplayEngineInstance answers null, so GetUseForDialogs is false and SetUseForDialogs(true)
// throws 11077.
DisplayEngineInstanceSource g_instanceSource = nullptr;

// Gesture id 0 with every gesture blocked.
constexpr uint32_t kAllGestures = 0x1;
} // namespace

// Passing null removes the source again. Nothing here guards the pointer with a lock.
void SetDisplayEngineInstanceSource(DisplayEngineInstanceSource source)
{
    g_instanceSource = source;
}

// The source is called on every request rather than once, so the answer follows whatever the
// source gives at that moment, including null.
qzHINSTANCE GetDisplayEngineInstance()
{
    return g_instanceSource ? g_instanceSource() : nullptr;
}

namespace
{
// Lowercases byte by byte. Each char goes through unsigned char so that bytes above 127 reach
// tolower as non-negative values. For example, "LLVMpipe" becomes "llvmpipe".
std::string SettingsLower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}
} // namespace

// Two tests on the lowercased description. The first is an exact match with the whole text. The
// second looks for any listed driver name standing as a word of its own inside the text.
bool IsBasicDisplayDriver(std::string_view description)
{
    const std::string text = SettingsLower(description);
    if (text == "microsoft basic display adapter")
        return true;
    // The kernel's drivers for the firmware's frame buffer and Mesa's
    // software renderers: no vendor driver stands behind the display.
    static constexpr std::string_view kEmulating[] = {
        "simpledrm",        "simple-framebuffer", "efifb",    "efi-framebuffer", "vesafb",
        "vesa-framebuffer", "llvmpipe",           "softpipe", "swrast"};
    // Letters, digits, '-' and '_' count as part of a name. A match counts only if the characters
    // on both sides of it are something else, or are the text's ends. So "notsimpledrm" and
    // "efifb_x" do not match.
    auto isNameChar = [](char c)
    { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    // Each search goes on from one past the last hit, so a standalone name after an embedded one
    // is still found. In "xefifb efifb", the hit at 1 is refused (preceded by 'x') and the hit at
    // 7 is accepted.
    for (std::string_view name : kEmulating)
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
        {
            // One past the match, so end == text.size() means the name closes the text.
            const size_t end = at + name.size();
            if ((at == 0 || !isNameChar(text[at - 1])) && (end == text.size() || !isNameChar(text[end])))
                return true;
        }
    return false;
}

// Reads the data section stored under its fixed key. A missing section, or no device with this
// exact name, gives false. Otherwise the device object's BadRefreshErrorUsed text ("Yes" when
// absent) is read as a logical value.
bool IsBadRefreshErrorUsed(const std::string& deviceName)
{
    const tessaly::xml::XmlNode section = qzxGetDataSection("{D1CEAC34-EA7F-48b9-943D-C34DD79F3AF3}");
    if (!section)
        return false;
    // The name reaches the query as a variable, never as query text.
    const tessaly::xml::XmlNode device = section.SelectSingleNode(
        "ExperimentObject/Devices/Device[Name=$name]/DeviceObject", {{"name", deviceName}});
    if (!device)
        return false;
    return qzxGetLogical(PersistXML_GetText(device, "BadRefreshErrorUsed", "Yes"));
}

// True only when there is an engine instance and a window handle, and the engine reports this very
// handle as its dialog window. The two values are compared as intptr_t.
bool CDisplayDevice::GetUseForDialogs() const
{
    qzHINSTANCE instance = GetDisplayEngineInstance();
    return instance && m_hWnd &&
           QzvmControl(instance, QZCI_GET_DIALOG_WINDOW, 0, 0) == reinterpret_cast<intptr_t>(m_hWnd);
}

// Only true does anything; false returns without clearing the engine's dialog window.
void CDisplayDevice::SetUseForDialogs(bool use)
{
    if (!use)
        return;
    qzHINSTANCE instance = GetDisplayEngineInstance();
    if (instance && m_hWnd)
    {
        // Already the dialog owner: the engine is not asked again.
        if (GetUseForDialogs())
            return;
        // The engine answers nothing useful to the setting itself: reading
        // it back tells whether it took.
        QzvmControl(instance, QZCI_SET_DIALOG_WINDOW, 0, reinterpret_cast<intptr_t>(m_hWnd));
        if (GetUseForDialogs())
            return;
    }
    // Reached when there is no instance, no window, or the read-back after setting still names
    // another window.
    ThrowDisplayError(11077);
}

// Works only on a full-screen display window that the window table still knows. The window
// procedure is replaced once and the previous one kept for RemoveTouch. The touch registration,
// flags and gesture blocking are then chosen from the context values.
void CDisplayDevice::SetupTouch()
{
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    if (!m_hWnd || !windows.Exists(m_hWnd) || m_bWindowed)
        return;
    // A second set-up would put the procedure in front of itself.
    if (!m_bWndProcReplaced)
    {
        // The returned procedure is what RemoveTouch puts back. Losing it would leave the display
        // procedure installed after removal.
        m_pfnPrevWndProc = windows.SetProcedure(m_hWnd, DisplayDeviceProcedure());
        m_bWndProcReplaced = true;
    }

    tessaly::TouchInput& touch = tessaly::SystemTouch();
    // Each query goes through the window table at call time, so rectangles follow moves and
    // resizes of the window.
    touch.SetRectQuery([](tessaly::WindowId w, tessaly::WindowRect& r)
                       { return CDisplayPlatform::Windows().GetRect(w, r); });
    // With palm rejection on, the palm flag is dropped. For example, EnablePalmRejection=1 and
    // EnableFineTouch=1 leave only kTouchWindowFine.
    uint32_t flags = tessaly::kTouchWindowWantPalm;
    if (qzxGetContextValueLong("Touch.EnablePalmRejection") != 0)
        flags = 0;
    if (qzxGetContextValueLong("Touch.EnableFineTouch") != 0)
        flags |= tessaly::kTouchWindowFine;
    if (qzxGetContextValueLong("Mouse.UseWMTouch") != 0)
    {
        touch.RegisterWindow(m_hWnd, flags);
        if (qzxGetContextValueLong("Debug.Touch") != 0)
            qzxDebugPrint("Registering hwnd %x for Touch", m_hWnd);
    }

    // A positive value forces touch handling on. Zero turns it on only when the system reports a
    // digitizer or a non-zero touch count. A negative value turns it off.
    const int32_t enable = qzxGetContextValueLong("Touch.Enable");
    const bool withTouch =
        enable > 0 || (enable == 0 && (touch.GetDigitizer() != 0 || touch.GetMaxTouches() != 0));
    bool blockGestures = false;
    if (withTouch)
    {
        DisableTabletPenFeedback(m_hWnd);
        blockGestures = true;
    }
    else
    {
        // A bit mask read when touch is off: bit 1 disables pen feedback and bit 2 blocks
        // gestures. So 3 does both and 2 only blocks gestures.
        const int32_t disable = qzxGetContextValueLong("Touch.DisableGestures");
        if (disable & 1)
            DisableTabletPenFeedback(m_hWnd);
        blockGestures = (disable & 2) != 0;
    }
    if (blockGestures)
    {
        const tessaly::GestureConfig config{0, 0, kAllGestures};
        // The configuration is passed as a span of exactly one entry.
        touch.SetGestureConfig(m_hWnd, {&config, 1});
    }
}

// The procedure is restored and the window unregistered only while the window still exists.
// Unregistering happens even if SetupTouch skipped the registration because Mouse.UseWMTouch was
// zero.
void CDisplayDevice::RemoveTouch()
{
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    if (m_bWndProcReplaced && m_hWnd && windows.Exists(m_hWnd))
    {
        windows.SetProcedure(m_hWnd, m_pfnPrevWndProc);
        tessaly::SystemTouch().UnregisterWindow(m_hWnd);
    }
    // Cleared even when the window is already gone. A later SetupTouch then installs the procedure
    // again instead of taking it as still in place.
    m_pfnPrevWndProc = nullptr;
    m_bWndProcReplaced = false;
}
