// Slide states and the collection of a slide's states.
#include "display/stimuli/slide_state.h"

#include <vector>

#include "common/leading_integer.h"
#include "common/persist_xml.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/script/thread_runner.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_utilities.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_controls.h"
#include "display/stimuli/slide_image.h"
#include "display/stimuli/slide_movie.h"
#include "display/stimuli/slide_sound.h"
#include "display/stimuli/slide_visual.h"
#include "display/stimuli/stim_presentation.h"
#include "display/stimuli/stim_text.h"

using tessaly::display::Clipper;
using tessaly::display::MemoryKind;
using tessaly::display::Palette;
using tessaly::display::PixelFormat;
using tessaly::display::Rect;
using tessaly::display::Surface;
using tessaly::display::SurfaceDesc;

namespace
{

// Null until SetSlideControlFactory installs one. While it is null, SlideButton, SlideChoice and
// SlideSlider definitions all fail with 11098.
SlideControlFactory g_controlFactory = nullptr;

// A new sub-object for the definition's type name (the caller owns its
// reference); 11097 for a name that is none of the eight, 11098 when the
// object cannot be made.
CSlideStim* CreateSlideObject(const std::string& typeName)
{
    using stimtext::EqualNoCase;
    // Type names are compared without regard to case, so "slidetext" makes a CSlideText.
    CSlideStim* made = nullptr;
    if (EqualNoCase(typeName, "SlideText"))
        made = new CSlideText();
    else if (EqualNoCase(typeName, "SlideImage"))
        made = new CSlideImage();
    else if (EqualNoCase(typeName, "SlideMovie"))
        made = new CSlideMovie();
    else if (EqualNoCase(typeName, "SlideSoundOut"))
        made = new CSlideSoundOut();
    else if (EqualNoCase(typeName, "SlideSoundIn"))
        made = new CSlideSoundIn();
    else if (EqualNoCase(typeName, "SlideButton") || EqualNoCase(typeName, "SlideChoice") ||
             EqualNoCase(typeName, "SlideSlider"))
        made = g_controlFactory ? g_controlFactory(typeName) : nullptr;
    else
        ThrowDisplayError(11097);
    // This covers a control name whose factory is missing or returns null.
    if (!made)
        ThrowDisplayError(11098);
    return made;
}

// Where the visible part of a rectangle starts in its own surface, for a
// rectangle that may start left of or above the display.
stimpresent::Point SourceOffset(const Rect& rc)
{
    // For rc = {-30, 10, 70, 60} the result is {30, 0}: the first 30 columns of the state's
    // surface lie left of the display and are skipped.
    return {rc.left < 0 ? -rc.left : 0, rc.top < 0 ? -rc.top : 0};
}

} // namespace

void SetSlideControlFactory(SlideControlFactory factory)
{
    g_controlFactory = factory;
}

SlideControlFactory GetSlideControlFactory()
{
    return g_controlFactory;
}

CSlideState::CSlideState()
{
    // Attach takes over the reference of the new collection, so the state holds the only one it
    // counts.
    m_pObjects.Attach(new CSlideStimCollection());
}

CSlideState::~CSlideState() = default;

CSlideStimCollection* CSlideState::GetObjects() const
{
    // Each getter below adds a reference for the caller, who must release it. After Shutdown both
    // return null.
    CSlideStimCollection* objects = m_pObjects;
    if (objects)
        objects->AddRef();
    return objects;
}

CSlide* CSlideState::GetSlide() const
{
    CSlide* slide = m_pSlide;
    if (slide)
        slide->AddRef();
    return slide;
}

void CSlideState::SetParentSlide(CRteObject* slide)
{
    m_pSlide = slide;
    // The sub-objects point back to this state only while a slide is set. A null slide detaches
    // them.
    if (m_pObjects)
        m_pObjects->SetParentState(m_pSlide ? this : nullptr);
}

std::string CSlideState::GetDisplayName() const
{
    CDisplayDevice* device = DisplayDevice();
    // Raised when the state has no display device, or when the device is not open.
    if (!device || device->GetState() != CDevice::StateOpen)
        ThrowDisplayError(11073);
    return device->GetName();
}

