// The windowed run's control panel as a picture: the model's state drawn
// at its layout (buttons, the context list or the script view under the
// tabs, the break conditions, the output, the live-script line and the
// status bar) into a surface of the panel's client size, and which
// control a click lands on.
#pragma once

#include <cstdint>
#include <string>

#include "display/engine/control_panel.h"
#include "platform/display/surface.h"

// Identifiers of the panel's controls, as clicks report them.
enum : int32_t
{
    kPanelNone = 0,
    kPanelPause = 101,
    kPanelStep = 102,
    kPanelExit = 103,
    kPanelAbort = 104,
    kPanelConditions = 106,
    kPanelTabs = 109,
    kPanelLiveScript = 113,
    kPanelEvaluate = 114,
};

// The colours the panel is drawn in (COLORREF).
inline constexpr uint32_t kPanelFaceColor = 0xF0F0F0;
inline constexpr uint32_t kPanelWindowColor = 0xFFFFFF;
inline constexpr uint32_t kPanelMatchedColor = 0x00FF00;
inline constexpr uint32_t kPanelEmptyRowColor = 0xE1FFFF; // the tool-tip background
inline constexpr int32_t kPanelStatusBarHeight = 22;

// The layout of a client area of this size, measured with the panel's font.
ControlPanelLayout MeasureControlPanel(int32_t clientWidth, int32_t clientHeight);

// Draws the panel over the whole surface; the script text is what the
// script view shows. Returns the layout drawn.
ControlPanelLayout DrawControlPanel(const CControlPanel& panel, const std::string& scriptText,
                                    tessaly::display::Surface& surface);

// The control under a point of the client area (kPanelNone for none).
int32_t HitControlPanel(const ControlPanelLayout& layout, int32_t x, int32_t y);
// The tab whose header lies under the point: 0 "Context", 1 "Script", -1 none.
int32_t HitControlPanelTab(const ControlPanelLayout& layout, int32_t x, int32_t y);
