#include "design/script/display_dialog_host.h"

#include <cstdio>
#include <mutex>

#include "design/lists/interactive_dialog_model.h"
#include "platform/module/module.h"

namespace designkit
{
namespace
{
// VisualKit's window of a display device (empty name: the default display);
// non-zero when there is one.
using GetDisplayWindowFn = int32_t (*)(const char* displayName, void** window);

class VisualKitDialogHost final : public IInteractiveListDialogHost
{
public:
    bool HasDisplayWindow(const std::string& displayName) override
    {
        GetDisplayWindowFn getWindow = Lookup();
        void* window = nullptr;
        return getWindow && getWindow(displayName.c_str(), &window) != 0 && window;
    }
    // Display stimuli belong to the display module, which a run without it
    // cannot have.
    bool IsVisualObject(CRteObject*) override { return false; }
    void DrawCover(CRteObject*) override {}
    void ClipCursor(const std::string&) override {}
    void ReleaseCursorClip() override {}
    InteractiveDialogResult Run(const std::string&, const InteractiveDialogData& data) override
    {
        // No window here draws the dialog (a headless run): the dialog takes
        // its default answer, as every dialog does with no one to ask, and
        // says so in the log, so that the choice is never a silent one.
        std::string line;
        InteractiveDialogResult result = InteractiveDialogModel(data).DefaultAnswer(line);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        return result;
    }

private:
    GetDisplayWindowFn Lookup()
    {
        std::call_once(m_once,
                       [this]
                       {
                           const auto path = tessaly::ThisModuleFolder() / "VisualKit.qzn";
                           if (m_module.Open(path))
                               m_getWindow = m_module.SymbolAs<GetDisplayWindowFn>("qzxGetDisplayHWNDW");
                       });
        return m_getWindow;
    }

    std::once_flag m_once;
    tessaly::Module m_module;
    GetDisplayWindowFn m_getWindow = nullptr;
};
} // namespace

IInteractiveListDialogHost& DisplayDialogHost()
{
    static VisualKitDialogHost host;
    return host;
}
} // namespace designkit
