// The slide button: a clickable control on a slide state, drawn over the
// display by its overlay manager in the look of its current style, taking
// part in input through the button device (hover, fixation, down, drag,
// keyboard focus), checkable alone or in a named check group, and the base
// of the controls that are built from buttons.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "display/controls/slide_button_theme.h"
#include "display/engine/display_button.h"
#include "display/engine/overlay_manager.h"
#include "display/stimuli/slide_controls.h"
#include "display/stimuli/slide_visual.h"

class CRawInputData;
class CInputDevice;
struct CRawInputFilterData;
class CSlideButtonCheckGroup;

class CSlideButton : public CSlideVisualStim,
                     public IDisplayOverlayItem,
                     public ISlideButton,
                     public IDisplayButton
{
public:
    enum RunState : int32_t
    {
        Idle = 0,
        Drawn = 1,
        Presented = 2,
        Ending = 3,
        Finished = 4
    };

    CSlideButton();
    std::string GetTypeName() const override { return "SlideButton"; }

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t flags) override;
    void Shutdown() override;

    // ---- the slide's phases
    void PrepareDraw() override;
    void DoAction() override;
    void DoNextOnset() override;
    void EndOfProcedure() override;
    void SetVisible(bool visible) override;
    void SetDisplayDevice(CDisplayDevice* device) override;
    void OnRectChanged() override;

    // ---- ISlideButton
    void ResetRunState(bool force) override;
    void SetThemeAutoUpdate(bool update) override;
    // The picture files of all ten styles for the button's display, read
    // when its slide is set up, and the feedback's sound files, checked
    // then: a style is otherwise first drawn, and a sound first loaded, when
    // the participant hovers, presses or checks the button.
    void PrepareStyleMedia() override;

    // ---- IDisplayButton
    bool IsButtonPresented() override { return IsPresented(); }
    bool IsButtonFinished() override { return IsFinished(); }
    bool ButtonHitTest(int32_t x, int32_t y) override { return HitTest(x, y); }

    // ---- IDisplayOverlayItem
    bool IsOverlayChanged() override;
    tessaly::display::Rect GetOverlayRect() override;
    bool IsOverlayShown() override;
    bool IsOverlayTransparent() override;
    void DrawOverlay(tessaly::display::Surface* surface, const tessaly::display::Rect* clip) override;

    bool IsPresented() const;
    bool IsFinished() const { return m_nRunState == Finished; }
    int32_t GetRunState() const { return m_nRunState; }
    virtual bool HitTest(int32_t x, int32_t y);
    virtual void Draw(tessaly::display::Surface* target, const tessaly::display::Rect* clip);
    // The script's Load: the theme's media for the button's display.
    virtual void Load();

    // ---- what the button device calls
    virtual void BeginDrag(const CRawInputFilterData& input);
    virtual void DragTo(int32_t x, int32_t y, const CRawInputFilterData& input);
    virtual void EndDrag(const CRawInputFilterData& input);
    virtual void NotifyOwner(CRawInputData* record);
    // Tells the owner of a response as the button device takes its input,
    // before the inputs that came after it are placed; true when the owner
    // acted on it then, so that it is not told again when the response is
    // read.
    bool NotifyOwnerOfInput(CRawInputData* record);
    // A button that the key moves the focus to, with a reference added, or
    // null (a plain button keeps none).
    virtual CSlideButton* OnNavigationKey(CInputDevice* device, const CRawInputFilterData& input,
                                          int32_t action);
    virtual void OnChildResponse(CSlideButton* child, CRawInputData* record);
    // Whether the owner acted on the input at once (nothing by default: the
    // owner hears of the response when it is read).
    virtual bool OnChildInput(CSlideButton* child, CRawInputData* record);
    virtual void OnChildDragBegin(CSlideButton* child, const CRawInputFilterData& input);
    virtual void OnChildDragEnd(CSlideButton* child, const CRawInputFilterData& input);
    virtual bool OnChildDragMove(CSlideButton* child, int32_t& x, int32_t& y,
                                 const CRawInputFilterData& input);
    void PlayFeedback(uint32_t state);

    // ---- check state
    void ApplyCheck(bool value, bool onlyIfAuto, bool force);
    bool CanChangeCheck(bool value) const;
    void ApplyCheckOrClear(bool value, bool onlyIfAuto, bool force, bool clearAlways);
    CSlideButtonCheckGroup* GetCheckGroupObject() const { return m_pCheckGroup; }
    std::string GetCheckGroup() const;
    void SetCheckGroup(std::string_view name);
    void SetChecked(bool value);
    bool GetChecked() const { return m_bChecked; }

    // ---- properties
    int32_t GetDefaultResponseType() const { return m_nDefaultResponseType; }
    void SetDefaultResponseType(int32_t type) { m_nDefaultResponseType = type; }
    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled);
    bool GetInitialCheck() const { return m_bInitialCheck; }
    void SetInitialCheck(bool check) { m_bInitialCheck = check; }
    bool GetAutoCheck() const { return m_bAutoCheck; }
    void SetAutoCheck(bool autoCheck) { m_bAutoCheck = autoCheck; }
    bool GetWordWrap() const { return m_bWordWrap; }
    void SetWordWrap(bool wrap);
    std::string GetResponse() const { return m_strResponse; }
    void SetResponse(std::string_view response) { m_strResponse = response; }
    bool GetTabStop() const { return m_bTabStop; }
    void SetTabStop(bool tabStop) { m_bTabStop = tabStop; }
    bool GetDraggable() const { return m_bDraggable; }
    void SetDraggable(bool draggable) { m_bDraggable = draggable; }
    bool IsDragging() const { return m_bDragging; }
    int32_t GetRepeatCount() const { return m_nRepeatCount; }
    void SetHover(bool on) { Count(m_nHoverCount, on); }
    void SetFixated(bool on) { Count(m_nFixatedCount, on); }
    void SetDown(bool on) { Count(m_nDownCount, on); }
    int32_t GetHoverCount() const { return m_nHoverCount.load(); }
    int32_t GetFixatedCount() const { return m_nFixatedCount.load(); }
    int32_t GetDownCount() const { return m_nDownCount.load(); }
    // The local theme with a reference added.
    CSlideButtonTheme* GetTheme() const;
    // The style now in use (no reference added).
    CSlideButtonStyle* GetCurrentStyle() const { return m_pCurrentStyle.Get(); }
    void UpdateStyle();
    // The response name: Response, else the object's name, else "Unnamed<id>".
    std::string GetResponseName() const;
    // 11128 when the chain of parents would come back to this button.
    void SetParentControl(CSlideButton* parent);
    CSlideButton* GetParentControl() const;
    void MarkDirty() { m_bDirty = true; }
    bool IsDirty() const { return m_bDirty; }
    tessaly::display::Rect GetSliceRect() const { return m_rcSlice; }
    tessaly::display::Rect GetContentRect() const { return m_rcContent; }
    tessaly::display::Rect GetIconRect() const { return m_rcIcon; }
    // The centre of the button's rectangle in display coordinates.
    void GetCenter(int32_t& x, int32_t& y);

