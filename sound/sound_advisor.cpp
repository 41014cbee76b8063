/*
 * Supplies the advisor's module definition and two listeners that report sound findings.
 * RegisterAdvisorListeners creates both listeners and registers each through the pairs of module
 * GUID and event GUID that its GetRegisterMappings returns. When a mapped event fires, a listener
 * looks up its module with FindModule and reports through AddFinding. The latency listener scans
 * every runtime object for sound devices whose API is "DirectSound". The other listener checks the
 * active buffer of the SoundOut that raised the event and reports it when that buffer is not
 * mapped.
 */
#include "sound/sound_advisor.h"

#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/core_advisor_listeners.h"
#include "core/advisor/experiment_advisor.h"
#include "core/runtime/event.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/sound_out.h"
#include "sound/sound_presenter.h"
#include "sound/tonekit_strings.h"

namespace
{

constexpr GUID kSoundApiModule = {
    0xDBB1E77E, 0xA3EA, 0x4E7C, {0xB6, 0xD5, 0xA7, 0x92, 0xF6, 0xEB, 0x68, 0x02}};
constexpr GUID kNotMappedModule = {
    0x72A59214, 0x3F45, 0x4B98, {0x84, 0xBC, 0x4E, 0x63, 0x90, 0x3B, 0x83, 0x74}};
// The device manager's AfterInit event.
constexpr GUID kAfterInitEvent = {
    0xF86EFBE0, 0x4F66, 0x43B8, {0xB2, 0xB2, 0x03, 0x0A, 0x17, 0x23, 0x28, 0x1A}};

// The definitions' GUIDs are the ones kSoundApiModule and kAfterInitEvent hold in binary form.
constexpr std::string_view kDefinitions = R"(<?xml version="1.0" encoding="utf-8"?>
<ExperimentAdvisorModuleDefinitions>
  <ExperimentAdvisorModuleDefinition>
    <Guid> {DBB1E77E-A3EA-4e7c-B6D5-A792F6EB6802}</Guid>
    <Caption>Evaluate SoundDevice.API</Caption>
    <Description>Detects when a SoundDevice is using the DirectSound(TM) API on Windows Vista or later which typically cannot achieve latency values under 30ms. Tempra, ASIO, or CoreAudio are recommended for Windows Vista or later.  Use AudioProbe to choose the most appropriate API for the experiment computer.</Description>
    <RuntimeEvents>
      <RuntimeEvent>
        <Guid>{F86EFBE0-4F66-43b8-B2B2-030A1723281A}</Guid>
      </RuntimeEvent>
    </RuntimeEvents>
    <ComposaEvents/>
  </ExperimentAdvisorModuleDefinition>
</ExperimentAdvisorModuleDefinitions>
)";

// The advisor's module of the GUID, or none when any piece is missing.
struct AdvisorModule
{
    CRtePtr<CExperimentAdvisor> advisor;
    CRtePtr<CAdvisorModule> module;
};
// The advisor is attached first. Without it nothing else is looked up. Without a manager, the
// advisor is set but the module stays empty, so callers must test the member they need.
AdvisorModule FindModule(const GUID& guid)
{
    AdvisorModule found;
    found.advisor.Attach(qzxGetExperimentAdvisor());
    if (!found.advisor)
        return found;
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(found.advisor->GetAdvisorModuleManager());
    if (manager)
        found.module.Attach(manager->GetAdvisorModule(guid));
    return found;
}

void AddFinding(const AdvisorModule& where, AdvisorModuleFindingCategoryEnum category,
                const std::string& text)
{
    // The finding is built against the module found earlier, and the reference made by new is
    // dropped once AddFinding has been handed it.
    auto* finding = new CAdvisorModuleFinding(where.module.Get(), category, text);
    where.advisor->AddFinding(finding);
    CReferencedObject::DropReference(finding);
}

// A missing buffer counts as not mapped, so a SoundOut with no active buffer is reported.
bool IsMapped(CSoundBuffer* buffer)
{
    return buffer && buffer->IsMapped();
}

} // namespace

// ---- the latency of the plain DirectSound API

const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY*
CSoundAdvisorModuleListenerPoorSoundLatency::GetRegisterMappings() const
{
    // Each table ends with a null pair that marks its end.
    static const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY kMappings[] = {
        {&kSoundApiModule, &kAfterInitEvent}, {nullptr, nullptr}};
    return kMappings;
}