void CSlideState::Shutdown()
{
    // The sub-objects are detached from the state before the state lets go of them. After that the
    // surface and GDI objects are dropped, then the base object's end of life runs.
    if (m_pObjects)
        m_pObjects->SetParentState(nullptr);
    m_pSlide = nullptr;
    m_pObjects = nullptr;
    ReleaseSurface();
    ReleaseGdiObjects();
    CRteObject::Shutdown();
}

void CSlideState::LoadXml(const tessaly::xml::XmlNode* node, int32_t value)
{
    // A null or empty node leaves every property and the object list as they were.
    if (!node || !*node)
        return;
    const tessaly::xml::XmlNode& n = *node;
    ApplySlideProperty(n, "Name",
                       [this](const std::string& name)
                       {
                           // The name is set only when it differs from the current one.
                           if (name != GetName())
                               SetName(name);
                       });
    ApplySlideProperty(n, "BackColor", [this](const std::string& t) { SetBackColor(qzxGetColor(t)); });
    ApplySlideProperty(n, "BorderWidth",
                       [this](const std::string& t)
                       {
                           size_t end = 0;
                           // Only the leading integer of the text is used, cut to 32 bits.
                           SetBorderWidth(static_cast<int32_t>(ReadLeadingInt64(t, end)));
                       });
    ApplySlideProperty(n, "BackStyle", [this](const std::string& t) { SetBackStyle(t); });
    ApplySlideProperty(n, "BorderColor", [this](const std::string& t) { SetBorderColor(qzxGetColor(t)); });
    ApplySlideProperty(n, "X", [this](const std::string& t) { SetX(t); });
    ApplySlideProperty(n, "Y", [this](const std::string& t) { SetY(t); });
    ApplySlideProperty(n, "Width", [this](const std::string& t) { SetWidth(t); });
    ApplySlideProperty(n, "Height", [this](const std::string& t) { SetHeight(t); });
    ApplySlideProperty(n, "XAlign", [this](const std::string& t) { SetXAlign(t); });
    ApplySlideProperty(n, "YAlign", [this](const std::string& t) { SetYAlign(t); });
    ApplySlideProperty(n, "ClearAfter", [this](const std::string& t) { SetClearAfter(qzxGetLogical(t)); });
    ApplySlideProperty(n, "Enabled", [this](const std::string& t) { m_bEnabled = qzxGetLogical(t); });

    const std::vector<tessaly::xml::XmlNode> objects = n.SelectNodes("SlideObjects/SlideObject");
    // Definitions are added from last to first. For A, B, C the collection gets C, B, A, so the
    // last-to-first walks visit A, B, C in definition order, and HitTest's first-to-last walk
    // meets the last-drawn object first.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    {
        const std::string typeName = GetSlideProperty(*it, "TypeName");
        // A definition without a TypeName is skipped and makes no object.
        if (typeName.empty())
            continue;
        CRtePtr<CSlideStim> object;
        object.Attach(CreateSlideObject(typeName));
        // A visual object gets the device and the state's current inner area before its own
        // definition loads. Its position and size can then be resolved against them.
        if (auto* visual = dynamic_cast<CSlideVisualStim*>(object.Get()))
        {
            visual->EnsureDisplayDevice();
            UpdateLayout();
            const Rect inner = InnerRect();
            visual->SetParentRect(&inner);
        }
        // The object joins the collection before it loads. If its LoadXml throws, it stays in the
        // collection partly loaded.
        if (m_pObjects)
            m_pObjects->InternalAdd(object, GetSlideProperty(*it, "Name"));
        object->LoadXml(&*it, value);
    }
}

Rect CSlideState::InnerRect() const
{
    return ShrinkByBorder(GetCurrentRect(), GetBorderWidth());
}

void CSlideState::UpdateLayout()
{
    // The state's own rectangle is laid out first, because InnerRect reads it. Then every visual
    // sub-object is laid out against the new inner area.
    CVisualStim::UpdateLayout();
    const Rect inner = InnerRect();
    ForEachLastToFirst<CSlideVisualStim>(m_pObjects, [&](CSlideVisualStim* v) { v->SetParentRect(&inner); });
}

void CSlideState::OnDisplayDeviceSet()
{
    CVisualStim::OnDisplayDeviceSet();
    CDisplayDevice* device = DisplayDevice();
    // A new display device is handed to every visual sub-object, so they all draw on the same
    // device as the state.
    ForEachLastToFirst<CSlideVisualStim>(m_pObjects,
                                         [&](CSlideVisualStim* v) { v->SetDisplayDevice(device); });
}