protected:
    ~CSlideButton() override;

private:
    void Count(std::atomic<int32_t>& counter, bool up);
    void LeaveCheckGroup();
    void ComputeRects();
    // A parent theme that only stands in for one the script never made is
    // told in the debug output.
    void ReportStandInTheme();
    // A text larger than the area it is drawn in is told in the debug output, once per button and text:
    // the participant sees it cut, and a choice's item may overlap its neighbour's glyph.
    void ReportTextCut(const std::string& text, int32_t needed, int32_t room, bool wide);
    // The name of the slide whose state holds the button; empty when none does.
    std::string SlideName() const;
    // The key under which the pictures of the button's display are kept.
    std::string ImagesKey() const;

    bool m_bEnabled = true;
    bool m_bChecked = false;
    bool m_bInitialCheck = false;
    bool m_bAutoCheck = false;
    bool m_bDraggable = false;
    bool m_bWordWrap = true;
    int32_t m_nRunState = Idle;
    std::string m_strResponse;
    int32_t m_nDefaultResponseType = 4;
    bool m_bDirty = false;
    bool m_bStandInReported = false;
    std::string m_strTextCutReported; // the text last told as cut
    std::atomic<int32_t> m_nHoverCount{0};
    std::atomic<int32_t> m_nFixatedCount{0};
    std::atomic<int32_t> m_nDownCount{0};
    bool m_bDragging = false;
    bool m_bTabStop = true;
    int32_t m_nRepeatCount = 0;
    CRtePtr<CSlideButtonTheme> m_pTheme;
    CRtePtr<CSlideButtonStyle> m_pCurrentStyle;
    CRtePtr<CSlideButton> m_pParentControl;
    CSlideButtonCheckGroup* m_pCheckGroup = nullptr;
    uint32_t m_nStyleStamp = 0;
    tessaly::display::Rect m_rcSlice{};
    tessaly::display::Rect m_rcContent{};
    tessaly::display::Rect m_rcIcon{};
};

// A named group of buttons within which checking one may uncheck the
// others; it lives while it has members.
class CSlideButtonCheckGroup
{
public:
    const std::string& GetName() const { return m_strName; }
    // -2: at most one checked; -1: exactly one.
    int32_t GetLimit() const { return m_nLimit; }
    void SetLimit(int32_t limit) { m_nLimit = limit; }
    const std::vector<CSlideButton*>& GetMembers() const { return m_members; }

    // The group of the name (case ignored); made when asked to create.
    static CSlideButtonCheckGroup* Find(std::string_view name, bool create);
    static size_t GetGroupCount();

private:
    friend class CSlideButton;
    explicit CSlideButtonCheckGroup(std::string name) : m_strName(std::move(name)) {}
    void Join(CSlideButton* button);
    // Deletes the group when its last member left.
    void Leave(CSlideButton* button);

    std::string m_strName;
    int32_t m_nLimit = -2;
    std::vector<CSlideButton*> m_members;
};
