/*
 * Supplies the interactive list dialog's host, which forwards each call to a WindowDialogHost
 * built over window functions looked up by name in the display module. DisplayDialogHost hands out
 * one static instance. Its first forwarded call opens the module and resolves the symbols, and
 * later calls reuse the result.
 */
#include "design/script/display_dialog_host.h"

#include <memory>
#include <mutex>

#include "design/dialog/interactive_dialog_window.h"
#include "platform/module/module.h"

namespace designkit
{
namespace
{
// The dialog host over VisualKit's exported window functions, looked up in
// VisualKit.qzn beside this module when first needed.
class VisualKitDialogHost final : public IInteractiveListDialogHost
{
public:
    bool HasDisplayWindow(const std::string& displayName) override
    {
        return Host().HasDisplayWindow(displayName);
    }
    bool IsVisualObject(CRteObject* object) override { return Host().IsVisualObject(object); }
    void DrawCover(CRteObject* cover) override { Host().DrawCover(cover); }
    void ClipCursor(const std::string& displayName) override { Host().ClipCursor(displayName); }
    void ReleaseCursorClip() override { Host().ReleaseCursorClip(); }
    InteractiveDialogResult Run(const std::string& displayName, const InteractiveDialogData& data) override
    {
        return Host().Run(displayName, data);
    }

private:
    WindowDialogHost& Host()
    {
        // call_once runs the lookup once, even when several threads reach the host first together;
        // every later call goes straight to m_host.
        std::call_once(
            m_once,
            [this]
            {
                DisplayWindowCalls calls;
                const auto path = tessaly::ThisModuleFolder() / "VisualKit.qzn";
                // When the module does not open, calls keeps its constructed state and the host is
                // still built over it.
                if (m_module.Open(path))
                {
                    calls.getWindow = m_module.SymbolAs<decltype(calls.getWindow)>("qzxGetDisplayHWNDW");
                    calls.getScreenRect =
                        m_module.SymbolAs<decltype(calls.getScreenRect)>("qzxGetDisplayWindowScreenRectW");
                    calls.createToolWindow =
                        m_module.SymbolAs<decltype(calls.createToolWindow)>("qzxCreateToolWindow");
                    calls.showToolWindow =
                        m_module.SymbolAs<decltype(calls.showToolWindow)>("qzxShowToolWindowPixels");
                    calls.destroyToolWindow =
                        m_module.SymbolAs<decltype(calls.destroyToolWindow)>("qzxDestroyToolWindow");
                    calls.isDisplayStimulus =
                        m_module.SymbolAs<decltype(calls.isDisplayStimulus)>("qzxIsDisplayStimulus");
                    calls.drawDisplayStimulus =
                        m_module.SymbolAs<decltype(calls.drawDisplayStimulus)>("qzxDrawDisplayStimulus");
                }
                m_host = std::make_unique<WindowDialogHost>(calls);
            });
        return *m_host;
    }

    std::once_flag m_once;
    // Stays open for the host's whole life, since the resolved functions live inside that module.
    tessaly::Module m_module;
    std::unique_ptr<WindowDialogHost> m_host;
};
} // namespace

IInteractiveListDialogHost& DisplayDialogHost()
{
    // A function-local static, built on the first call; the symbol lookup still waits until a
    // forwarded call needs it.
    static VisualKitDialogHost host;
    return host;
}
} // namespace designkit
