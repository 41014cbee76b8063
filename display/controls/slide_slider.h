// The slide slider: a rating scale on a slide state. An axis between
// ValueMin and ValueMax with major and minor ticks and their labels, an
// indicator at the current value and the value as text, all drawn by
// slide buttons the slider makes and owns (a definition may supply any of
// them by name). The value moves by clicks on the axis, by dragging the
// indicator and by the navigation keys; every recorded change is a
// response, the last of which gives RESP, RT, RTTime and ACC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "display/controls/attribute_references.h"
#include "display/controls/image_surface_cache.h"
#include "display/controls/slide_button.h"
#include "display/controls/slide_slider_items.h"

class CClock;
class CSimpleContext;
class CSlide;
class CRteEventSlideSliderResponse;

struct SliderPoint
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const SliderPoint&) const = default;
};

class CSlideSlider : public CSlideButton, public ISlideInputSource
{
public:
    // "No value": the value before a run and after Value is set empty.
    static constexpr double kNoValue = 2147483648.0;

    CSlideSlider();
    std::string GetTypeName() const override { return "SlideSlider"; }
    void Shutdown() override;
    // The label theme: named after the slide, its state and the slider.
    void OnNameSet() override;
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t flags) override;

    // ---- the slide's phases
    // The start of a run: the value goes back to the snapped default, the
    // events are made, the slider laid out.
    void PrepareDraw() override;
    // The onset: the precision check (11148), then the starting value
    // recorded as the run's first response.
    void DoAction() override;
    // Clicks on the axis set the value there: when the button device takes
    // the press (OnChildInput), or, for a response no press made (an
    // automatic one), when the response is read.
    void OnChildResponse(CSlideButton* child, CRawInputData* record) override;
    bool OnChildInput(CSlideButton* child, CRawInputData* record) override;
    // Dragging the indicator moves the value; the indicator follows it.
    bool OnChildDragMove(CSlideButton* child, int32_t& x, int32_t& y,
                         const CRawInputFilterData& input) override;
    // The value the drag reached is recorded.
    void OnChildDragEnd(CSlideButton* child, const CRawInputFilterData& input) override;
    // Arrows step by the snap unit, page keys by the major unit.
    CSlideButton* OnNavigationKey(CInputDevice* device, const CRawInputFilterData& input,
                                  int32_t action) override;
    void SetVisible(bool visible) override;

    // ---- ISlideInputSource
    std::string GetRESP() const override;
    int32_t GetRT() const override;
    int32_t GetRTTime() const override;
    int32_t GetACC() const override;

    // ---- value
    double GetValueNumber() const { return m_dValue; }
    // While the indicator is dragged, the current value; else the last
    // response's text; empty without one.
    std::string GetValue() const;
    // Empty: no value. Else read as a number (C locale) and recorded as a
    // response, as input is.
    void SetValue(std::string_view text);
    double GetSnapUnits() const;
    double SnapValue(double x) const;
    // At the clock's time now (a script's assignment).
    void SetValueFromInput(double x, CRteObject* device, bool record);
    // At the time the input was made (milliseconds of the realtime clock),
    // however late it is applied.
    void SetValueFromInput(double x, CRteObject* device, bool record, uint32_t time);
    void AddResponse(CRteObject* device, uint32_t time);
    bool IsEditing() const;
    // The events, with a reference added, or null before the first run.
    CRteEventSlideSliderResponse* GetValueChangedEvent() const;
    CRteEventSlideSliderResponse* GetRESPChangedEvent() const;
    int32_t GetResponseCount() const;
    int32_t GetChangeCount() const;

    // ---- collections (with a reference added)
    CSlideSliderResponseCollection* GetResponses() const;
    CSlideSliderAccuracyRangeCollection* GetAccuracyRange() const;
    CSlideSliderTickCollection* GetTicks() const;
    CSlideButtonTheme* GetLabelTheme() const;
    // The child buttons, with a reference added, or null.
    CSlideButton* GetAxisButton() const;
    CSlideButton* GetIndicatorButton() const;
    CSlideButton* GetValueButton() const;

    // ---- properties: a refused value raises its error and leaves the old
    std::string GetDisplayOrder() const;
    void SetDisplayOrder(std::string_view name); // 11149
    std::string GetIndicatorType() const;
    void SetIndicatorType(std::string_view name);
    std::string GetLayout() const;
    void SetLayout(std::string_view name);
    std::string GetTickPosition() const;
    void SetTickPosition(std::string_view name);
    std::string GetValuePosition() const;
    void SetValuePosition(std::string_view name);
    std::string GetValueSnapTo() const;
    void SetValueSnapTo(std::string_view name);
    bool IsVertical() const { return m_nLayout == 1; }
    bool IsReversed() const { return m_nDisplayOrder == 1; }

    int32_t GetIndicatorColor() const { return m_nIndicatorColor; }
    void SetIndicatorColor(int32_t color);
    int32_t GetMajorTickColor() const { return m_nMajorTickColor; }
    void SetMajorTickColor(int32_t color);
    int32_t GetMinorTickColor() const { return m_nMinorTickColor; }
    void SetMinorTickColor(int32_t color);
    int32_t GetAxisColor() const { return m_nAxisColor; }
    void SetAxisColor(int32_t color);
    int32_t GetValueColor() const { return m_nValueColor; }
    void SetValueColor(int32_t color);

    double GetMajorTickUnits() const { return m_dMajorTickUnits; }
    void SetMajorTickUnits(double units); // 11151
    double GetMinorTickUnits() const { return m_dMinorTickUnits; }
    void SetMinorTickUnits(double units);
    double GetValueCustomSnapToUnits() const { return m_dCustomSnapUnits; }
    void SetValueCustomSnapToUnits(double units); // 11154
    double GetValueDefault() const { return m_dValueDefault; }
    void SetValueDefault(double value) { m_dValueDefault = value; }
    double GetValueMin() const { return m_dValueMin; }
    void SetValueMin(double value);
    double GetValueMax() const { return m_dValueMax; }
    void SetValueMax(double value);
    int32_t GetNumberOfDecimals() const { return m_nNumberOfDecimals; }
    void SetNumberOfDecimals(int32_t decimals); // 11153

    // The readings include the slider's own visibility.
    bool GetMajorTickVisible() const;
    void SetMajorTickVisible(bool visible);
    bool GetMinorTickVisible() const;
    void SetMinorTickVisible(bool visible);
    bool GetValueVisible() const;
    void SetValueVisible(bool visible);

    // Sizes: a percentage or a whole number of pixels; 11152 otherwise
    // (11150 for the label size).
    std::string GetAxisThickness() const { return m_strAxisThickness; }
    void SetAxisThickness(std::string_view text);
    std::string GetAxisPadding() const { return m_strAxisPadding; }
    void SetAxisPadding(std::string_view text);
    std::string GetMajorTickSize() const { return m_strMajorTickSize; }
    void SetMajorTickSize(std::string_view text);
    std::string GetMajorTickThickness() const { return m_strMajorTickThickness; }
    void SetMajorTickThickness(std::string_view text);
    std::string GetMajorTickPadding() const { return m_strMajorTickPadding; }
    void SetMajorTickPadding(std::string_view text);
    std::string GetMinorTickSize() const { return m_strMinorTickSize; }
    void SetMinorTickSize(std::string_view text);
    std::string GetMinorTickThickness() const { return m_strMinorTickThickness; }
    void SetMinorTickThickness(std::string_view text);
    std::string GetMinorTickPadding() const { return m_strMinorTickPadding; }
    void SetMinorTickPadding(std::string_view text);
    std::string GetTickLabelSize() const { return m_strTickLabelSize; }
    void SetTickLabelSize(std::string_view text);
    std::string GetTickLabelPadding() const { return m_strTickLabelPadding; }
    void SetTickLabelPadding(std::string_view text);
    std::string GetValuePadding() const { return m_strValuePadding; }
    void SetValuePadding(std::string_view text);
    // The text colour of the label theme's Normal style (definitions only).
    void SetFontColor(int32_t color);

    // ---- geometry, in pixels relative to the slider's rectangle
    int32_t GetAxisThicknessPixels() const;
    int32_t GetAxisPaddingPixels() const;
    int32_t GetMajorTickPaddingPixels() const;
    int32_t GetMinorTickPaddingPixels() const;
    int32_t GetMajorTickSizePixels() const;
    int32_t GetMinorTickSizePixels() const;
    double GetMajorTickThicknessPixels() const;
    double GetMinorTickThicknessPixels() const;
    int32_t GetTickLabelPaddingPixels() const;
    int32_t GetTickLabelSizePixels() const;
    int32_t GetValuePaddingPixels() const;
    void GetAxisGeometry(SliderPoint& start, SliderPoint& end, tessaly::display::Rect& area) const;
    SliderPoint ValueToPoint(double x) const;
    double PointToValue(SliderPoint p) const;
    void GetTickLine(double value, int32_t type, SliderPoint& nearEnd, SliderPoint& farEnd) const;
    tessaly::display::Rect GetTickLabelRect(double value, int32_t type) const;
    std::string GetBackgroundKey() const;
    std::string GetIndicatorKey() const;

    // ---- drawing steps (nothing until the slider is ready)
    void UpdateSliderLayout();
    // A definition whose ValueMin lies above its ValueMax loads (every
    // value then snaps to ValueMin) and is told in the debug output.
    void ReportCrossedRange() const;
    void UpdateAxisButton();
    void UpdateIndicator();
    void UpdateValueText();
    void OrderChildButtons();
    void RebuildTicks();

    // ---- loading
    void LoadVaryingProperties(CSimpleContext* context);
    void LoadVaryingFromNode(const tessaly::xml::XmlNode& node, CSimpleContext* context);

    // Text tests of the sizes: at least two characters, "%" last, digits and
    // one "." before it, "-" first only when allowed; and the percentage.
    static bool IsSliderPercentText(std::string_view text, bool allowMinus);
    static double ParseSliderPercent(std::string_view text);