void CSlideState::Clear()
{
    // A disabled state clears nothing.
    if (m_bEnabled)
        CVisualStim::Clear();
}

void CSlideState::ReleaseSurface()
{
    m_pSurface.reset();
    // Clearing the flag makes the next Draw render a surface of its own for that call.
    m_bSurfaceRendered = false;
}

void CSlideState::RenderSurface(bool frame)
{
    // A surface is rendered once and kept until ReleaseSurface. A second call keeps the first
    // picture even if the layout has changed.
    if (m_pSurface)
        return;
    UpdateLayout();
    const Rect rc = GetCurrentRect();
    CDisplayDevice* device = DisplayDevice();
    const std::shared_ptr<Surface> working = device ? device->GetWorkingSurface() : nullptr;
    // Without a working surface, or with an empty rectangle, no surface is made and
    // m_bSurfaceRendered stays false.
    if (!working || rc.IsEmpty())
        return;
    const int32_t w = rc.Width();
    const int32_t h = rc.Height();
    SurfaceDesc desc;
    desc.width = w;
    desc.height = h;
    // The surface takes the working surface's pixel format and lives in system memory. Its palette
    // is copied below when the working surface has one.
    desc.format = working->GetFormat();
    desc.memory = MemoryKind::System;
    std::shared_ptr<Surface> surface;
    if (tessaly::display::Failed(Surface::Create(desc, nullptr, surface)) || !surface)
        return;
    std::shared_ptr<Palette> palette;
    if (!tessaly::display::Failed(working->GetPalette(palette)) && palette)
        surface->SetPalette(palette);
    const Rect whole{0, 0, w, h};
    auto clipper = std::make_shared<Clipper>();
    clipper->SetClipList({whole});
    surface->SetClipper(clipper);

    if (GetBackStyle() == kBackStyleTransparent)
    {
        // What the display shows under the state, at the place of the
        // state's own pixels (a state partly off the display starts inside
        // its surface).
        const Rect under = Intersect(rc, Intersect(device->GetRect(), working->GetRect()));
        if (!under.IsEmpty())
        {
            // For rc = {-30, 10, 70, 60} on an 800 by 600 display, under is {0, 10, 70, 60} and to
            // is {30, 0, 100, 50}.
            const Rect to{under.left - rc.left, under.top - rc.top, under.right - rc.left,
                          under.bottom - rc.top};
            surface->Blt(&to, working.get(), &under, tessaly::display::kBltWait);
        }
    }
    // PaintBorderAndBack returns the area inside the border, in the surface's own coordinates,
    // starting at 0, 0.
    const Rect inner = PaintBorderAndBack(*this, *surface, whole);

    // Each drawn sub-object is laid out against the inner area of the
    // surface while it draws, then against the state's area on the display
    // again. Buttons are drawn over the display by its overlays instead.
    ForEachLastToFirst<CSlideVisualStim>(m_pObjects,
                                         [&](CSlideVisualStim* v)
                                         {
                                             if (dynamic_cast<ISlideButton*>(v) || !v->GetVisible())
                                                 return;
                                             v->SetParentRect(&inner);
                                             v->DrawTo(surface.get(), frame);
                                         });
    const Rect onDisplay = InnerRect();
    ForEachLastToFirst<CSlideVisualStim>(m_pObjects,
                                         [&](CSlideVisualStim* v) { v->SetParentRect(&onDisplay); });
    // The surface is stored only after every sub-object has drawn. A throw while drawing leaves no
    // surface and the flag false.
    m_pSurface = std::move(surface);
    m_bSurfaceRendered = true;
}

