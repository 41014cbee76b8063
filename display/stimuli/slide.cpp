// The slide display stimulus.
#include "display/stimuli/slide.h"

#include <vector>

#include "common/persist_xml.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/device_manager.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/slide_controls.h"
#include "display/stimuli/slide_sound.h"
#include "display/stimuli/stim_text.h"

namespace
{

// The realtime clock's microseconds, or the display's own clock.
int64_t NowMicro(CDisplayDevice* device)
{
    // Prefers the realtime clock; only when none is returned does it read the display device's own
    // clock, and it gives 0 when there is no device either, so readings are comparable only when
    // they come from the same source.
    if (CClock* clock = qzxGetRealtimeClock())
        return static_cast<int64_t>(clock->GetTimeMicrosec());
    return device ? static_cast<int64_t>(device->ClockMicro()) : 0;
}

} // namespace

CSlide::CSlide()
{
    // The collection exists from construction on, so loading, naming and state lookups find it;
    // only Shutdown sets it to null.
    m_pStates.Attach(new CSlideStateCollection());
}

CSlide::~CSlide() = default;

void CSlide::Shutdown()
{
    if (m_pStates)
    {
        // Each state's link back to this slide is cut before the collection empties, so a state
        // still referenced elsewhere no longer points at a slide that is going away.
        ForEachFirstToLast<CSlideState>(m_pStates, [](CSlideState* s) { s->SetParentSlide(nullptr); });
        m_pStates->InternalRemoveAll();
    }
    // With no collection, later lookups find no state: ActiveState gives null and SetDisplayName
    // raises 11095.
    m_pStates = nullptr;
    CStimDisplay::Shutdown();
}

void CSlide::ResetProperties()
{
    // Unlike Shutdown, the collection stays after it is emptied, so a following LoadXml can add
    // states to it again.
    CStimDisplay::ResetProperties();
    if (m_pStates)
    {
        // A state kept elsewhere must not keep this slide alive.
        ForEachFirstToLast<CSlideState>(m_pStates, [](CSlideState* s) { s->SetParentSlide(nullptr); });
        m_pStates->InternalRemoveAll();
    }
}

CRtePtr<CSlideState> CSlide::ActiveState() const
{
    CRtePtr<CSlideState> state;
    // Positions count from 1, so an index of 0 or below yields null without asking the collection.
    if (m_pStates && m_nActiveIndex >= 1)
    {
        CRtePtr<CRteObject> held;
        held.Attach(m_pStates->RequestItem(static_cast<uint32_t>(m_nActiveIndex)));
        state = held.Get();
    }
    return state;
}

void CSlide::LoadXml(const tessaly::xml::XmlNode* node, int32_t value)
{
    CStimDisplay::LoadXml(node, value);
    // The base part of the definition is always read; a null or empty node stops after it.
    if (!node || !*node)
        return;
    const tessaly::xml::XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (!data)
        return;
    // Each SlideState element becomes a new state, added under its Name and given this slide as
    // parent; the state reads its own XML only after it has joined the collection.
    for (const tessaly::xml::XmlNode& element : data.SelectNodes("SlideStates/SlideState"))
    {
        CRtePtr<CSlideState> state;
        state.Attach(new CSlideState());
        state->EnsureDisplayDevice();
        state->SetParentSlide(this);
        try
        {
            // After Shutdown there is no collection, so the state is not added; it still reads its
            // XML and is released at the end of this pass.
            if (m_pStates)
                m_pStates->InternalAdd(state, GetSlideProperty(element, "Name"));
        }
        catch (...)
        {
            // When adding fails, the parent link is cut again before the exception passes on, so
            // the discarded state does not point at this slide.
            state->SetParentSlide(nullptr);
            throw;
        }
        state->LoadXml(&element, value);
    }
    // Only the settings the definition holds: a missing one keeps its value.
    const auto setting = [&](std::string_view name, auto apply)
    {
        if (data.SelectSingleNode(name))
            ApplySlideProperty(data, name, apply);
    };
    // The settings come after all states are loaded, because ActiveState and the input source
    // names are looked up among those states; an unknown name raises 11018 or 11123 here.
    setting("ActiveState", [this](const std::string& t) { SetActiveState(t); });
    setting("DisplayName", [this](const std::string& t) { SetDisplayName(t); });
    setting("RTAdjustmentModality", [this](const std::string& t) { SetRTAdjustmentModality(t); });
    setting("InputSourceRESP", [this](const std::string& t) { SetInputSourceRESP(t); });
    setting("InputSourceRT", [this](const std::string& t) { SetInputSourceRT(t); });
    setting("InputSourceACC", [this](const std::string& t) { SetInputSourceACC(t); });
}

