// The base of every stimulus a trial shows on a display device (text,
// image, slide, feedback and movie displays): the run steps that put its
// content on the screen at a chosen vertical blank, and the steps the
// surface displays share (an off-screen rendering of the stimulus made
// before the onset wait and copied onto the display at the onset).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/runtime/runnable_input.h"
#include "display/stimuli/visual_stim.h"

class CCanvas;

// Diagnostic values the preparation step records in the display device.
enum : int32_t
{
    kStimReservedRefreshMicro = 20,
    kStimReservedLastBlank = 1001,
    kStimReservedLastDetectedBlank = 1002,
    kStimReservedLastSimulatedBlank = 1003,
    kStimReservedLastAnyBlank = 1004,
    kStimReservedNextRefresh = 1005,
    kStimReservedSegmentLeft = 1101,
    kStimReservedSegmentTop = 1102,
    kStimReservedSegmentRight = 1103,
    kStimReservedSegmentBottom = 1104,
    kStimReservedDrawStart = 5051,
    kStimReservedDrawEnd = 5052,
    kStimReservedScanLineBefore = 5053,
    kStimReservedScanLineAfter = 5054,
};

class CStimDisplay : public CRteRunnableInputObject, public CVisualStim
{
public:
    CStimDisplay();

    void ResetLoggingProperties() override;
    // Makes this the display's current stimulus, then runs.
    void Run(CRteObject* context) override;
    int32_t GetRTAdjustmentTotal() const override;
    void DoSetup() override {}
    void DoActionPriorToOnsetSync() override;
    void DoOnsetSync() override;
    void DoPreAction() override {}
    void DoAction() override {}
    void DoPostAction() override {}
    void DoFinish() override {}
    void DoOffsetSync() override;
    uint32_t CalcSyncAlignedTime(uint32_t time) override;
    // The time the onset's frame came on screen, when the display measured
    // it at the onset sync.
    uint32_t GetSyncedOnsetTime(uint32_t now) override;
    uint64_t GetSyncedOnsetTimeMicro(uint64_t nowMicro) override;
    // Draws the content onto the display (null) or into the canvas.
    virtual void Draw(CCanvas* canvas);
    void Draw() { Draw(nullptr); }

    int32_t GetSegmentCopyAlignmentTime() const;
    int64_t GetSegmentCopyAlignmentTimeMicro() const { return m_nSegmentCopyAlignmentTime; }
    void SetSegmentCopyAlignmentTime(int64_t micro) { m_nSegmentCopyAlignmentTime = micro; }
    // The display's name; 11073 when no open display is set.
    std::string GetDisplayName() const;
    bool IsPrepared() const { return m_bPrepared; }
    // Prepares the stimulus once and lets the result go, so that its
    // first-use costs (its surface's memory, its font's glyphs) are paid
    // before the run's first timed onset rather than at it. Does nothing
    // while the display is not open or when something is prepared.
    void WarmUp();

    // "StimDisplay.Prep" is read once per process; tests read it again.
    static void ResetPrepSetting();

protected:
    ~CStimDisplay() override;
    void Shutdown() override;
    void SetPrepared(bool prepared) { m_bPrepared = prepared; }

    // Reads the timing settings, then under "ComposaItem/ObjectData" each
    // element in the order given as text (absent: empty) and hands it to
    // apply; a text that names an attribute is left to the script unless the
    // element is one of those always applied.
    void LoadObjectData(const tessaly::xml::XmlNode* node, int32_t value,
                        std::initializer_list<std::string_view> elements,
                        const std::function<void(std::string_view element, const std::string& text)>& apply,
                        std::initializer_list<std::string_view> alwaysApplied = {});
    // The element loop of LoadObjectData over an ObjectData node.
    static void
    ApplyObjectData(const tessaly::xml::XmlNode& data, std::initializer_list<std::string_view> elements,
                    const std::function<void(std::string_view element, const std::string& text)>& apply,
                    std::initializer_list<std::string_view> alwaysApplied = {});

    // ---- the steps of the surface displays
    // Lays out, makes the off-screen surface of the stimulus size with what
    // lies under a transparent stimulus, the border and the back fill; the
    // content goes into inner. False when no surface could be made.
    bool PrepareRenderingSurface(Rect& inner);
    tessaly::display::Surface* GetRenderingSurface() const { return m_pSurface.get(); }
    void SurfaceDoAction();
    void SurfaceDoActionAfterActionTimeSet();
    void SurfaceDoPostAction();
    void SurfaceDoFinish();
    // command names the method in the error a script task event gets.
    void SurfaceDraw(CCanvas* canvas, const char* command);

private:
    // The refresh period (µs) the timing arithmetic uses.
    double RefreshPeriodMicro() const;

    bool m_bPrepared = false;
    int64_t m_nSegmentCopyAlignmentTime = 0;
    // When the onset's frame came on screen (realtime-clock microseconds),
    // as the last onset sync learnt it; 0 when unknown.
    uint64_t m_nOnsetShownMicro = 0;
    // Whether the last onset stamp was taken from the shown frame's blank.
    bool m_bOnsetFromShown = false;
    std::shared_ptr<tessaly::display::Surface> m_pSurface;
};

// A display stimulus rendered into one off-screen surface before its onset
// (text and image displays): the surface steps above as its run steps.
class CSurfaceStimDisplay : public CStimDisplay
{
public:
    void DoAction() override { SurfaceDoAction(); }
    void DoActionAfterActionTimeSet() override { SurfaceDoActionAfterActionTimeSet(); }
    void DoPostAction() override { SurfaceDoPostAction(); }
    void DoFinish() override { SurfaceDoFinish(); }
    void Draw(CCanvas* canvas) override { SurfaceDraw(canvas, DrawCommandName()); }
    using CStimDisplay::Draw;

protected:
    ~CSurfaceStimDisplay() override = default;
    // The script method named when drawing into a canvas is refused.
    virtual const char* DrawCommandName() const = 0;
};