void CSlideState::Draw(CCanvas* canvas)
{
    if (!m_bEnabled)
        return;
    CDisplayDevice* device = DisplayDevice();
    if (canvas)
    {
        // A canvas of another display device raises 10048.
        if (canvas->GetDisplayDevice() != device)
            ThrowDisplayError(10048);
        // Drawing to a canvas also needs qzxThreadAllowYield(nullptr) to return true; otherwise
        // 11145 is raised with the method's name.
        if (!qzxThreadAllowYield(nullptr))
            ThrowDisplayError(11145, "SlideState.Draw");
    }
    bool temporary = false;
    if (!m_bSurfaceRendered)
    {
        // frame is true here, while DoSetup renders with false.
        RenderSurface(true);
        temporary = true;
    }
    // A surface rendered for this call alone goes again, however it ends.
    struct ReleaseGuard
    {
        CSlideState* self;
        bool active;
        ~ReleaseGuard()
        {
            if (active)
                self->ReleaseSurface();
        }
    } release{this, temporary};

    UpdateLayout();
    // This is also reached when RenderSurface made nothing. The guard then releases an empty
    // surface, which changes nothing.
    if (!m_pSurface || !device || !device->GetWorkingSurface())
        return;
    const Rect rc = GetCurrentRect();
    const Rect cut = Intersect(rc, device->GetRect());
    if (cut.IsEmpty())
        return;
    // For rc = {-30, 10, 70, 60} on an 800 by 600 display, cut is {0, 10, 70, 60}, from is {30,
    // 0}, to is {0, 10}, and the copy is 70 by 50.
    const stimpresent::Point from = SourceOffset(rc);
    const stimpresent::Point to{cut.left, cut.top};
    if (canvas)
    {
        const Rect source{from.x, from.y, from.x + cut.Width(), from.y + cut.Height()};
        stimpresent::CopyToCanvas(*canvas, *m_pSurface, source, cut);
        // A canvas gets only the copy. The display, its working surface and its clip stay as they
        // were.
        return;
    }
    stimpresent::UpdateDisplayRegion(*device, *m_pSurface, from, to, cut.Width(), cut.Height());
    stimpresent::SetWorkingSurfaceStale(*device);
    stimpresent::SetClipRect(*device, nullptr);
    // A surface kept from DoSetup is copied into the working surface later by
    // DoActionAfterActionTimeSet. A surface made for this call alone has to be copied here, before
    // the guard releases it.
    if (temporary)
    {
        stimpresent::CopyToWorkingSurface(*device, *m_pSurface, from, to, cut.Width(), cut.Height());
        stimpresent::RedrawEchoClients(*device, &cut);
    }
}

void CSlideState::StartAndDraw()
{
    // Every visual sub-object prepares before the single draw to the display.
    ForEachLastToFirst<CSlideVisualStim>(m_pObjects, [](CSlideVisualStim* v) { v->PrepareDraw(); });
    Draw(nullptr);
}

std::string CSlideState::HitTest(int32_t x, int32_t y)
{
    if (CDisplayDevice* device = DisplayDevice())
    {
        // Screen coordinates become display coordinates. With the monitor's left edge at 1920, x =
        // 2000 becomes 80.
        const Rect monitor = GetMonitorRectByDisplayIndex(device->GetDisplayIndex()).rect;
        x -= monitor.left;
        y -= monitor.top;
    }
    std::string hit;
    bool found = false;
    ForEachFirstToLast<CSlideVisualStim>(m_pObjects,
                                         [&](CSlideVisualStim* v)
                                         {
                                             // Only the first visible object that contains the
                                             // point counts. Hidden objects never hit.
                                             if (found || !v->GetVisible())
                                                 return;
                                             const Rect r = v->GetRect();
                                             // The right and bottom edges are outside, so a
                                             // rectangle from 0 to 100 takes x from 0 to 99.
                                             if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                                             {
                                                 hit = v->GetName();
                                                 found = true;
                                             }
                                         });
    // An empty string means no visible sub-object holds the point.
    return hit;
}

void CSlideState::Play()
{
    // Movies play, sound outs play and sound ins record; other sub-objects are left alone. A sound
    // object without an active buffer raises 18006, which ends the walk there.
    ForEachLastToFirst<CSlideStim>(m_pObjects,
                                   [](CSlideStim* s)
                                   {
                                       if (auto* movie = dynamic_cast<CSlideMovie*>(s))
                                           movie->Play();
                                       else if (auto* out = dynamic_cast<CSlideSoundOut*>(s))
                                           out->Play();
                                       else if (auto* in = dynamic_cast<CSlideSoundIn*>(s))
                                           in->Record();
                                   });
}