void CSlide::SetOnsetTime(uint32_t time)
{
    // The slide keeps the onset time, and only the active state is told of it.
    CRteRunnableInputObject::SetOnsetTime(time);
    if (CRtePtr<CSlideState> state = ActiveState())
        state->SetOnsetTime(time);
}

void CSlide::Run(CRteObject* context)
{
    // A missing or disabled active state leaves the load time as it was, but the run still
    // happens; LoadActiveStateAndRun, by contrast, runs only for an enabled active state.
    if (CRtePtr<CSlideState> state = ActiveState(); state && state->GetEnabled())
        SetLoadTimeMicro(state->GetLoadTimeMicro());
    CStimDisplay::Run(context);
}

void CSlide::LoadActiveStateAndRun()
{
    if (CRtePtr<CSlideState> state = ActiveState(); state && state->GetEnabled())
    {
        SetLoadTimeMicro(state->GetLoadTimeMicro());
        CStimDisplay::Run(nullptr);
    }
}

void CSlide::Play()
{
    if (CRtePtr<CSlideState> state = ActiveState(); state && state->GetEnabled())
        state->Play();
}

void CSlide::Stop()
{
    if (CRtePtr<CSlideState> state = ActiveState(); state && state->GetEnabled())
        state->Stop();
}

void CSlide::EndOfProcedure()
{
    // The base part ends first and the state after it; DoNextOnset uses the opposite order, the
    // state before the base.
    CRteRunnableInputObject::EndOfProcedure();
    if (CRtePtr<CSlideState> state = ActiveState())
        state->EndOfProcedure();
}

void CSlide::DoSetup()
{
    if (CRtePtr<CSlideState> state = ActiveState())
        state->DoSetup();
    // The slide counts as prepared even when no state is active; DoFinish clears the flag before
    // the state finishes.
    SetPrepared(true);
}

void CSlide::DoAction()
{
    if (CRtePtr<CSlideState> state = ActiveState())
        state->DoAction();
}

void CSlide::DoActionAfterActionTimeSet()
{
    if (CRtePtr<CSlideState> state = ActiveState())
        state->DoActionAfterActionTimeSet();
}

void CSlide::DoPostAction()
{
    if (CRtePtr<CSlideState> state = ActiveState())
        state->DoPostAction();
}

void CSlide::DoFinish()
{
    SetPrepared(false);
    if (CRtePtr<CSlideState> state = ActiveState())
        state->DoFinish();
}

void CSlide::DoNextOnset()
{
    if (CRtePtr<CSlideState> state = ActiveState())
        state->DoNextOnset();
    CRteRunnableInputObject::DoNextOnset();
}

void CSlide::Draw(CCanvas* canvas)
{
    CRtePtr<CSlideState> state = ActiveState();
    // Drawing onto a given canvas only paints the active state: movies do not start and no
    // alignment time is kept.
    if (canvas)
    {
        if (state)
            state->Draw(canvas);
        return;
    }
    // The slide's own drawing (also the one before a synchronised onset):
    // movies start their pictures, and the time the content became current
    // is kept.
    if (state)
        state->StartAndDraw();
    // The alignment time is recorded even when there is no active state.
    SetSegmentCopyAlignmentTime(NowMicro(DisplayDevice()));
}

void CSlide::SetDisplayName(std::string_view name)
{
    if (!m_pStates || m_pStates->GetCount() == 0)
        ThrowDisplayError(11095);
    // Every state, first to last, gets the display, not only the active one.
    ForEachFirstToLast<CSlideState>(m_pStates, [name](CSlideState* s) { s->SetDisplayDeviceByName(name); });
}

void CSlide::Clear()
{
    if (CRtePtr<CSlideState> state = ActiveState())
        state->Clear();
}

