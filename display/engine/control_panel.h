// The windowed run's control panel, as a model the window back-end draws:
// the run's state (running, paused, ended) and what each button does, the
// context attributes as they are set, up to ten break conditions that pause
// the run when an attribute matches, the script's debug output, the script
// view's current line, the live-script history and evaluation in the paused
// scope, and the layout of the panel's controls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/surface.h"

// The comparison of a break condition (index into the table of texts).
enum class BreakComparison : int32_t
{
    None = 0,
    Contains = 1,
    DoesNotContain = 2,
    StartsWith = 3,
    EndsWith = 4,
    DoesNotStartWith = 5,
    DoesNotEndWith = 6,
    Is = 7,
    IsNot = 8,
    Equals = 9,
    DoesNotEqual = 10,
    LessThan = 11,
    LessThanOrEqual = 12,
    GreaterThan = 13,
    GreaterThanOrEqual = 14,
};
// The mode's text ("" for none), and the mode of a text (without regard to
// case; unknown texts give None).
std::string_view BreakComparisonText(int32_t mode);
int32_t BreakComparisonFromText(std::string_view text);
// Whether the value matches the condition text under the mode.
bool TestBreakCondition(int32_t mode, std::string_view value, std::string_view condition);

struct BreakCondition
{
    int32_t mode = 0;
    std::string attribute;
    std::string value;
    bool matched = false;
};

// Where the panel's controls lie, in client coordinates.
struct ControlPanelLayout
{
    tessaly::display::Rect pause, step, exit, abort;
    tessaly::display::Rect liveScriptLabel, liveScript, evaluate;
    tessaly::display::Rect outputLabel, output;
    tessaly::display::Rect conditionsLabel, conditions;
    tessaly::display::Rect tabs;
};
// clientWidth R, clientHeight less the status bar B, the label line height L
// (the message font's text height plus 5) and the width w of "Live Script:".
ControlPanelLayout ComputeControlPanelLayout(int32_t clientWidth, int32_t bodyHeight, int32_t lineHeight,
                                             int32_t liveScriptLabelWidth);
// The script view's margin: as many digits as the line count has, plus 6.
int32_t ScriptMarginWidth(int32_t lineCount, int32_t digitWidth);

// The debugger's record of the paused script.
struct PausedScript
{
    const void* script = nullptr;
    int32_t line = 0;
    bool threadActive = false; // the engine reports the paused thread running
    // The debugger's own record of the pause (its thread, instance and the
    // variables of the paused scope), valid while the pause lasts; null
    // where the pause comes from elsewhere.
    const void* record = nullptr;
};

// What the panel asks of the run; tests supply fakes. A missing entry does
// nothing (or answers false / 0).
struct ControlPanelServices
{
    std::function<bool()> isDebugging;
    std::function<void()> enterDebugger;
    std::function<void()> exitDebugger;
    std::function<void()> requestStep;
    std::function<void(int32_t)> setConditionalExit;
    std::function<void(int32_t)> setAbortState;
    std::function<void(const std::string&)> print; // through the debug object
    std::function<void(const PausedScript&, const std::string&)> execScript;
    std::function<int32_t(const void* script)> scriptOffset;
    std::function<std::string()> scriptText;
    // Sets a context attribute; false when the context refused it.
    std::function<bool(const std::string&, const std::string&)> setAttribute;
    // Brings the display windows to the front after a pause.
    std::function<void()> raiseDisplays;
    std::function<void()> closeWindow;
};

class CControlPanel
{
public:
    static constexpr size_t kConditionSlots = 10;
    static constexpr size_t kMaxHistory = 16;        // kept before each new line
    static constexpr size_t kMaxOutput = 256 * 1024; // bytes of debug output kept
    static constexpr uint32_t kMarkerRunning = 0x00FF00;
    static constexpr uint32_t kMarkerPaused = 0x00FFFF;

    enum class State
    {
        Running,
        Paused,
        Ended
    };

    explicit CControlPanel(ControlPanelServices services);

    // ---- the context callback: kind 0 an attribute (no value: removed),
    // 1 a batch begins, 2 it ends.
    void OnContext(int32_t kind, std::string_view name, const std::string* value);
    struct Attribute
    {
        std::string name; // upper case
        std::string value;
    };
    const std::vector<Attribute>& GetAttributes() const { return m_attributes; }
    bool IsListRedrawEnabled() const { return m_nBatch == 0; }

    // ---- break conditions (slots filled from 0, no gaps)
    const std::array<std::optional<BreakCondition>, kConditionSlots>& GetConditions() const
    {
        return m_conditions;
    }
    size_t GetConditionCount() const;
    // The cell of the row edited: column 0 the attribute (empty deletes the
    // condition), 1 the comparison's text (only on an existing condition),
    // 2 the value. A new condition goes into the row's slot when that is the
    // first empty one.
    void EditCondition(size_t row, int32_t column, const std::string& text);
    // Removes the row's condition; later ones move up.
    void DeleteCondition(size_t row);
    // Rows the list shows: the conditions plus one empty row while there is
    // room.
    size_t GetConditionRows() const;

    // ---- debug output, as the output box shows it (CR LF line ends)
    void OnPrint(std::string_view text);
    const std::string& GetOutput() const { return m_output; }

    // ---- the debugger's messages
    void OnPause(const PausedScript& paused);
    void OnResume();
    void OnRunEnded();
    State GetState() const { return m_state; }
    bool IsStepEnabled() const { return m_state == State::Paused; }
    bool IsEvaluateEnabled() const { return m_state == State::Paused; }
    bool IsPauseEnabled() const { return m_state != State::Ended; }
    bool IsAbortEnabled() const { return m_state != State::Ended; }
    std::string GetPauseText() const { return m_state == State::Paused ? "Resume" : "Pause"; }
    // The script view's current line (0-based; -1 none) and marker colour.
    int32_t GetCurrentLine() const { return m_nCurrentLine; }
    uint32_t GetMarkerColor() const { return m_clrMarker; }
    int32_t GetScriptLineCount() const { return m_nLineCount; }
    // 0 the context list, 1 the script view.
    int32_t GetSelectedTab() const { return m_nTab; }
    void SelectTab(int32_t tab) { m_nTab = tab == 1 ? 1 : 0; }

    // ---- buttons
    void OnPauseButton();
    void OnStepButton();
    void OnExitButton();
    void OnAbortButton();
    void OnClose();

    // ---- live script
    // Evaluates the line in the paused scope; nothing unless paused or for
    // an empty text.
    void Evaluate(const std::string& text);
    // The entries, the last being the empty one being typed.
    const std::vector<std::string>& GetHistory() const { return m_history; }
    // Up and Down in the box: the selected entry's text, or none.
    std::optional<std::string> HistoryUp(const std::string& typing);
    std::optional<std::string> HistoryDown();

    // A value cell edited while paused: the context takes it or refuses it.
    bool EditAttributeValue(const std::string& name, const std::string& value);

private:
    ControlPanelServices m_services;
    State m_state = State::Running;
    std::vector<Attribute> m_attributes;
    int32_t m_nBatch = 0;
    std::array<std::optional<BreakCondition>, kConditionSlots> m_conditions;
    std::string m_output;
    std::optional<PausedScript> m_paused;
    int32_t m_nCurrentLine = -1;
    uint32_t m_clrMarker = kMarkerRunning;
    int32_t m_nLineCount = 0;
    int32_t m_nTab = 0;
    std::vector<std::string> m_history{std::string()};
    std::optional<size_t> m_historySelected;
};