void CSlideState::Stop()
{
    // Each kind is stopped the way Play started it, in the same order. Again a missing active
    // buffer raises 18006 and ends the walk.
    ForEachLastToFirst<CSlideStim>(m_pObjects,
                                   [](CSlideStim* s)
                                   {
                                       if (auto* movie = dynamic_cast<CSlideMovie*>(s))
                                           movie->Stop();
                                       else if (auto* out = dynamic_cast<CSlideSoundOut*>(s))
                                           out->Stop();
                                       else if (auto* in = dynamic_cast<CSlideSoundIn*>(s))
                                           in->Stop();
                                   });
}

void CSlideState::EnableAutoUpdateThemes(bool update)
{
    ForEachLastToFirst<CSlideStim>(m_pObjects,
                                   [update](CSlideStim* s)
                                   {
                                       // Only buttons take the setting; every other sub-object is
                                       // passed over.
                                       if (auto* button = dynamic_cast<ISlideButton*>(s))
                                           button->SetThemeAutoUpdate(update);
                                   });
}

void CSlideState::DoSetup()
{
    // A disabled state sets up nothing, not even its sound objects, and renders no surface.
    if (!m_bEnabled)
        return;
    // Sound objects set up before the picture is rendered. The surface is rendered with frame set
    // to false and kept for Draw and DoActionAfterActionTimeSet.
    ForEachLastToFirst<CSlideSoundStim>(m_pObjects, [](CSlideSoundStim* s) { s->DoSetup(); });
    RenderSurface(false);
    // A picture or feedback sound file that cannot be read stops the slide
    // here, before any of its buttons is registered to be drawn.
    ForEachLastToFirst<CSlideStim>(m_pObjects,
                                   [](CSlideStim* s)
                                   {
                                       if (auto* button = dynamic_cast<ISlideButton*>(s))
                                           button->PrepareStyleMedia();
                                   });
    // Buttons are drawn over the display by its overlays, which know them
    // through the display's buttons.
    CDisplayDevice* device = DisplayDevice();
    ForEachLastToFirst<CSlideStim>(m_pObjects,
                                   [device](CSlideStim* s)
                                   {
                                       auto* button = dynamic_cast<ISlideButton*>(s);
                                       if (!button)
                                           return;
                                       // Without a display device the buttons' run state is still
                                       // reset, but no button is registered.
                                       button->ResetRunState(true);
                                       if (device)
                                           device->AddButton(s);
                                   });
}

void CSlideState::DoAction()
{
    CDisplayDevice* device = DisplayDevice();
    if (!device)
        return;
    // The device's reserved values record the clock, the blank and refresh times and the scan line
    // before the sub-objects act. Further values after them give the span of the action.
    device->SetReservedValue(kSlideReservedActionStart, static_cast<int64_t>(device->ClockMicro()));
    device->SetReservedValue(kSlideReservedLastBlank,
                             static_cast<int64_t>(device->GetLastVerticalBlankTime()));
    device->SetReservedValue(kSlideReservedLastDetectedBlank,
                             static_cast<int64_t>(device->GetLastDetectedBlank()));
    device->SetReservedValue(kSlideReservedLastSimulatedBlank,
                             static_cast<int64_t>(device->GetLastSimulatedBlank()));
    device->SetReservedValue(kSlideReservedLastAnyBlank, static_cast<int64_t>(device->GetLastBlank()));
    device->SetReservedValue(kSlideReservedNextRefresh, static_cast<int64_t>(device->GetNextRefreshTime()));
    device->SetReservedValue(kSlideReservedRefreshMicro,
                             static_cast<int64_t>(device->GetRefreshDurationMicro()));
    device->SetReservedValue(kSlideReservedScanLineBefore, stimpresent::GetScanLine(*device));
    const bool flipping = device->GetFlippingEnabled();
    // With flipping, no clip is set, the clip values are not written, and the state does not draw
    // here.
    if (flipping)
    {
        stimpresent::SetClipRect(*device, nullptr);
    }
    else
    {
        Rect clip{};
        const int32_t offset = device->GetSegmentCopyAlignmentOffset();
        const Rect display = device->GetRect();
        if (offset > 0)
        {
            // The clip's right and bottom are the display's width and height. With an offset of 8
            // on a 1024 by 768 display, the clip is {0, 8, 1024, 768}.
            clip = Rect{0, offset, display.Width(), display.Height()};
            stimpresent::SetClipRect(*device, &clip);
        }
        else
        {
            stimpresent::SetClipRect(*device, nullptr);
        }
        // When there is no offset, the recorded clip values are all 0.
        device->SetReservedValue(kSlideReservedClipLeft, clip.left);
        device->SetReservedValue(kSlideReservedClipTop, clip.top);
        device->SetReservedValue(kSlideReservedClipRight, clip.right);
        device->SetReservedValue(kSlideReservedClipBottom, clip.bottom);
    }
    // Every sub-object acts, including a sound object, which raises 18006 without an active
    // buffer. Without flipping, the state's surface is then put on the display.
    ForEachLastToFirst<CSlideStim>(m_pObjects, [](CSlideStim* s) { s->DoAction(); });
    if (!flipping)
        Draw(nullptr);
    device->SetReservedValue(kSlideReservedScanLineAfter, stimpresent::GetScanLine(*device));
    device->SetReservedValue(kSlideReservedActionEnd, static_cast<int64_t>(device->ClockMicro()));
}