void CSoundAdvisorModuleListenerPoorSoundLatency::OnEvent(CRteEvent*, CEventData*)
{
    // Every system this runs on counts as one where the shared output's
    // latency is high: there is no older system to spare.
    const AdvisorModule where = FindModule(kSoundApiModule);
    // Without the module no finding can name it, so no devices are scanned.
    if (!where.module)
        return;
    std::vector<CRtePtr<CSoundDevice>> devices;
    // Object indices run from 1 through the count, inclusive.
    for (int32_t i = 1; i <= CRteObject::GetRteObjectCount(); ++i)
    {
        CRteObject* object = CRteObject::GetRteObject(i);
        CRtePtr<CSoundDevice> device;
        // The device pointer stays empty when the object is no CSoundDevice. The object is
        // released here either way, after the assignment.
        device = object;
        if (object)
            object->Release();
        if (device)
            devices.push_back(device);
    }
    // The API name is compared ignoring case. Each matching device adds one design finding, text
    // 181 with the device's name.
    for (const auto& device : devices)
        if (tessaly::EqualsIgnoreCase(device->GetApi(), "DirectSound"))
            AddFinding(where, AdvisorModuleFindingCategoryDesign,
                       tessaly::Format(tonekit::SoundText(181), device->GetName()));
}

// ---- sounds a media graph rendered without codec mappings

const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY*
CSoundAdvisorModuleListenerMovieAndAudioStimuliNotMapped::GetRegisterMappings() const
{
    static const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY kMappings[] = {
        {&kNotMappedModule, &kStartTimeEventGuid}, {nullptr, nullptr}};
    return kMappings;
}

void CSoundAdvisorModuleListenerMovieAndAudioStimuliNotMapped::OnEvent(CRteEvent* event, CEventData*)
{
    if (!event)
        return;
    CRtePtr<CSoundOut> out;
    {
        // The SoundOut is the event's parent. As in the device scan, the parent is released once
        // the pointer has been assigned.
        CRteObject* parent = event->GetParent();
        out = parent;
        if (parent)
            parent->Release();
    }
    if (!out)
        return;
    CRtePtr<CSoundBufferCollection> buffers;
    buffers.Attach(out->GetBuffers());
    if (!buffers)
        return;
    // An active index outside the collection is the SoundOut's own error,
    // which its run reports; a check of the advisor never stops the run.
    CRtePtr<CSoundBuffer> buffer;
    const int32_t active = out->GetActiveBuffer();
    // Active indices start at 1. Zero or a negative index leaves the buffer empty, and that buffer
    // counts as unmapped below.
    if (active >= 1)
        if (CRteObject* item = buffers->RequestItem(static_cast<uint32_t>(active)))
        {
            buffer = item;
            item->Release();
        }
    // Mapped buffers end the check before any advisor lookup.
    if (IsMapped(buffer.Get()))
        return;
    const AdvisorModule where = FindModule(kNotMappedModule);
    if (where.advisor)
        AddFinding(where, AdvisorModuleFindingCategoryTiming,
                   tessaly::Format(tonekit::SoundText(182), out->GetName()));
}

namespace tonekit
{

int32_t GetAdvisorDefinitions(tessaly::xml::XmlNode* node)
{
    // The result is whatever AppendAdvisorModuleDefinitions answers for this definition text.
    return AppendAdvisorModuleDefinitions(node, kDefinitions);
}

int32_t RegisterAdvisorListeners(CExperimentAdvisor* advisor)
{
    if (!advisor)
        return -1;
    // Both listeners are created here and each is registered in turn.
    CAdvisorModuleListener* listeners[] = {new CSoundAdvisorModuleListenerPoorSoundLatency(),
                                           new CSoundAdvisorModuleListenerMovieAndAudioStimuliNotMapped()};
    for (CAdvisorModuleListener* listener : listeners)
    {
        RegisterAdvisorListenerMappings(advisor, listener);
        // This function's own reference is dropped right after registration, so what keeps each
        // listener alive is the advisor's hold on it.
        CReferencedObject::DropReference(listener);
    }
    return 1;
}

} // namespace tonekit
