/*
 * Implements the slide button. It covers check groups kept in a module list, the run-state cycle,
 * style choice from the button's theme, nine-patch drawing as a display overlay, mask hit-testing,
 * and handing drag, input and check events to a parent control. The run state moves Idle to Drawn
 * in PrepareDraw, to Presented in DoAction and to Ending in DoNextOnset. IsOverlayChanged then
 * sets Finished once the slide has no pending input masks, and EndOfProcedure or ResetRunState
 * returns the button to Idle. UpdateStyle picks the theme style from the enabled, down, fixated,
 * hover and checked states and sets m_bDirty, which the overlay reports and DrawOverlay clears.
 */
#include "display/controls/slide_button.h"

#include <algorithm>
#include <list>
#include <memory>
#include <set>

#include "common/string_cache.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/raw_input_data.h"
#include "core/runtime/runtime_state.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"
#include "display/controls/slide_choice.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/library_utilities.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "platform/gfx/draw_context.h"
#include "platform/xml/xml_document.h"

using tessaly::display::Rect;
using tessaly::display::Surface;
namespace gfx = tessaly::gfx;

// ---- check groups

namespace
{
// Groups are destroyed when their last member leaves, and buttons hold raw pointers to them; the
// destructor and Shutdown therefore both leave the group.
std::list<std::unique_ptr<CSlideButtonCheckGroup>>& Groups()
{
    static std::list<std::unique_ptr<CSlideButtonCheckGroup>> groups;
    return groups;
}

bool IsEmpty(const Rect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
} // namespace

CSlideButtonCheckGroup* CSlideButtonCheckGroup::Find(std::string_view name, bool create)
{
    // Names compare case-insensitively, so "Group1" and "group1" are one group. create adds a
    // group under the name as given.
    for (auto& group : Groups())
        if (CCaseInsStringCache::EqualNoCase(group->m_strName, name))
            return group.get();
    if (!create)
        return nullptr;
    Groups().push_back(
        std::unique_ptr<CSlideButtonCheckGroup>(new CSlideButtonCheckGroup(std::string(name))));
    return Groups().back().get();
}

size_t CSlideButtonCheckGroup::GetGroupCount()
{
    return Groups().size();
}

void CSlideButtonCheckGroup::Join(CSlideButton* button)
{
    m_members.push_back(button);
}

void CSlideButtonCheckGroup::Leave(CSlideButton* button)
{
    std::erase(m_members, button);
    // The group deletes itself here once empty, so nothing may use this afterwards.
    if (m_members.empty())
        Groups().remove_if([this](const std::unique_ptr<CSlideButtonCheckGroup>& g)
                           { return g.get() == this; });
}

// ---- button

CSlideButton::CSlideButton()
{
    // Every button starts with a theme of its own; LoadXml may give that theme a parent to inherit
    // from.
    m_pTheme.Attach(new CSlideButtonTheme());
    UpdateStyle();
}

CSlideButton::~CSlideButton()
{
    // A button destroyed without Shutdown still leaves its group, so the group keeps no pointer to
    // it.
    LeaveCheckGroup();
}

void CSlideButton::Shutdown()
{
    LeaveCheckGroup();
    m_pParentControl = nullptr;
    m_pCurrentStyle = nullptr;
    if (m_pTheme)
        m_pTheme->Shutdown();
    m_pTheme = nullptr;
    CSlideVisualStim::Shutdown();
}

void CSlideButton::LeaveCheckGroup()
{
    if (m_pCheckGroup)
        m_pCheckGroup->Leave(this);
    m_pCheckGroup = nullptr;
}

CSlideButtonTheme* CSlideButton::GetTheme() const
{
    // Adds a reference for the caller, who must release it.
    if (m_pTheme)
        m_pTheme->AddRef();
    return m_pTheme.Get();
}

std::string CSlideButton::ImagesKey() const
{
    return ImageDisplayKey(DisplayDevice());
}

void CSlideButton::LoadXml(const tessaly::xml::XmlNode* node, int32_t flags)
{
    if (!node || !*node)
        return;
    ApplySlideProperty(*node, "Visible", [this](const std::string& t) { SetVisible(qzxGetLogical(t)); });
    LoadName(*node);
    ApplySlideProperty(*node, "X", [this](const std::string& t) { SetX(t); });
    ApplySlideProperty(*node, "Y", [this](const std::string& t) { SetY(t); });
    ApplySlideProperty(*node, "Width", [this](const std::string& t) { SetWidth(t); });
    ApplySlideProperty(*node, "Height", [this](const std::string& t) { SetHeight(t); });
    ApplySlideProperty(*node, "XAlign", [this](const std::string& t) { SetXAlign(t); });
    ApplySlideProperty(*node, "YAlign", [this](const std::string& t) { SetYAlign(t); });
    ApplySlideProperty(*node, "Response", [this](const std::string& t) { SetResponse(t); });
    // A button whose theme went with Shutdown reads only its own properties.
    if (!m_pTheme)
        return;
    const std::string parentName = GetSlideProperty(*node, "Theme/ParentThemeName");
    // A parent name that qzxIsAttribute accepts is not turned into a theme here.
    if (!parentName.empty() && !qzxIsAttribute(parentName, false))
    {
        // A theme the script has not made yet stands in under its name
        // until the script makes or fills it.
        CRtePtr<CSlideButtonTheme> parent;
        parent.Attach(FindOrMakeSlideButtonTheme(parentName));
        m_pTheme->SetParent(parent.Get());
    }
    if (const tessaly::xml::XmlNode theme = node->SelectSingleNode("Theme"))
        m_pTheme->LoadXml(&theme, flags);
    CSlideButtonFeedbackCollection* feedback = m_pTheme->GetFeedback();
    // The feedback list is emptied on each load, so a reloaded definition keeps no entries from an
    // earlier one.
    feedback->InternalRemoveAll();
    struct Choice
    {
        const char* element;
        const char* names[3];
        uint32_t bit;
    };
    // Example: Enabled "Disabled Only" sets kDisabled in flagsT, "Enabled Only" sets it in flagsF,
    // and "Enabled And Disabled" or any unknown text sets neither.
    constexpr Choice kFlags[] = {
        {"FlagPress", {"Presses And Releases", "Presses Only", "Releases Only"}, buttons::kPress},
        {"FlagPrimary", {"Primary And Secondary", "Secondary Only", "Primary Only"}, buttons::kSecondary},
        {"Active", {"Active And Inactive", "Inactive Only", "Active Only"}, buttons::kInactive},
        {"Enabled", {"Enabled And Disabled", "Disabled Only", "Enabled Only"}, buttons::kDisabled},
    };
    // Each response name maps to one bit value; for example, "DblClick" gives 8.
    constexpr std::pair<const char*, int32_t> kTypes[] = {
        {"Down", 2},      {"Click", 4},      {"DblClick", 8}, {"Hover", 32},
        {"Fixation", 64}, {"Longpress", 16}, {"Checked", 128}};
    for (const tessaly::xml::XmlNode& entry : node->SelectNodes("Theme/Feedbacks/Feedback"))
    {
        const std::string response = GetSlideProperty(entry, "Response");
        // -1 stays for a response that matches no name; cast to uint32_t, it becomes all bits set.
        int32_t types = -1;
        for (const auto& [name, bit] : kTypes)
            if (CCaseInsStringCache::EqualNoCase(response, name))
                types = bit;
        uint32_t flagsT = 0;
        uint32_t flagsF = 0;
        for (const Choice& choice : kFlags)
        {
            const std::string text = GetSlideProperty(entry, choice.element);
            // Press: "Presses Only" sets the bit; for the marks the "Only"
            // of the marked side sets it and the other side clears it.
            if (CCaseInsStringCache::EqualNoCase(text, choice.names[1]))
                flagsT |= choice.bit;
            else if (CCaseInsStringCache::EqualNoCase(text, choice.names[2]))
                flagsF |= choice.bit;
        }
        CRtePtr<CSlideButtonFeedback> made;
        // The entry comes back with a reference, which made releases at the end of the iteration.
        made.Attach(feedback->GetOrAdd(static_cast<uint32_t>(types), flagsT, flagsF));
        made->SetSoundFilename(GetSlideProperty(entry, "SoundFilename"));
    }
}

void CSlideButton::PrepareDraw()
{
    // Only an Idle button is prepared; a second call in the same run does nothing.
    if (m_nRunState != Idle)
        return;
    m_nRunState = Drawn;
    m_bDirty = true;
    // The initial check goes only to auto-check buttons and is not forced, so the group rules
    // still hold.
    ApplyCheck(m_bInitialCheck, true, false);
}

void CSlideButton::DoAction()
{
    // A button presented without PrepareDraw gets the same redraw and initial check here.
    if (m_nRunState != Drawn)
    {
        m_bDirty = true;
        ApplyCheck(m_bInitialCheck, true, false);
    }
    ReportStandInTheme();
    m_nRunState = Presented;
}

void CSlideButton::ReportStandInTheme()
{
    if (m_bStandInReported || !m_pTheme)
        return;
    CRtePtr<CSlideButtonTheme> parent;
    parent.Attach(m_pTheme->GetParent());
    if (!parent || !parent->IsStandIn())
        return;
    // Told once per button: the look the definition asked for is missing
    // from what the participant sees.
    m_bStandInReported = true;
    qzxDebugPrint("Slide \"%s\", button \"%s\": the theme \"%s\" that it names is neither made nor loaded by "
                  "the script; the button is drawn without it",
                  SlideName(), GetName(), parent->GetName());
}

std::string CSlideButton::SlideName() const
{
    CRtePtr<CSlideState> state;
    state.Attach(GetParentState());
    CRtePtr<CSlide> slide;
    if (state)
        slide.Attach(state->GetSlide());
    return slide ? slide->GetName() : std::string();
}

void CSlideButton::ReportTextCut(const std::string& text, int32_t needed, int32_t room, bool wide)
{
    // Reported once per distinct text: the same cut label is not repeated on each redraw, but a
    // different label is reported again.
    if (text == m_strTextCutReported)
        return;
    m_strTextCutReported = text;
    const std::string size = std::to_string(needed) +
                             (wide ? " px wide, and its cell is " : " px high, and its cell is ") +
                             std::to_string(room);
    // An item of a choice gets advice about the choice's layout; any other button gets advice
    // about its own theme.
    if (m_pParentControl && dynamic_cast<CSlideChoice*>(m_pParentControl.Get()))
        qzxDebugPrint(
            "Slide \"%s\", choice \"%s\": the label \"%s\" of its item \"%s\" does not fit its cell "
            "(it is %s) and is cut; give the items a smaller FontSize in the choice's ItemsTheme, or "
            "give the choice more Width, or more Rows and fewer Columns",
            SlideName(), m_pParentControl->GetName(), text, GetName(), size);
    else
        qzxDebugPrint(
            "Slide \"%s\", button \"%s\": its text \"%s\" does not fit the button (it is %s) and is "
            "cut; give it a smaller FontSize in its theme, or more Width and Height",
            SlideName(), GetName(), text, size);
}

void CSlideButton::DoNextOnset()
{
    m_nRunState = Ending;
}

void CSlideButton::EndOfProcedure()
{
    if (CDisplayDevice* device = DisplayDevice())
        device->RemoveButton(this);
    // The display's registration of the button ends here, and the button returns to Idle for the
    // next run.
    m_nRunState = Idle;
}

void CSlideButton::ResetRunState(bool force)
{
    // Without force, only a Finished button is reset; a Drawn, Presented or Ending one keeps its
    // state.
    if (force || m_nRunState == Finished)
        m_nRunState = Idle;
}

void CSlideButton::SetThemeAutoUpdate(bool update)
{
    if (m_pTheme)
        m_pTheme->SetAutoUpdate(update);
}

void CSlideButton::PrepareStyleMedia()
{
    if (!m_pTheme || !DisplayDevice())
        return;
    // Updated first, so the pictures named by the resolved properties, inherited ones included,
    // are the ones loaded.
    m_pTheme->Update(true, false);
    m_pTheme->LoadPictureFiles(ImagesKey());
    // Checked, not loaded: decoding every sound here would delay the
    // slide's onset (only a file that says its sound is too long is decoded).
    m_pTheme->CheckFeedbackSounds();
}

void CSlideButton::SetVisible(bool visible)
{
    // Only a real change asks for a redraw.
    if (visible != GetVisible())
        m_bDirty = true;
    CSlideVisualStim::SetVisible(visible);
}

void CSlideButton::SetEnabled(bool enabled)
{
    m_bEnabled = enabled;
}

void CSlideButton::SetWordWrap(bool wrap)
{
    m_bWordWrap = wrap;
}

void CSlideButton::SetDisplayDevice(CDisplayDevice* device)
{
    CRtePtr<CDisplayDevice> old;
    // The old display is kept in a counted pointer across the base call, so it can still be asked
    // to remove the button afterwards.
    old = DisplayDevice();
    CSlideVisualStim::SetDisplayDevice(device);
    if (old.Get() == DisplayDevice())
        return;
    // registered is true only when the old display reports that it had the button, so only such a
    // button is added to the new display.
    const bool registered = old && old->RemoveButton(this);
    if (CDisplayDevice* now = DisplayDevice())
    {
        // Media is loaded under the new display's key, so an unnamed display gets its pictures
        // under its marked ID key.
        if (m_pTheme)
            m_pTheme->LoadMedia(ImageDisplayKey(now), true);
        if (registered)
            now->AddButton(this);
    }
}

void CSlideButton::OnRectChanged()
{
    ComputeRects();
    m_bDirty = true;
}

void CSlideButton::ComputeRects()
{
    const Rect r = GetCurrentRect();
    // Without a style, the slice, content and icon areas are the whole button; a style narrows
    // each of them in place.
    m_rcSlice = m_rcContent = m_rcIcon = r;
    if (CSlideButtonStyle* style = m_pCurrentStyle.Get())
    {
        style->ApplyBackBorders(m_rcSlice);
        style->GetContentRect(m_rcContent);
        style->GetIconRect(m_rcIcon);
    }
}

void CSlideButton::UpdateStyle()
{
    if (!m_pTheme)
        return;
    m_pTheme->Update(true, false);
    // Disabled comes before down, down before fixated and fixated before hover; checked adds its
    // offset to whichever was chosen. Example: an enabled, checked button under the pointer takes
    // Hover + Checked.
    int32_t index = CSlideButtonTheme::Normal;
    if (!m_bEnabled)
        index = CSlideButtonTheme::Disabled;
    else if (m_nDownCount.load() != 0)
        index = CSlideButtonTheme::Down;
    else if (m_nFixatedCount.load() != 0)
        index = CSlideButtonTheme::Fixated;
    else if (m_nHoverCount.load() != 0)
        index = CSlideButtonTheme::Hover;
    if (m_bChecked)
        index += CSlideButtonTheme::Checked;
    CSlideButtonStyle* chosen = m_pTheme->Style(index);
    const uint32_t stamp = chosen ? chosen->GetEffective().stamp : 0;
    // The effective stamp catches a style whose properties changed in place, not only a switch to
    // another style. Either way the areas are recomputed and a redraw is asked for.
    if (chosen != m_pCurrentStyle.Get() || stamp != m_nStyleStamp)
    {
        m_pCurrentStyle = chosen;
        m_nStyleStamp = stamp;
        m_bDirty = true;
        ComputeRects();
    }
}

// The counters are atomics that UpdateStyle reads with load; each call moves one of them by
// exactly one.
void CSlideButton::Count(std::atomic<int32_t>& counter, bool up)
{
    if (up)
        counter.fetch_add(1);
    else
        counter.fetch_sub(1);
}

bool CSlideButton::IsPresented() const
{
    return GetVisible() && (m_nRunState == Presented || m_nRunState == Ending);
}

void CSlideButton::GetCenter(int32_t& x, int32_t& y)
{
    const Rect r = GetRect();
    // Integer halves: a rect from 0 to 5 gives the centre 2.
    x = (r.left + r.right) / 2;
    y = (r.top + r.bottom) / 2;
}

std::string CSlideButton::GetResponseName() const
{
    if (!m_strResponse.empty())
        return m_strResponse;
    const std::string name = GetName();
    if (!name.empty())
        return name;
    // The Response property comes first, then the name, then "Unnamed" with the unsigned ID; for
    // example, ID 7 gives "Unnamed7".
    return "Unnamed" + std::to_string(static_cast<uint32_t>(GetID()));
}

// ---- overlay

bool CSlideButton::IsOverlayChanged()
{
    CRtePtr<CSlideState> state;
    state.Attach(GetParentState());
    if (!state)
        return false;
    // An Ending button waits until the slide has no pending input masks. Only then does it become
    // Finished, which IsOverlayShown excludes, and ask for a redraw that removes it, with its
    // theme media released.
    if (m_nRunState == Ending)
    {
        CRtePtr<CSlide> slide;
        slide.Attach(state->GetSlide());
        if (!slide || slide->GetPendingInputMasks() == 0)
        {
            m_nRunState = Finished;
            m_bDirty = true;
            if (m_pTheme)
                m_pTheme->ReleaseMedia();
        }
    }
    // The style is updated on every query, so a hover or press counted from input shows on the
    // next overlay pass.
    UpdateStyle();
    return m_bDirty;
}

Rect CSlideButton::GetOverlayRect()
{
    return GetRect();
}

bool CSlideButton::IsOverlayShown()
{
    // Drawn counts here but not in IsPresented: the button is drawn from PrepareDraw on, while
    // IsPresented waits for DoAction.
    return GetVisible() && (m_nRunState == Drawn || m_nRunState == Presented || m_nRunState == Ending);
}

bool CSlideButton::IsOverlayTransparent()
{
    UpdateStyle();
    return m_pCurrentStyle && m_pCurrentStyle->GetNumber(SP_BackStyle) == 2;
}

void CSlideButton::DrawOverlay(Surface* surface, const Rect* clip)
{
    // Dirty is cleared even for a hidden button, so a button that was just hidden is not asked to
    // redraw again.
    m_bDirty = false;
    if (IsOverlayShown())
        Draw(surface, clip);
}

void CSlideButton::Load()
{
    UpdateStyle();
    if (m_pTheme && DisplayDevice())
        m_pTheme->LoadMedia(ImagesKey(), false);
}

// ---- hit test

bool CSlideButton::HitTest(int32_t x, int32_t y)
{
    const Rect r = GetRect();
    // The right and bottom edges lie outside the button.
    if (x < r.left || y < r.top || x >= r.right || y >= r.bottom)
        return false;
    CSlideButtonStyle* style = m_pCurrentStyle.Get();
    const std::vector<uint32_t>* pixels =
        style ? style->GetImage(CSlideButtonStyle::Mask).GetPixels() : nullptr;
    // Without a mask picture, the whole rectangle hits.
    if (!pixels)
        return true;
    const Rect f = style->GetImageRect(CSlideButtonStyle::Mask);
    const Rect n = style->GetMaskInnerRect();
    const Rect s = m_rcSlice;
    // Maps a button coordinate into the mask picture by the three bands of the nine-patch drawing.
    // Before the slice edge it scales into the mask's near border, between the slice edges into
    // its inner part, and after them into the far border. An empty band maps to its edge. Example:
    // button 0..100, slice 10..90, inner 5..15: x 50 maps to 5 + 10*40/80 = 10.
    auto map = [](int64_t v, int64_t r0, int64_t s0, int64_t s1, int64_t r1, int64_t f0, int64_t n0,
                  int64_t n1, int64_t f1) -> int64_t
    {
        if (v < s0)
            return s0 == r0 ? f0 : f0 + (v - r0) * (n0 - f0) / (s0 - r0);
        if (v < s1)
            return s1 == s0 ? n0 : n0 + (n1 - n0) * (v - s0) / (s1 - s0);
        return r1 == s1 ? n1 : n1 + (f1 - n1) * (v - s1) / (r1 - s1);
    };
    const int64_t mx = map(x, r.left, s.left, s.right, r.right, f.left, n.left, n.right, f.right);
    const int64_t my = map(y, r.top, s.top, s.bottom, r.bottom, f.top, n.top, n.bottom, f.bottom);
    const int64_t width = f.right - f.left;
    const int64_t height = f.bottom - f.top;
    // A point that maps outside the mask picture misses.
    if (mx < 0 || my < 0 || mx >= width || my >= height)
        return false;
    const uint32_t pixel = (*pixels)[static_cast<size_t>(my * width + mx)];
    // The key colour in the mask picture's own pixels.
    const uint32_t key =
        CDisplayDevice::ColorToSurfacePixel(style->GetImage(CSlideButtonStyle::Mask).GetSurface(),
                                            static_cast<uint32_t>(style->GetNumber(SP_MaskColorKey)));
    // Only the low 24 bits are compared, so the top byte does not matter; a pixel of the key
    // colour misses, and any other pixel hits.
    return (pixel & 0xFFFFFF) != (key & 0xFFFFFF);
}

// ---- drawing

namespace
{
void Fill(Surface& target, const Rect& r, const Rect* clip, uint32_t pixel)
{
    const Rect d = IntersectClipRects(&r, clip);
    if (IsEmpty(d))
        return;
    tessaly::display::BltFx fx;
    fx.fillColor = pixel;
    target.Blt(&d, nullptr, nullptr, tessaly::display::kBltColorFill | tessaly::display::kBltWait, &fx);
}

// Copies src (a part of the picture) onto dst, both narrowed to the clip.
void Copy(Surface& target, Surface* image, const Rect& src, const Rect& dst, const Rect* clip, bool useKey,
          uint32_t key, bool mirrorX, bool mirrorY)
{
    if (!image || src.right <= src.left || src.bottom <= src.top)
        return;
    const Rect d = IntersectClipRects(&dst, clip);
    if (IsEmpty(d))
        return;
    // When the clip cuts the destination, only the matching part of the source is taken, so a
    // clipped stretch keeps its scale.
    const Rect s = d == dst ? src : MapRectBetweenRects(d, src, dst);
    if (IsEmpty(s))
        return;
    uint32_t flags = tessaly::display::kBltWait;
    tessaly::display::BltFx fx;
    if (useKey)
    {
        flags |= tessaly::display::kBltKeySrcOverride;
        // The key is both ends of the range, so exactly one colour is left out.
        fx.srcKey = {key, key};
    }
    if (mirrorX)
        flags |= tessaly::display::kBltMirrorLeftRight;
    if (mirrorY)
        flags |= tessaly::display::kBltMirrorUpDown;
    target.Blt(&d, image, &s, flags, &fx);
}
} // namespace

void CSlideButton::Draw(Surface* target, const Rect* clip)
{
    if (!target)
        return;
    const Rect r = GetRect();
    const Rect area = clip ? IntersectClipRects(&r, clip) : r;
    if (IsEmpty(area))
        return;
    UpdateStyle();
    CSlideButtonStyle* style = m_pCurrentStyle.Get();
    if (!style)
        return;
    // A display opened without a name shows its pictures too: they are
    // kept under a key of its own.
    CDisplayDevice* device = DisplayDevice();
    if (device)
        style->LoadImages(ImagesKey(), false);
    style->PrepareForDrawing(device ? device->GetName() : std::string(), target);
    // The solid background fills area, which is already cut to the clip, before any picture is
    // drawn.
    if (style->GetNumber(SP_BackStyle) == 1)
        Fill(*target, area, nullptr, style->GetPixel(SP_BackColor));

    // The background picture in nine patches: corners kept, edges and
    // middle stretched.
    if (Surface* back = style->GetImage(CSlideButtonStyle::Back).GetSurface())
    {
        const Rect f = style->GetImageRect(CSlideButtonStyle::Back);
        const Rect n = style->GetBackInnerRect();
        const Rect s = m_rcSlice;
        // dx and dy split the button by the slice rect, and sx and sy split the picture by its
        // inner rect. Patch (c, k) of the picture goes onto cell (c, k) of the button. Example: a
        // 200-wide button with slice 10..190 and a 40-wide picture with inner 8..32 stretches 24
        // picture columns over 180 button columns.
        const int32_t dx[4] = {r.left, s.left, s.right, r.right};
        const int32_t dy[4] = {r.top, s.top, s.bottom, r.bottom};
        const int32_t sx[4] = {f.left, n.left, n.right, f.right};
        const int32_t sy[4] = {f.top, n.top, n.bottom, f.bottom};
        const bool useKey = style->GetNumber(SP_BackUseColorKey) != 0;
        const uint32_t key = style->GetPixel(SP_BackColorKey);
        for (int c = 0; c < 3; ++c)
        {
            // A column that is empty on either side is skipped; empty rows are dropped by Copy,
            // which returns on an empty source or destination.
            if (dx[c + 1] <= dx[c] || sx[c + 1] <= sx[c])
                continue;
            for (int k = 0; k < 3; ++k)
                Copy(*target, back, Rect{sx[c], sy[k], sx[c + 1], sy[k + 1]},
                     Rect{dx[c], dy[k], dx[c + 1], dy[k + 1]}, clip, useKey, key, false, false);
        }
    }

    const int32_t border = style->GetNumber(SP_BorderWidth);
    if (border > 0)
    {
        const uint32_t pixel = style->GetPixel(SP_BorderColor);
        // The four bands lie inside the button's rect and overlap at the corners.
        const Rect inner{r.left + border, r.top + border, r.right - border, r.bottom - border};
        Fill(*target, Rect{r.left, r.top, inner.left, r.bottom}, clip, pixel);
        Fill(*target, Rect{r.left, r.top, r.right, inner.top}, clip, pixel);
        Fill(*target, Rect{inner.right, r.top, r.right, r.bottom}, clip, pixel);
        Fill(*target, Rect{r.left, inner.bottom, r.right, r.bottom}, clip, pixel);
    }

    auto drawPicture = [&](CSlideButtonStyle::Picture which, const Rect& place, int32_t mode, int32_t alignX,
                           int32_t alignY, bool useKey, uint32_t key, bool mirrorX, bool mirrorY)
    {
        Surface* image = style->GetImage(which).GetSurface();
        if (!image)
            return;
        Rect src = style->GetImageRect(which);
        Rect dst = place;
        // FitRectPair adjusts both the source and the place for the mode and alignment before the
        // copy.
        FitRectPair(src, dst, mode, alignX, alignY);
        Copy(*target, image, src, dst, clip, useKey, key, mirrorX, mirrorY);
    };
    // Without ImgStretch the mode is 1, whatever ImgStretchMode says; the icon has no such switch
    // and is never mirrored.
    drawPicture(CSlideButtonStyle::Img, m_rcContent,
                style->GetNumber(SP_ImgStretch) != 0 ? style->GetNumber(SP_ImgStretchMode) : 1,
                style->GetNumber(SP_ImgAlignX), style->GetNumber(SP_ImgAlignY),
                style->GetNumber(SP_ImgUseColorKey) != 0, style->GetPixel(SP_ImgColorKey),
                style->GetNumber(SP_ImgMirrorX) != 0, style->GetNumber(SP_ImgMirrorY) != 0);
    drawPicture(CSlideButtonStyle::Icon, m_rcIcon, style->GetNumber(SP_IconStretchMode),
                style->GetNumber(SP_IconAlignX), style->GetNumber(SP_IconAlignY),
                style->GetNumber(SP_IconUseColorKey) != 0, style->GetPixel(SP_IconColorKey), false, false);

    const std::string text = style->GetText(SP_Text);
    if (text.empty())
        return;
    std::unique_ptr<gfx::DrawContext> dc;
    if (tessaly::display::Failed(gfx::DrawContext::Open(*target, dc)) || !dc)
        return;
    // TextAlignX 2 centres the text and 3 right-aligns it; any other value leaves it left-aligned.
    uint32_t flags = m_bWordWrap ? static_cast<uint32_t>(gfx::kDtWordBreak) : 0u;
    if (style->GetNumber(SP_TextAlignX) == 2)
        flags |= gfx::kDtCenter;
    else if (style->GetNumber(SP_TextAlignX) == 3)
        flags |= gfx::kDtRight;
    dc->SetTextColor(static_cast<uint32_t>(style->GetNumber(SP_TextColor)));
    dc->SetBackgroundMode(gfx::BackgroundMode::Transparent);
    if (style->GetFont())
        dc->SetFont(style->GetFont()->spec);
    const Rect content = clip ? IntersectClipRects(&m_rcContent, clip) : m_rcContent;
    // Text whose content area lies wholly outside the clip is not drawn.
    if (IsEmpty(content))
        return;
    // The text is laid out in the whole content area and cut to the clip.
    const int32_t alignY = style->GetNumber(SP_TextAlignY);
    Rect textRect = m_rcContent;
    Rect measured = m_rcContent;
    // With kDtCalcRect, DrawText only measures the wrapped text into measured and draws nothing.
    dc->DrawText(text, measured, flags | gfx::kDtCalcRect);
    // Width is checked first; a height overflow is reported only when the width fits.
    if (measured.Width() > m_rcContent.Width())
        ReportTextCut(text, measured.Width(), m_rcContent.Width(), true);
    else if (measured.Height() > m_rcContent.Height())
    {
        // A line box is taller than its letters: only a line that is cut by more than half its height is
        // cut for the eye.
        Rect line = m_rcContent;
        dc->DrawText(text, line, (flags & ~static_cast<uint32_t>(gfx::kDtWordBreak)) | gfx::kDtCalcRect);
        if (measured.Height() - m_rcContent.Height() > line.Height() / 2)
            ReportTextCut(text, measured.Height(), m_rcContent.Height(), false);
    }
    if (alignY == 2 || alignY == 3)
    {
        if (alignY == 2)
        {
            // Example: content 100 high and text 30 high give m = 50 - 15 = 35, so the text box
            // moves down 35 from measured.top.
            const int32_t m = m_rcContent.Height() / 2 - measured.Height() / 2;
            textRect = Rect{m_rcContent.left, measured.top + m, m_rcContent.right, measured.bottom + m};
        }
        else
            textRect = Rect{m_rcContent.left, m_rcContent.bottom - measured.Height(), m_rcContent.right,
                            m_rcContent.bottom};
    }
    dc->SetClipRect(content);
    dc->DrawText(text, textRect, flags);
}

// ---- input

void CSlideButton::BeginDrag(const CRawInputFilterData& input)
{
    m_bDragging = true;
    if (m_pParentControl)
        m_pParentControl->OnChildDragBegin(this, input);
}

void CSlideButton::DragTo(int32_t x, int32_t y, const CRawInputFilterData& input)
{
    // The parent gets x and y by reference and may adjust them. When it returns false, the button
    // centres on the point as adjusted; when it returns true, the button does not move.
    if (m_pParentControl && m_pParentControl->OnChildDragMove(this, x, y, input))
        return;
    SetCenter(x, y);
}

void CSlideButton::EndDrag(const CRawInputFilterData& input)
{
    m_bDragging = false;
    if (m_pParentControl)
        m_pParentControl->OnChildDragEnd(this, input);
}

void CSlideButton::NotifyOwner(CRawInputData* record)
{
    if (m_pParentControl)
        m_pParentControl->OnChildResponse(this, record);
}

CSlideButton* CSlideButton::OnNavigationKey(CInputDevice*, const CRawInputFilterData&, int32_t)
{
    // A plain button returns no button for any navigation key.
    return nullptr;
}

bool CSlideButton::NotifyOwnerOfInput(CRawInputData* record)
{
    return m_pParentControl && m_pParentControl->OnChildInput(this, record);
}

// A plain button that is made a parent ignores its children's events.
void CSlideButton::OnChildResponse(CSlideButton*, CRawInputData*) {}

bool CSlideButton::OnChildInput(CSlideButton*, CRawInputData*)
{
    return false;
}

void CSlideButton::OnChildDragBegin(CSlideButton*, const CRawInputFilterData&) {}

void CSlideButton::OnChildDragEnd(CSlideButton*, const CRawInputFilterData&) {}

bool CSlideButton::OnChildDragMove(CSlideButton*, int32_t&, int32_t&, const CRawInputFilterData&)
{
    return false;
}

void CSlideButton::PlayFeedback(uint32_t state)
{
    if (!m_pTheme)
        return;
    m_pTheme->Update(true, false);
    CRtePtr<CSlideButtonFeedback> entry;
    // The theme picks the feedback entry for the state; with no entry, nothing plays.
    entry.Attach(m_pTheme->GetEffectiveFeedback(state, 0xFFFFFFFF));
    if (entry)
        entry->PlaySound();
}

void CSlideButton::SetParentControl(CSlideButton* parent)
{
    if (!parent)
    {
        m_pParentControl = nullptr;
        return;
    }
    // The walk up from the new parent raises 11128 when it reaches this button or meets an ID
    // twice, so no cycle is formed through this button or above it.
    std::set<int32_t> seen;
    for (CSlideButton* walk = parent; walk; walk = walk->m_pParentControl.Get())
    {
        if (walk->GetID() == GetID() || !seen.insert(walk->GetID()).second)
            ThrowDisplayError(11128);
    }
    m_pParentControl = parent;
}

CSlideButton* CSlideButton::GetParentControl() const
{
    if (m_pParentControl)
        m_pParentControl->AddRef();
    return m_pParentControl.Get();
}

// ---- check state

void CSlideButton::ApplyCheck(bool value, bool onlyIfAuto, bool force)
{
    // m_nRepeatCount counts checks applied to an already checked button. An uncheck resets it, and
    // a change to checked starts it at 1; for example, three checks of an unchecked button give 1,
    // 2 and 3.
    if (!value)
        m_nRepeatCount = 0;
    else if (m_bChecked)
        ++m_nRepeatCount;
    if (value == m_bChecked)
        return;
    if (onlyIfAuto && !m_bAutoCheck)
        return;
    // Only auto-check buttons are held to the group rules, and force skips them.
    if (m_bAutoCheck && !force && !CanChangeCheck(value))
        return;
    m_bChecked = value;
    m_nRepeatCount = value ? 1 : 0;
    m_bDirty = true;
    // A forced change, a button without a group, or an uncheck ends here. The others are unchecked
    // with force, so their own unchecking does not spread further.
    if (force || !m_pCheckGroup || !value)
        return;
    // Limits -1 and -2 make checking this button uncheck every other member of the group.
    if (m_pCheckGroup->GetLimit() == -1 || m_pCheckGroup->GetLimit() == -2)
    {
        const std::vector<CSlideButton*> members = m_pCheckGroup->GetMembers();
        for (CSlideButton* other : members)
            if (other != this)
                other->ApplyCheck(false, true, true);
    }
}

bool CSlideButton::CanChangeCheck(bool value) const
{
    // Checking is refused while any member is checked and not auto-check. Under limit -1,
    // unchecking needs another checked member. Example: limit -1 with only this button checked
    // gives checked 1, so the uncheck is refused.
    if (value == m_bChecked || !m_pCheckGroup)
        return true;
    int32_t checked = 0;
    int32_t checkedManual = 0;
    for (const CSlideButton* member : m_pCheckGroup->GetMembers())
    {
        if (member->m_bChecked)
        {
            ++checked;
            if (!member->m_bAutoCheck)
                ++checkedManual;
        }
    }
    if (value)
        return checkedManual == 0;
    return m_pCheckGroup->GetLimit() == -1 ? checked > 1 : true;
}

void CSlideButton::ApplyCheckOrClear(bool value, bool onlyIfAuto, bool force, bool clearAlways)
{
    ApplyCheck(value, onlyIfAuto, force);
    // clearAlways unchecks even where ApplyCheck declined, without touching the group or the
    // repeat count.
    if (clearAlways && !value && m_bChecked)
    {
        m_bChecked = false;
        m_bDirty = true;
    }
}

std::string CSlideButton::GetCheckGroup() const
{
    return m_pCheckGroup ? m_pCheckGroup->GetName() : std::string();
}

void CSlideButton::SetCheckGroup(std::string_view name)
{
    if (name.empty())
    {
        LeaveCheckGroup();
        return;
    }
    CSlideButtonCheckGroup* group = CSlideButtonCheckGroup::Find(name, true);
    // Asking for the group already held changes nothing.
    if (group == m_pCheckGroup)
        return;
    LeaveCheckGroup();
    // The old group may have gone with its last member: find the new one
    // again, by name.
    group = CSlideButtonCheckGroup::Find(name, true);
    group->Join(this);
    m_pCheckGroup = group;
    // A checked button entering a group is briefly marked unchecked, so that ApplyCheck sees a
    // change and applies the group rule to the others. m_bChecked is then true whatever ApplyCheck
    // decided.
    if (m_bChecked)
    {
        m_bChecked = false;
        ApplyCheck(true, false, false);
        m_bChecked = true;
    }
}

void CSlideButton::SetChecked(bool value)
{
    const bool differs = value != m_bChecked;
    ApplyCheck(value, false, false);
    CClock* clock = qzxGetRealtimeClock();
    // Only a real change of a child button is reported to its parent, and nothing is reported
    // without a clock.
    if (!m_pParentControl || !differs || !clock)
        return;
    const uint32_t now = clock->GetTime();
    CRef<CRawInputData> record;
    // Each new object's first reference is dropped once its holder has it, so record and the
    // record's extra data keep them.
    CRawInputData* raw = new CRawInputData();
    record = raw;
    CReferencedObject::DropReference(raw);
    record->SetTime(now);
    // kCheck together with kPress means checked, and kCheck alone means unchecked, so the parent
    // reads the new value from the state bits.
    record->SetState(buttons::kCheck | (value ? buttons::kPress : 0u));
    record->SetExtra2(2);
    auto* extra = new CButtonResponseExtraData("", "", this, nullptr, now, now);
    record->SetReferencedObject(extra);
    CReferencedObject::DropReference(extra);
    m_pParentControl->OnChildResponse(this, record.Get());
}