void CSlideState::DoActionAfterActionTimeSet()
{
    CDisplayDevice* device = DisplayDevice();
    // Without a kept surface, nothing is copied and the echo clients are not redrawn.
    if (!m_pSurface || !device)
        return;
    const Rect rc = GetCurrentRect();
    const Rect cut = Intersect(rc, device->GetRect());
    if (cut.IsEmpty())
        return;
    // The pixels shown at the cut come from the same place in the surface
    // as Draw took them.
    stimpresent::CopyToWorkingSurface(*device, *m_pSurface, SourceOffset(rc), {cut.left, cut.top},
                                      cut.Width(), cut.Height());
    stimpresent::RedrawEchoClients(*device, &cut);
}

void CSlideState::DoPostAction()
{
    // The sub-objects act first. ClearAfter then clears only an enabled state, because Clear
    // checks m_bEnabled.
    ForEachLastToFirst<CSlideStim>(m_pObjects, [](CSlideStim* s) { s->DoPostAction(); });
    if (GetClearAfter())
        Clear();
}

void CSlideState::DoFinish()
{
    // Sound objects finish only in an enabled state. The surface goes in every case, so the next
    // run renders it again.
    if (m_bEnabled)
        ForEachLastToFirst<CSlideSoundStim>(m_pObjects, [](CSlideSoundStim* s) { s->DoFinish(); });
    ReleaseSurface();
}

void CSlideState::DoNextOnset()
{
    // Every sub-object gets the step, sound objects included, so each of them must have an active
    // buffer.
    ForEachLastToFirst<CSlideStim>(m_pObjects, [](CSlideStim* s) { s->DoNextOnset(); });
}

void CSlideState::EndOfProcedure()
{
    // Unlike the run steps, this walk and the two below go from first to last.
    ForEachFirstToLast<CSlideStim>(m_pObjects, [](CSlideStim* s) { s->EndOfProcedure(); });
}

void CSlideState::SetOnsetTime(uint32_t time)
{
    // The same onset time reaches every sub-object.
    ForEachFirstToLast<CSlideStim>(m_pObjects, [time](CSlideStim* s) { s->SetOnsetTime(time); });
}

int64_t CSlideState::GetLoadTimeMicro() const
{
    int64_t sum = 0;
    bool any = false;
    ForEachFirstToLast<CSlideStim>(m_pObjects,
                                   [&](CSlideStim* s)
                                   {
                                       const int64_t t = s->GetLoadTimeMicro();
                                       // Only positive times count, so 0 and kSlideLoadTimeUnknown
                                       // are passed over. For 1200, unknown and 800 the sum is
                                       // 2000. When no time is positive, the result is
                                       // kSlideLoadTimeUnknown.
                                       if (t > 0)
                                       {
                                           sum += t;
                                           any = true;
                                       }
                                   });
    return any ? sum : kSlideLoadTimeUnknown;
}

bool CSlideStateCollection::CanAdd(CRteObject* item)
{
    // Anything that is not a slide state raises 11020 instead of being refused with false.
    if (!dynamic_cast<CSlideState*>(item))
        ThrowDisplayError(11020);
    // A slide holds at most 10 states. The eleventh raises 11021, and CanAdd never returns false.
    if (GetCount() >= 10)
        ThrowDisplayError(11021);
    return true;
}
