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
    kPanelContextList = 105,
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

// What the panel's window is editing, drawn over the model's state: the
// live-script line, the selected break-condition row and the in-place
// editor of a list cell.
struct ControlPanelEditing
{
    std::string liveScript;
    bool liveScriptFocused = false;
    int32_t selectedCondition = -1;
    // kPanelConditions or kPanelContextList; kPanelNone: no editor open.
    int32_t editList = kPanelNone;
    int32_t editRow = 0;
    int32_t editColumn = 0;
    std::string editText;
};

// The layout of a client area of this size, measured with the panel's font.
ControlPanelLayout MeasureControlPanel(int32_t clientWidth, int32_t clientHeight);

// Draws the panel over the whole surface; the script text is what the
// script view shows. Returns the layout drawn.
ControlPanelLayout DrawControlPanel(const CControlPanel& panel, const std::string& scriptText,
                                    tessaly::display::Surface& surface,
                                    const ControlPanelEditing* editing = nullptr);

// The list cell under a point: the break-condition list, or the context
// list while its tab is shown; the row among the rows under the header
// (it may lie past the last row shown) and the column. False elsewhere.
bool HitControlPanelCell(const CControlPanel& panel, const ControlPanelLayout& layout, int32_t x, int32_t y,
                         int32_t& list, int32_t& row, int32_t& column);
// Where that cell lies, in client coordinates.
tessaly::display::Rect ControlPanelCellRect(const ControlPanelLayout& layout, int32_t list, int32_t row,
                                            int32_t column);

// The control under a point of the client area (kPanelNone for none).
int32_t HitControlPanel(const ControlPanelLayout& layout, int32_t x, int32_t y);
// The tab whose header lies under the point: 0 "Context", 1 "Script", -1 none.
int32_t HitControlPanelTab(const ControlPanelLayout& layout, int32_t x, int32_t y);