protected:
    ~CSlideSlider() override;

private:
    CSlide* Slide() const;
    int32_t CrossSize() const;
    int32_t AlongSize() const;
    int32_t SizePixels(const std::string& text, int32_t base, bool paddingTest) const;
    // The slider's rectangle relative to its parent, refreshed.
    tessaly::display::Rect LocalRect() const;
    tessaly::display::Rect ToParentRect(const tessaly::display::Rect& local) const;
    SliderPoint ToParentPoint(SliderPoint local) const;
    // The Normal style of the button's theme (held by the theme, no
    // reference added), or null.
    static CSlideButtonStyle* NormalStyleOf(CSlideButton* button);
    CSlideButton* Child(const char* suffix, CRtePtr<CSlideButton>& held, bool* created);
    void RefreshValue();
    // A press on the axis sets the value where it was made; whether it did.
    bool TakeAxisPress(CSlideButton* child, CRawInputData* record);
    // The input's own time, or the clock's now for one that has none.
    uint32_t InputTime(uint32_t time) const;
    bool RenderBackground(const std::string& name, const std::string& displayName);
    // Both events, made for the running slide when either is missing.
    void CreateEvents();
    static void Fire(CRteEventSlideSliderResponse* event, CSlideSliderResponse* response, CClock* clock);

    CRtePtr<CSlideSliderAccuracyRangeCollection> m_pAccuracyRanges;
    int32_t m_nDisplayOrder = 0;
    int32_t m_nIndicatorColor = 0;
    int32_t m_nIndicatorType = 0;
    int32_t m_nLayout = 0;
    int32_t m_nMajorTickColor = 0;
    double m_dMajorTickUnits = 1.0;
    bool m_bMajorTickVisible = true;
    std::string m_strMajorTickSize = "15%";
    std::string m_strMajorTickThickness = "1";
    std::string m_strMajorTickPadding = "5%";
    int32_t m_nMinorTickColor = 0x808080;
    double m_dMinorTickUnits = 0.5;
    bool m_bMinorTickVisible = true;
    std::string m_strMinorTickSize = "5%";
    std::string m_strMinorTickThickness = "1";
    std::string m_strMinorTickPadding = "5%";
    int32_t m_nNumberOfDecimals = 0;
    CRtePtr<CSlideSliderResponseCollection> m_pResponses;
    std::string m_strTickLabelSize = "15%";
    std::string m_strTickLabelPadding = "3%";
    int32_t m_nTickPosition = 2;
    CRtePtr<CSlideSliderTickManager> m_pTicks;
    double m_dValue = kNoValue;
    double m_dValueDefault = 1.0;
    double m_dValueMin = 1.0;
    double m_dValueMax = 10.0;
    int32_t m_nValuePosition = 0;
    bool m_bValueVisible = true;
    int32_t m_nValueSnapTo = 0;
    double m_dCustomSnapUnits = 1.0;
    std::string m_strAxisThickness = "1";
    std::string m_strAxisPadding = "10%";
    int32_t m_nAxisColor = 0;
    std::string m_strValuePadding = "1%";
    int32_t m_nValueColor = 0x808080;
    std::vector<CImageSurfaceHandle> m_backgrounds;
    std::vector<CImageSurfaceHandle> m_indicators;
    CRtePtr<CRteCollection> m_pLabelButtons;
    CRtePtr<CSlideButton> m_pIndicator;
    CRtePtr<CSlideButton> m_pValueButton;
    CRtePtr<CSlideButton> m_pAxis;
    bool m_bReady = false;
    CClock* m_pClock = nullptr;
    CRtePtr<CSlideButtonTheme> m_pLabelTheme;
    CRtePtr<CRteEventSlideSliderResponse> m_pValueChanged;
    CRtePtr<CRteEventSlideSliderResponse> m_pRESPChanged;
};
