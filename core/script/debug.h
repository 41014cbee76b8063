// CDebug: the module-wide debug object that scripts reach as Debug. It
// hands printed texts to one registered receiver and to the host's debug
// output, keeps the compiled script's text for the debugger, and carries the
// debug flag word and the debugger's single-step request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/rte_object.h"
#include "platform/export.h"
#include "platform/text/format.h"
#include "quill/qzvm.h"

class CTask;

class TESSALY_EXPORT CDebug : public CRteObject
{
public:
    using PrintCallback = void (*)(void* data, const char* text);
    // What Break calls to stop the running script in the debugger; the
    // debugger hooks install it.
    using BreakHandler = void (*)();

    CDebug() = default;

    // Nothing while disabled; otherwise the text goes to the print callback
    // (when one is registered), then to the host's debug output when that
    // reports output as enabled. Nothing is added to the text.
    void Print(std::string_view text);
    // Formats printf-style and prints the result.
    template <class... A> void Print2(std::string_view format, const A&... args)
    {
        Print(tessaly::Format(format, args...));
    }

    // 1 when no callback was registered (and this one now is); 0 otherwise.
    int32_t RegisterPrintCallback(PrintCallback callback, void* data);
    // 1 when both match the registered pair (which is then removed); else 0.
    int32_t UnRegisterPrintCallback(PrintCallback callback, void* data);

    // True when the debug object is disabled or the value is nonzero.
    bool Assert(int32_t value) const { return !m_bEnabled || value != 0; }
    // A nonzero flag asks the debugger to stop the running script.
    void Break(int32_t flag);
    static void SetBreakHandler(BreakHandler handler);

    // Keeps the script, its text with every line end made CR LF, and the
    // line offset of the author's script in it.
    void SetScriptInfo(qzHSCRIPT script, std::string_view text, int32_t offset);
    // The stored text and offset for a null script or the stored one; the
    // empty text and 0 for any other.
    std::string GetScriptText(qzHSCRIPT script) const;
    int32_t GetScriptOffset(qzHSCRIPT script) const;

    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool GetTimestampsEnabled() const { return m_bTimestampsEnabled; }
    void SetTimestampsEnabled(bool enabled) { m_bTimestampsEnabled = enabled; }
    uint32_t GetFlag() const { return m_nFlag; }
    void SetFlag(uint32_t flag) { m_nFlag = flag; }
    int32_t GetDebugStep() const { return m_nDebugStep; }
    void SetDebugStep(int32_t step) { m_nDebugStep = step; }

    // A debug task for the event: the action ("SimplePrint",
    // "SimplePrintInt", "SimplePrintString", "SimplePrintBinary" or "Empty",
    // any letter case) chooses its class. Throws 10080 for any other action
    // and 10081 when the task cannot be made; null when the task refuses
    // the settings. The caller gets the task's one reference.
    CTask* CreateTask(std::string_view eventName, int32_t delay, std::string_view action,
                      std::string_view parameterSource, std::string_view parameterCustomValue,
                      std::string_view parameterDataType, bool enabled);

    // Every line end (LF, or LF after any number of CRs) as CR LF.
    static std::string NormalizeLineEnds(std::string_view text);

protected:
    ~CDebug() override = default;

private:
    bool m_bEnabled = true;
    bool m_bTimestampsEnabled = false;
    uint32_t m_nFlag = 0;
    std::string m_strScriptText;
    qzHSCRIPT m_hScript = nullptr;
    int32_t m_nScriptOffset = 0;
    int32_t m_nDebugStep = 0;
    PrintCallback m_pPrintCallback = nullptr;
    void* m_pPrintCallbackData = nullptr;
};
