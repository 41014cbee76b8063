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
    const std::string copy(text);
    if (m_pPrintCallback)
    {
        m_pPrintCallback(m_pPrintCallbackData, copy.c_str());
    }
    PrintToHostDebugOutput(copy);
}

int32_t CDebug::RegisterPrintCallback(PrintCallback callback, void* data)
{
    if (m_pPrintCallback)
    {
        return 0;
    }
    m_pPrintCallback = callback;
    m_pPrintCallbackData = data;
    return 1;
}

int32_t CDebug::UnRegisterPrintCallback(PrintCallback callback, void* data)
{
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
    // Every LF becomes CR LF, then every CR CR LF becomes CR LF.
    std::string withCr;
    withCr.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
        if (c == '\n')
        {
            withCr += '\r';
        }
        withCr += c;
    }
    std::string result;
    result.reserve(withCr.size());
    for (size_t i = 0; i < withCr.size(); ++i)
    {
        if (withCr.compare(i, 3, "\r\r\n") == 0)
        {
            ++i;
        }
        result += withCr[i];
    }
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
    return !script || script == m_hScript ? m_strScriptText : std::string();
}

int32_t CDebug::GetScriptOffset(qzHSCRIPT script) const
{
    return !script || script == m_hScript ? m_nScriptOffset : 0;
}