CSlideStateCollection* CSlide::GetStates() const
{
    CSlideStateCollection* states = m_pStates;
    if (states)
        states->AddRef();
    return states;
}

CSlideState* CSlide::GetActiveSlideState() const
{
    // The caller receives the reference that ActiveState took.
    return ActiveState().Detach();
}

CSlideStimCollection* CSlide::GetActiveObjects() const
{
    CRtePtr<CSlideState> state = ActiveState();
    return state ? state->GetObjects() : nullptr;
}

std::string CSlide::GetActiveState() const
{
    CRtePtr<CSlideState> state = ActiveState();
    if (!state)
        ThrowDisplayError(11018);
    return state->GetName();
}

void CSlide::SetActiveState(std::string_view name)
{
    if (!m_pStates || name.empty())
        ThrowDisplayError(11018);
    // The name finds the object; the loop then finds its position by identity. The position is
    // kept, not the object: with states A, B, C, choosing C stores 3. On any failure the old
    // position stays.
    CRtePtr<CRteObject> found;
    found.Attach(m_pStates->RequestItem(name));
    if (!dynamic_cast<CSlideState*>(found.Get()))
        ThrowDisplayError(11018);
    const uint32_t count = m_pStates->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(m_pStates->RequestItem(i));
        if (item.Get() == found.Get())
        {
            m_nActiveIndex = static_cast<int32_t>(i);
            return;
        }
    }
    ThrowDisplayError(11018);
}

std::string CSlide::GetDisplayName() const
{
    if (!m_pStates || m_pStates->GetCount() == 0)
        ThrowDisplayError(11073);
    // GetActiveState raises 11018 first when the active position is empty; the state is then
    // looked up again by that name.
    const std::string name = GetActiveState();
    CRtePtr<CRteObject> held;
    if (!name.empty())
        held.Attach(m_pStates->RequestItem(name));
    auto* state = dynamic_cast<CSlideState*>(held.Get());
    CDisplayDevice* device = state ? state->DisplayDevice() : nullptr;
    if (!device)
        ThrowDisplayError(11073);
    return device->GetName();
}

std::string CSlide::GetRTAdjustmentModality() const
{
    // Any mode other than SoundDevice reports "DisplayDevice".
    return m_nRTAdjustmentModality == kRTAdjustmentSoundDevice ? "SoundDevice" : "DisplayDevice";
}

void CSlide::SetRTAdjustmentModality(std::string_view text)
{
    if (stimtext::EqualNoCase(text, "DisplayDevice"))
        m_nRTAdjustmentModality = kRTAdjustmentDisplayDevice;
    else if (stimtext::EqualNoCase(text, "SoundDevice"))
        m_nRTAdjustmentModality = kRTAdjustmentSoundDevice;
    else
        ThrowDisplayError(10048);
}

int32_t CSlide::GetRTAdjustmentTotal() const
{
    int32_t total = CStimDisplay::GetRTAdjustmentTotal();
    CRtePtr<CSlideState> state = ActiveState();
    // Without an active state, or in display mode, the base total is returned unchanged.
    if (!state || m_nRTAdjustmentModality != kRTAdjustmentSoundDevice)
        return total;
    int32_t sound = 0;
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(state->GetObjects());
    // In sound mode, the sum is GetRTAdjustment() plus a sound part that stays 0 unless the active
    // state holds a SlideSoundOut object (any case). For each such object every device is scanned.
    // With an own adjustment of 5 and sound devices of 3 and then 7, the total is 5 + 7 = 12.
    ForEachFirstToLast<CSlideStim>(objects,
                                   [&](CSlideStim* s)
                                   {
                                       if (!stimtext::EqualNoCase(s->GetTypeName(), "SlideSoundOut"))
                                           return;
                                       CRtePtr<CDeviceManager> manager;
                                       manager.Attach(CDevice::GetDeviceManager());
                                       if (!manager)
                                           return;
                                       const uint32_t count = manager->GetDeviceCount();
                                       for (uint32_t i = 1; i <= count; ++i)
                                       {
                                           CRtePtr<CRteObject> held;
                                           held.Attach(manager->GetDevice(i));
                                           if (auto* device = dynamic_cast<CSoundDevice*>(held.Get()))
                                               sound =
                                                   device->GetRTAdjustment(); // the last sound device wins
                                       }
                                   });
    return GetRTAdjustment() + sound;
}

