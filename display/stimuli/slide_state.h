// A slide state: a rectangle with a border and a background on which an
// ordered collection of sub-objects is drawn, rendered into an off-screen
// surface of its own and put on the display by its slide's run; and the
// collection of a slide's states (at most ten).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "display/stimuli/slide_stim.h"
#include "display/stimuli/visual_stim.h"

class CCanvas;
class CSlide;

// Diagnostic values a state's action step records in the display device.
enum : int32_t
{
    kSlideReservedRefreshMicro = 20,
    kSlideReservedLastBlank = 2001,
    kSlideReservedLastDetectedBlank = 2002,
    kSlideReservedLastSimulatedBlank = 2003,
    kSlideReservedLastAnyBlank = 2004,
    kSlideReservedNextRefresh = 2005,
    kSlideReservedClipLeft = 2101,
    kSlideReservedClipTop = 2102,
    kSlideReservedClipRight = 2103,
    kSlideReservedClipBottom = 2104,
    kSlideReservedActionStart = 5071,
    kSlideReservedActionEnd = 5072,
    kSlideReservedScanLineBefore = 5073,
    kSlideReservedScanLineAfter = 5074,
};

class CSlideState : public CRteObject, public CVisualStim
{
public:
    CSlideState();

    // Name, colours, geometry, ClearAfter and Enabled, then the sub-objects
    // from the last SlideObject element to the first (so the first element
    // ends up at the back). 11097 for an unknown type, 11098 for one that
    // cannot be made; the sub-objects made before stay.
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    // Gives up the sub-objects (they lose their parent), the slide and the
    // collection, then the drawing objects.
    void Shutdown() override;

    // With a reference added, or null.
    CSlideStimCollection* GetObjects() const;
    CSlide* GetSlide() const;
    // Keeps the object when it is a slide (null or anything else clears
    // it) and makes this state (or nobody) the sub-objects' parent.
    void SetParentSlide(CRteObject* slide);
    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    // 11073 without an open display.
    std::string GetDisplayName() const;

    // Shows the state (nothing when disabled); a canvas must belong to the
    // state's display (10048) and the script thread must be allowed to
    // yield (11145). A state not rendered yet is rendered for this call only
    // and also copied into the working surface.
    void Draw(CCanvas* canvas);
    // The visual sub-objects prepare (a movie starts its picture), then Draw.
    void StartAndDraw();
    // The name of the front-most visible drawn sub-object at the screen
    // point; empty when none.
    std::string HitTest(int32_t x, int32_t y);
    void Play();
    void Stop();
    void EnableAutoUpdateThemes(bool update);

    // ---- run steps, called by the slide on its active state
    void DoSetup();
    void DoAction();
    void DoActionAfterActionTimeSet();
    void DoPostAction();
    void DoFinish();
    void DoNextOnset();
    void EndOfProcedure();
    void SetOnsetTime(uint32_t time);
    // The sum of the sub-objects' load times above 0; -999999 when none is.
    int64_t GetLoadTimeMicro() const;

    // The off-screen rendering (for tests and the display's advisor).
    tessaly::display::Surface* GetSurface() const { return m_pSurface.get(); }
    bool IsSurfaceRendered() const { return m_bSurfaceRendered; }

    // ---- the visual part
    // Only while enabled.
    void Clear() override;
    // The state's rectangle, then the sub-objects' parent area inside the
    // border.
    void UpdateLayout() override;
    // The display's rectangle as parent, then the same device for every
    // drawn sub-object.
    void OnDisplayDeviceSet() override;

protected:
    ~CSlideState() override;

private:
    // The area the sub-objects refer to: the rectangle inside the border.
    Rect InnerRect() const;
    // Renders background, border and the visible drawn sub-objects into a
    // new surface; nothing when there is one or none can be made.
    void RenderSurface(bool frame);
    void ReleaseSurface();

    CRtePtr<CSlideStimCollection> m_pObjects;
    CRtePtr<CSlide> m_pSlide;
    bool m_bEnabled = true;
    bool m_bSurfaceRendered = false;
    std::shared_ptr<tessaly::display::Surface> m_pSurface;
};

// The states of a slide: only states, at most ten.
class CSlideStateCollection : public CRteCollection
{
public:
    CSlideStateCollection() : CRteCollection(true, true, true) {}

protected:
    ~CSlideStateCollection() override = default;
    // 11020 for anything but a state, 11021 when ten are present.
    bool CanAdd(CRteObject* item) override;
};
