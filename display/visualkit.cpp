// VisualKit's exports: the extension-module contract, forwarded to the
// module's entry points, and the display functions other deliverables look
// up by name. None lets an exception out.
#include "platform/window/touch_input.h"
#include <cstdint>
#include <cstring>

#include "common/message_table_export.h"
#include "common/module_exports.h"
#include "display/advisor_queries.h"
#include "display/display_exports.h"
#include "display/engine/display_advisor.h"
#include "display/engine/popup_menu.h"
#include "display/engine/tool_window.h"
#include "display/experiment_windows.h"
#include "display/module_entry.h"
#include "display/script/script_strings.h"
#include "display/stimuli/stim_display.h"
#include "media/graph/render_media_file.h"
#include "platform/export.h"
#include "quill/qzvm.h"

class CDisplayDevice;
class CExperimentAdvisor;

TESSALY_DEFINE_MODULE_EXPORTS(visualkit::ModuleInit, visualkit::ModuleRegister,
                              visualkit::ModuleRuntimeCallback, visualkit::ModuleTerm)

TESSALY_C_EXPORT CDisplayDevice* qzxGetDefaultDisplayDevice()
{
    return visualkit::GetDefaultDisplayDevice();
}

TESSALY_C_EXPORT qzHINSTANCE qzxGetVisualKitQzInstance()
{
    return visualkit::GetQzInstance();
}

TESSALY_C_EXPORT int32_t qzxGetDisplayHWNDW(const char* deviceName, void** window)
{
    return visualkit::GetDisplayHwnd(deviceName, window);
}

TESSALY_C_EXPORT int32_t qzxGetDisplayMonitorRectW(const char* deviceName, tessaly::display::Rect* rect)
{
    return visualkit::GetDisplayMonitorRect(deviceName, rect);
}

TESSALY_C_EXPORT int32_t qzxGetDisplayWindowScreenRectW(const char* deviceName, tessaly::display::Rect* rect)
{
    return visualkit::GetDisplayWindowScreenRect(deviceName, rect);
}

// The touch screen as the system reports it to the display module: its
// digitizer readiness bits and number of touch points (0 and 0 for none).
TESSALY_C_EXPORT int32_t qzxGetSystemTouchMetrics(uint32_t* digitizer, int32_t* maxTouches)
{
    if (digitizer)
        *digitizer = tessaly::SystemTouch().GetDigitizer();
    if (maxTouches)
        *maxTouches = tessaly::SystemTouch().GetMaxTouches();
    return 1;
}

TESSALY_C_EXPORT int32_t qzxIsPointInExperimentWindow(int32_t displayIndex,
                                                      const visualkit::DisplayPoint* point)
{
    return visualkit::IsPointInExperimentWindow(displayIndex, point);
}

TESSALY_C_EXPORT bool qzxMapExperimentCoordToScreen(int32_t x, int32_t y, int32_t* screenX, int32_t* screenY,
                                                    CDisplayDevice** device)
{
    return visualkit::MapExperimentCoordToScreen(x, y, screenX, screenY, device);
}

TESSALY_C_EXPORT bool qzxMapScreenCoordToExperiment(int32_t screenX, int32_t screenY, int32_t* x, int32_t* y,
                                                    CDisplayDevice** device)
{
    return visualkit::MapScreenCoordToExperiment(screenX, screenY, x, y, device);
}

TESSALY_C_EXPORT void qzxWaitForVerticalBlankOnDefaultDisplayDevice(uint32_t targetMs)
{
    visualkit::WaitForVerticalBlankOnDefaultDisplayDevice(targetMs);
}

TESSALY_C_EXPORT uint32_t qzxCPaletteIndex(const char* text)
{
    return visualkit::PaletteIndexFromText(text);
}

TESSALY_C_EXPORT void qzxMoveWndRectOnScreen(tessaly::display::Rect* rect)
{
    try
    {
        visualkit::MoveWndRectOnScreen(rect);
    }
    catch (...)
    {
        // No screen to fit on: the rectangle stays as it was.
    }
}

TESSALY_C_EXPORT void qzxRegisterDialogExtension() {}

// A media file's load report for outside programs (paths in UTF-8): 0 when
// saved, -1 to -9 as the media graph's report says.
TESSALY_C_EXPORT int32_t RenderMediaFileW(const char* mediaPath, const char* codecMapPath,
                                          const char* reportPath)
{
    return mediagraph::RenderMediaFile(mediaPath, codecMapPath, reportPath);
}