void CSlide::EnableAutoUpdateThemes(bool update)
{
    CRtePtr<CSlideState> state = ActiveState();
    if (!state)
        ThrowDisplayError(11018);
    state->EnableAutoUpdateThemes(update);
}

std::string CSlide::ResolveInputSource(std::string_view name) const
{
    // An empty name or the masks text in any case gives the masks text in its fixed spelling.
    if (name.empty() || stimtext::EqualNoCase(name, kSlideInputMasks))
        return kSlideInputMasks;
    std::string resolved;
    bool decided = false;
    ForEachFirstToLast<CSlideState>(m_pStates,
                                    [&](CSlideState* state)
                                    {
                                        // The first state that holds an object of this name
                                        // decides. If that object is not an input source, the
                                        // search stops and 11123 follows, even when a later state
                                        // holds an input source of that name.
                                        if (decided)
                                            return;
                                        CRtePtr<CSlideStimCollection> objects;
                                        objects.Attach(state->GetObjects());
                                        CRtePtr<CRteObject> found;
                                        if (objects)
                                            found.Attach(objects->RequestItem(name));
                                        if (!found)
                                            return;
                                        decided = true;
                                        if (dynamic_cast<ISlideInputSource*>(found.Get()))
                                            resolved = found->GetName();
                                    });
    if (resolved.empty())
        ThrowDisplayError(11123, std::string(name));
    return resolved;
}

void CSlide::SetInputSourceRESP(std::string_view name)
{
    m_strInputSourceRESP = ResolveInputSource(name);
}

void CSlide::SetInputSourceACC(std::string_view name)
{
    m_strInputSourceACC = ResolveInputSource(name);
}

void CSlide::SetInputSourceRT(std::string_view name)
{
    m_strInputSourceRT = ResolveInputSource(name);
}

const ISlideInputSource* CSlide::FindInputSource(const std::string& source, CRtePtr<CRteObject>& holder,
                                                 int32_t missing, int32_t unsupported) const
{
    // The input masks give null, so callers fall back to the base class's value.
    if (stimtext::EqualNoCase(source, kSlideInputMasks))
        return nullptr;
    CRtePtr<CSlideStimCollection> objects;
    // Only the active state's objects are searched. A name resolved against another state when it
    // was set raises `missing` here.
    objects.Attach(GetActiveObjects());
    if (objects)
        holder.Attach(objects->RequestItem(source));
    // `holder` keeps the object referenced while the caller uses the returned interface.
    if (!holder)
        ThrowDisplayError(missing, source);
    const auto* input = dynamic_cast<const ISlideInputSource*>(holder.Get());
    if (!input)
        ThrowDisplayError(unsupported, source);
    return input;
}

std::string CSlide::GetRESP() const
{
    CRtePtr<CRteObject> holder;
    // Each value has its own pair of codes, missing and then unsupported: RESP 11122/11121, ACC
    // 11125/11124.
    const ISlideInputSource* input = FindInputSource(m_strInputSourceRESP, holder, 11122, 11121);
    return input ? input->GetRESP() : CStimDisplay::GetRESP();
}

int32_t CSlide::GetACC() const
{
    CRtePtr<CRteObject> holder;
    const ISlideInputSource* input = FindInputSource(m_strInputSourceACC, holder, 11125, 11124);
    return input ? input->GetACC() : CStimDisplay::GetACC();
}

int32_t CSlide::GetRT() const
{
    CRtePtr<CRteObject> holder;
    // RT and RTTime both read the RT source, so they share 11127/11126.
    const ISlideInputSource* input = FindInputSource(m_strInputSourceRT, holder, 11127, 11126);
    return input ? input->GetRT() : CStimDisplay::GetRT();
}

int32_t CSlide::GetRTTime() const
{
    CRtePtr<CRteObject> holder;
    const ISlideInputSource* input = FindInputSource(m_strInputSourceRT, holder, 11127, 11126);
    return input ? input->GetRTTime() : CStimDisplay::GetRTTime();
}
