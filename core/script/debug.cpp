/*
 * Implements the debug object's output path and script bookkeeping. Print and the register and
 * unregister calls share one output lock, so the receiver cannot be swapped while a text is being
 * delivered. The break handler sits in an atomic that Break reads without that lock. Script text
 * is normalized once, when stored, so readers always get CR LF line ends.
 */
#include "core/script/debug.h"

#include <atomic>

#include "core/runtime/module_singletons.h"

namespace
{

std::atomic<CDebug::BreakHandler> g_breakHandler{nullptr};

} // namespace

void CDebug::Print(std::string_view text)
{
    if (!m_bEnabled)
    {
        return;
    }
    // The copy gives the callback a NUL-terminated text, which a string_view does not promise.
    const std::string copy(text);
    std::lock_guard lock(DebugOutputLock());
    if (m_pPrintCallback)
    {
        m_pPrintCallback(m_pPrintCallbackData, copy.c_str());
    }
    PrintToHostDebugOutput(copy);
}

int32_t CDebug::RegisterPrintCallback(PrintCallback callback, void* data)
{
    std::lock_guard lock(DebugOutputLock());
    if (m_pPrintCallback)
    {
        // A second receiver is refused rather than replacing the first.
        return 0;
    }
    m_pPrintCallback = callback;
    m_pPrintCallbackData = data;
    return 1;
}

int32_t CDebug::UnRegisterPrintCallback(PrintCallback callback, void* data)
{
    std::lock_guard lock(DebugOutputLock());
    if (callback != m_pPrintCallback || data != m_pPrintCallbackData)
    {
        return 0;
    }
    m_pPrintCallback = nullptr;
    m_pPrintCallbackData = nullptr;
    return 1;
}

void CDebug::Break(int32_t flag)
{
    if (flag == 0)
    {
        return;
    }
    if (BreakHandler handler = g_breakHandler.load())
    {
        handler();
    }
}

void CDebug::SetBreakHandler(BreakHandler handler)
{
    g_breakHandler.store(handler);
}

std::string CDebug::NormalizeLineEnds(std::string_view text)
{
    // A line ends in LF, CR LF or CR CR LF; each becomes CR LF. A CR that no
    // LF follows is kept.
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    size_t pendingCr = 0;
    // For "a\r\r\nb\rc" the two CRs wait until the LF, which writes one CR LF; the lone CR before
    // c is written back when c arrives, giving "a\r\nb\rc".
    for (char c : text)
    {
        if (c == '\r')
        {
            ++pendingCr;
            continue;
        }
        if (c == '\n')
        {
            pendingCr = 0;
            result += "\r\n";
            continue;
        }
        result.append(pendingCr, '\r');
        pendingCr = 0;
        result += c;
    }
    result.append(pendingCr, '\r');
    return result;
}

void CDebug::SetScriptInfo(qzHSCRIPT script, std::string_view text, int32_t offset)
{
    m_hScript = script;
    m_strScriptText = NormalizeLineEnds(text);
    m_nScriptOffset = offset;
}

std::string CDebug::GetScriptText(qzHSCRIPT script) const
{
    // A null script always gets the stored text, so a caller without a handle still reaches the
    // last script.
    return !script || script == m_hScript ? m_strScriptText : std::string();
}

int32_t CDebug::GetScriptOffset(qzHSCRIPT script) const
{
    return !script || script == m_hScript ? m_nScriptOffset : 0;
}
