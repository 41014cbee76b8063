// The interactive list dialog as a window over the display: the picture of
// the dialog shown by the window back-end as a window of the run's own,
// the window's clicks and keys handed to the dialog, and the dialog's own
// message loop that keeps the run loop polling while the experimenter
// chooses. Headless (no back-end that shows windows) there is no window,
// and the host takes the dialog's default answer instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "design/lists/interactive_order.h"
#include "display/engine/tool_window.h"

namespace designkit
{
// What the dialog needs of the display module, as the module exports it
// (tests hand in the engine's own functions or fakes).
struct DisplayWindowCalls
{
    // The named display's window (empty: the first display): non-zero with
    // the window written.
    int32_t (*getWindow)(const char* displayName, void** window) = nullptr;
    // The display window's rectangle on the virtual screen: non-zero with
    // the rectangle written.
    int32_t (*getScreenRect)(const char* displayName, tessaly::display::Rect* rect) = nullptr;
    void* (*createToolWindow)(const char* title, const tessaly::display::Rect* screenRect,
                              ToolWindowProcedure procedure, void* context) = nullptr;
    int32_t (*showToolWindow)(void* window, int32_t decorated, const ToolWindowPixels* picture) = nullptr;
    void (*destroyToolWindow)(void* window) = nullptr;
    // Non-zero for a display stimulus.
    int32_t (*isDisplayStimulus)(CRteObject* object) = nullptr;
    // Draws a display stimulus onto its display: 1 drawn, 0 not one, -1 its
    // draw raised the error written.
    int32_t (*drawDisplayStimulus)(CRteObject* object, DisplayCallError* error) = nullptr;
};

// Shows the dialog over the display window (its rectangle on the screen)
// and waits until the experimenter answers. Closing the dialog's window
// and a conditional exit end it as Abort does; a stop of the run (the
// abort keys, a closed display window, the host's stop signal) raises the
// run's stop error out of it. The window is gone however the dialog ends,
// an exception included. No answer when the back-end shows no windows.
std::optional<InteractiveDialogResult> RunInteractiveDialogWindow(const DisplayWindowCalls& calls,
                                                                  const tessaly::display::Rect& displayRect,
                                                                  void* displayWindow,
                                                                  const InteractiveDialogData& data);

// The dialog host of a run over the display module's calls: whether a
// display has a window, the cursor kept inside the display window while
// the dialog is open (and given back as it was), and the dialog shown as a
// window, or its default answer where no window can be shown.
class WindowDialogHost final : public IInteractiveListDialogHost
{
public:
    explicit WindowDialogHost(const DisplayWindowCalls& calls) : m_calls(calls) {}
    bool HasDisplayWindow(const std::string& displayName) override;
    // Display stimuli belong to the display module, which tells them and
    // draws them; a cover whose draw fails raises the display's error.
    bool IsVisualObject(CRteObject* object) override;
    void DrawCover(CRteObject* cover) override;
    void ClipCursor(const std::string& displayName) override;
    void ReleaseCursorClip() override;
    InteractiveDialogResult Run(const std::string& displayName, const InteractiveDialogData& data) override;

private:
    DisplayWindowCalls m_calls;
    // The clip there was before the dialog's, given back on release.
    bool m_bClipped = false;
    std::optional<tessaly::WindowRect> m_savedClip;
};
} // namespace designkit