TESSALY_C_EXPORT void qzxUnRegisterDialogExtension() {}

TESSALY_C_EXPORT intptr_t DefaultPortWndProc(void* window, uint32_t message, uintptr_t wParam,
                                             intptr_t lParam)
{
    try
    {
        return visualkit::DefaultPortWndProc({window, message, wParam, lParam});
    }
    catch (...)
    {
        return 0;
    }
}

// The advisor finds the display's advisor modules here.
TESSALY_C_EXPORT int32_t GetExperimentAdvisorModuleDefinitions(tessaly::xml::XmlNode* node)
{
    try
    {
        return GetDisplayAdvisorDefinitions(node);
    }
    catch (...)
    {
        return -5; // the definitions could not be read as XML
    }
}

TESSALY_C_EXPORT int32_t RegisterExperimentAdvisorModuleListeners(CExperimentAdvisor* advisor)
{
    try
    {
        // The listeners learn from the stimulus classes which objects are
        // stimulus displays and what they show.
        SetDisplayAdvisorQueries(StimulusAdvisorQueries());
        return RegisterDisplayAdvisorListeners(advisor);
    }
    catch (...)
    {
        return -1;
    }
}

// The menu look-alike for other modules' windows over the display; the
// popup's window, or null when it could not be shown.
TESSALY_C_EXPORT void* FakePopupMenu(const PopupMenuRecord* menu, uint32_t flags, int32_t x, int32_t y,
                                     void* parent, void* commandWindow)
{
    try
    {
        // A menu without items has nothing to choose: no window.
        const std::vector<PopupMenuItem> items = PopupMenuItemsOf(menu);
        if (items.empty())
            return nullptr;
        return ::FakePopupMenu(items, flags, x, y, parent, commandWindow);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Windows other modules draw themselves (the interactive list dialog):
// made, shown with the caller's pixels (0 headless) and destroyed.
TESSALY_C_EXPORT void* qzxCreateToolWindow(const char* title, const tessaly::display::Rect* screenRect,
                                           ToolWindowProcedure procedure, void* context)
{
    try
    {
        return screenRect ? CreateToolWindow(title, *screenRect, procedure, context) : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

TESSALY_C_EXPORT int32_t qzxShowToolWindowPixels(void* window, int32_t decorated,
                                                 const ToolWindowPixels* picture)
{
    try
    {
        return picture && ShowToolWindowPixels(window, decorated != 0, *picture) ? 1 : 0;
    }
    catch (...)
    {
        return 0;
    }
}

TESSALY_C_EXPORT void qzxDestroyToolWindow(void* window)
{
    try
    {
        DestroyToolWindow(window);
    }
    catch (...)
    {
        // The window's procedure failed on its way out: it is gone all the same.
    }
}

// A display stimulus for other modules (the interactive list's cover):
// whether the object is one, and its content drawn onto its display.
TESSALY_C_EXPORT int32_t qzxIsDisplayStimulus(CRteObject* object)
{
    return dynamic_cast<CStimDisplay*>(object) ? 1 : 0;
}

// 1 drawn; 0 not a display stimulus; -1 the draw raised the error written.
TESSALY_C_EXPORT int32_t qzxDrawDisplayStimulus(CRteObject* object, DisplayCallError* error)
{
    auto fail = [error](int32_t number, const char* text, bool fatal)
    {
        if (error)
        {
            error->number = number;
            error->fatal = fatal ? 1 : 0;
            std::strncpy(error->text, text, sizeof(error->text) - 1);
            error->text[sizeof(error->text) - 1] = 0;
        }
        return -1;
    };
    try
    {
        auto* stimulus = dynamic_cast<CStimDisplay*>(object);
        if (!stimulus)
            return 0;
        stimulus->Draw(nullptr);
        return 1;
    }
    catch (const CRteException& e)
    {
        return fail(int32_t(e.ErrNum()), e.ErrMsg(), e.IsFatal());
    }
    catch (const std::exception& e)
    {
        return fail(-9999, e.what(), true);
    }
    catch (...)
    {
        return fail(-9999, "Unknown Error.", true);
    }
}

// The texts of VisualKit's errors, for the script reference.
TESSALY_DEFINE_MESSAGE_TABLE_EXPORT(visualkit::VisitScriptTexts(visit, context))
