#include "tempra/objects/tempra_advisor.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "common/guid_text.h"
#include "common/rte_ptr.h"
#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/core_advisor_listeners.h"
#include "core/advisor/experiment_advisor.h"
#include "core/runtime/event.h"
#include "platform/text/format.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_results.h"

namespace
{

// This XML is appended to a node by GetAdvisorDefinitions and added to the advisor by
// RegisterAdvisorListeners. Each Guid in it is meant to equal one of the GUID constants below,
// because a listener files its findings under the constant's value. Every definition names the
// same runtime event.
constexpr std::string_view kDefinitions = R"(<?xml version="1.0" encoding="utf-8"?>
<ExperimentAdvisorModuleDefinitions>
  <RuntimePrivate>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{1CC68AD9-9438-409b-A105-5B218BB3F075}</Guid>
      <Caption>Tempra Successive Operation</Caption>
      <Description>Detects when Tempra.History or Tempra.AnalogIn(x).History is accessed during a time when digital or analog input data may be in transit which may lead to delayed reaction to response collection.  To avoid this warning, provide enough time between Tempra.History and digital out access or Tempra.AnalogIn(x).History and analog input access</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{B58CD1E7-0C3D-48e4-9F7F-7E4AF6ED529D}</Guid>
      <Caption>Tempra Analog In Record with Zero Sample Rate</Caption>
      <Description>An Analog In recording was started with the Sample Rate property set to zero.</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{93EA49FD-02F6-44c3-9DD6-90B23A8B5159}</Guid>
      <Caption>Tempra Large Clock Offset</Caption>
      <Description>A large clock offset LCO value was detected when sync time base between Tempra and Tessaly that can lead to timing errors</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{F3DF547D-3C61-48b7-9CED-D8629097A5E7}</Guid>
      <Caption>Tempra Large Clock Flight Time</Caption>
      <Description>A large flight time was detected when sync time base between Tempra and Tessaly that can lead to timing errors</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{56473C9A-D762-4971-8C68-3F40CF95913F}</Guid>
      <Caption>Tempra Clock Auto Sync Disabled</Caption>
      <Description>Detects when the auto sync of clock between Tempra and Tessaly has been disabled which can lead to timing errors</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{2C9CB03D-BEBB-426e-95E1-2C736FC7F15C}</Guid>
      <Caption>Tempra Audio Out Buffer Underrun in MixMode1</Caption>
      <Description>An instance of a audio data buffer underrun ocurred while in MixMode1 during a scenario that was not expected and may lead to audio data not being represented to the participant as expected</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{8556A1B2-3719-453a-9743-7198CA060CBB}</Guid>
      <Caption>Tempra Audio In Voicekey Pressed During Logging</Caption>
      <Description>Detects when the voiceky is pressed during the StopAfterLog processing which can lead to unexpected omission of voicekey on subsequent trials</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{6299EFBA-0C5C-406f-A623-F34955F7F672}</Guid>
      <Caption>Tempra Audio In PostOffsetInterval too small</Caption>
      <Description>Detects when the PostOffsetInterval is assigned to a value smaller than 50ms which likely will not pickup most human speech patterns</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{697EBA0D-7964-4df0-B5D7-4B4BD3AD2BE1}</Guid>
      <Caption>Tempra Audio In File Exists</Caption>
      <Description>Detects when an Audio In recording is overwriting a file which could lead to missed data</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{FE528C64-376A-4331-BF01-77E9E867CB59}</Guid>
      <Caption>Tempra Analog Out Waveform Clipped</Caption>
      <Description>Detects when generating or loading an analog waveform has values clipped larger than 100% or smaller than 0%</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{D08A5A1A-8F24-4f0d-AF48-E6F933E669CF}</Guid>
      <Caption>Tempra Analog Out playback with zero loop position</Caption>
      <Description>Detects when an Analog Out playback begins with a PlaybackRate value of zero</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{C1921951-EE48-422b-A69A-3A4E3A7121AE}</Guid>
      <Caption>Tempra Analog In Threshold Adjustment</Caption>
      <Description>Detects when adjustment to the OnsetThreshold or OffsetThreshold require adjustments to both thresholds</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{4740D917-941D-4afb-9EF2-7BC1E493C892}</Guid>
      <Caption>Tempra Analog In StreamPumpInterval zero</Caption>
      <Description>Detects when the Tempra Analog In StreamPumpInterval has been set to zero which can have a negative effect on machine performance and analog data collection</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{FC70F24A-3FDD-4856-98DF-C1874C8A3454}</Guid>
      <Caption>Tempra Analog In ScaledMin greater than ScaledMax</Caption>
      <Description>Detects when the ScaledMin value is greater than the ScaledMax value for an Analog In channel that can lead to unexpected sample values</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{7B1BF17D-8E5E-4f45-92C7-5249F77C09CD}</Guid>
      <Caption>Tempra Analog In First File Overwrite</Caption>
      <Description>Detects when the first instance of an Analog In recording overwrites a file which is not expected and may indicate reuse of session data on a subsequent run</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{B98F4776-9372-4ee4-8B41-7D7118704F29}</Guid>
      <Caption>Tempra Analog In Excessive Definition</Caption>
      <Description>Detects when the definition for row and column headings is large which can lead to poor analog in sample collection</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
  </RuntimePrivate>
</ExperimentAdvisorModuleDefinitions>
)";

// Each constant must stay equal to the Guid of its definition in kDefinitions, or its listener
// would report under a module the XML does not declare.
constexpr GUID kLargeOffset = GuidLiteral("{93EA49FD-02F6-44c3-9DD6-90B23A8B5159}");
constexpr GUID kLargeFlight = GuidLiteral("{F3DF547D-3C61-48b7-9CED-D8629097A5E7}");
constexpr GUID kAutoSyncDisabled = GuidLiteral("{56473C9A-D762-4971-8C68-3F40CF95913F}");
constexpr GUID kSuccessiveOperation = GuidLiteral("{1CC68AD9-9438-409b-A105-5B218BB3F075}");
constexpr GUID kZeroSampleRate = GuidLiteral("{B58CD1E7-0C3D-48e4-9F7F-7E4AF6ED529D}");
constexpr GUID kWaveformClipped = GuidLiteral("{FE528C64-376A-4331-BF01-77E9E867CB59}");
constexpr GUID kLoopPositionZero = GuidLiteral("{D08A5A1A-8F24-4f0d-AF48-E6F933E669CF}");
constexpr GUID kThresholdAdjusted = GuidLiteral("{C1921951-EE48-422b-A69A-3A4E3A7121AE}");
constexpr GUID kPumpIntervalZero = GuidLiteral("{4740D917-941D-4afb-9EF2-7BC1E493C892}");
constexpr GUID kScaledLimits = GuidLiteral("{FC70F24A-3FDD-4856-98DF-C1874C8A3454}");
constexpr GUID kFirstFileOverwrite = GuidLiteral("{7B1BF17D-8E5E-4f45-92C7-5249F77C09CD}");
constexpr GUID kAudioInFileExists = GuidLiteral("{697EBA0D-7964-4df0-B5D7-4B4BD3AD2BE1}");
constexpr GUID kAudioInShortInterval = GuidLiteral("{6299EFBA-0C5C-406f-A623-F34955F7F672}");
constexpr GUID kAudioInVoiceKey = GuidLiteral("{8556A1B2-3719-453a-9743-7198CA060CBB}");
constexpr GUID kExcessiveDefinition = GuidLiteral("{B98F4776-9372-4ee4-8B41-7D7118704F29}");

using Findings = std::vector<std::string>;
using DeviceCheck = void (*)(CTempraInputDevice& device, Findings& findings);

// One check of a closing Tempra device, reported under its own module: every
// check has the same shape and differs only in what it reads of the device.
class CTempraAdvisorModuleListener final : public CCoreAdvisorModuleListener
{
public:
    // Keeps its own copy of the definition GUID, and the register mappings point at that copy.
    CTempraAdvisorModuleListener(const GUID& definition, AdvisorModuleFindingCategoryEnum category,
                                 DeviceCheck check)
        : m_definition(definition), m_category(category), m_check(check)
    {
        // The first entry pairs this object's m_definition with the before-close event, so the
        // array is valid only while this listener lives. The second, null entry ends the list.
        m_mappings[0] = {&m_definition, &kBeforeDeviceCloseEventGuid};
        m_mappings[1] = {nullptr, nullptr};
    }
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override
    {
        return m_mappings;
    }

protected:
    // Runs its check on the device whose event is being handled and reports each text the check
    // produced.
    void Check(CRteEvent* event, CAdvisorModule* module) override
    {
        CRtePtr<CTempraInputDevice> device;
        {
            // The parent is released right after it is handed to device, so for the rest of the
            // check the device is held only through device.
            CRteObject* parent = event->GetParent();
            device = parent;
            if (parent != nullptr)
                parent->Release();
        }
        // When no CTempraInputDevice comes from the parent, including a null parent, nothing is
        // reported.
        if (!device)
            return;
        Findings texts;
        m_check(*device, texts);
        // Each text becomes a separate finding, reported under this listener's category.
        for (const std::string& text : texts)
            Report(module, m_category, text);
    }
    const GUID& GetDefinitionGuid() const override { return m_definition; }

private:
    GUID m_definition;
    AdvisorModuleFindingCategoryEnum m_category;
    // For every row of kListenerRows this points to one of the check functions below; a check only
    // appends texts.
    DeviceCheck m_check;
    ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY m_mappings[2];
};

// Drops empty texts, so the finding functions can return "" to mean there is nothing to report.
void Add(Findings& findings, std::string text)
{
    if (!text.empty())
        findings.push_back(std::move(text));
}

// Null when the device has no client driver, in which case the flight and offset checks report
// nothing.
const CTempraSyncStatistics* Statistics(CTempraInputDevice& device)
{
    CTempraClientDriverBase* driver = device.GetClientDriver();
    return driver != nullptr ? driver->GetSyncStatistics() : nullptr;
}

void CheckAutoSync(CTempraInputDevice& device, Findings& findings)
{
    // AutoSyncDisabledFinding turns a count of 0 into "", which Add then drops.
    Add(findings, temprakit::AutoSyncDisabledFinding(device.GetAutoSyncDisabledCount()));
}

void CheckFlightTime(CTempraInputDevice& device, Findings& findings)
{
    if (const CTempraSyncStatistics* statistics = Statistics(device))
        Add(findings, temprakit::LargeFlightFinding(statistics->LargestFlight()));
}

void CheckOffset(CTempraInputDevice& device, Findings& findings)
{
    if (const CTempraSyncStatistics* statistics = Statistics(device))
        Add(findings, temprakit::LargeOffsetFinding(statistics->LargestOffset()));
}

// Each analog-in channel in turn, with its position.
template <class F> void ForEachAnalogIn(CTempraInputDevice& device, F each)
{
    // Positions run from 1 to kTempraAnalogInChannels. A missing channel is skipped while the
    // others keep their positions, so the texts name channels counted from 1. Nothing runs when
    // the device has no AnalogIn.
    if (CTempraAnalogIn* analogIn = device.AnalogIn())
        for (int32_t n = 1; n <= kTempraAnalogInChannels; ++n)
            if (CRteTempraAnalogInChannel* channel = analogIn->Channel(n))
                each(n, *channel);
}

template <class F> void ForEachAnalogOut(CTempraInputDevice& device, F each)
{
    // Works like ForEachAnalogIn, over the analog-out channels from 1 to kTempraAnalogOutChannels.
    if (CTempraAnalogOut* analogOut = device.AnalogOut())
        for (int32_t n = 1; n <= kTempraAnalogOutChannels; ++n)
            if (CTempraAnalogOutChannel* channel = analogOut->Channel(n))
                each(n, *channel);
}

// "<what> at channel %i, number of instances %i" when the count is not 0.
std::string ChannelCount(const char* what, int32_t channel, uint32_t count)
{
    // For example, ("AnalogOut play with loop position of zero", 2, 3) gives "AnalogOut play with
    // loop position of zero at channel 2, number of instances 3", and a count of 0 gives "".
    return count != 0 ? tessaly::Format("%s at channel %i, number of instances %i", what, channel, count)
                      : std::string();
}

void CheckExcessiveDefinition(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogIn(device,
                    [&](int32_t n, CRteTempraAnalogInChannel& channel)
                    {
                        const auto& c = channel.GetCounts();
                        // Once any of the three counts is nonzero, the text carries all three,
                        // including those that are 0. It is pushed directly because it is never
                        // empty.
                        if (c.longAutoDefinition || c.longRowDefinition || c.longColumnHeadings)
                            findings.push_back(tessaly::Format(
                                "AnalogIn had excessive content that could alter performance.  Channel:%i "
                                "AutoDefinition:%i  RowDefinition:%i ColumnHeadings:%i",
                                n, c.longAutoDefinition, c.longRowDefinition, c.longColumnHeadings));
                    });
}

void CheckFirstFileOverwrite(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogIn(
        device,
        [&](int32_t n, CRteTempraAnalogInChannel& channel)
        {
            // One finding for each path PreExistingFiles returns, in that order.
            for (const std::string& file : channel.PreExistingFiles())
                findings.push_back(tessaly::Format(
                    "AnalogIn performed a first time recording with a file that already existed.  "
                    "%i '%s'",
                    n, file));
        });
}

void CheckZeroSampleRate(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogIn(device,
                    [&](int32_t n, CRteTempraAnalogInChannel& channel)
                    {
                        // At most one text per channel, and none when the channel's count is 0.
                        Add(findings, ChannelCount("AnalogIn Record with zero sample rate", n,
                                                   channel.GetCounts().zeroRateRecording));
                    });
}

void CheckScaledLimits(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogIn(
        device,
        [&](int32_t n, CRteTempraAnalogInChannel& channel)
        {
            // The two directions of adjustment are counted and reported separately, so one channel
            // can produce two texts.
            Add(findings,
                ChannelCount("AnalogIn made adjustments to ScaledMax when setting ScaledMin greater "
                             "than ScaledMax",
                             n, channel.GetCounts().raisedScaledMax));
            Add(findings,
                ChannelCount("AnalogIn made adjustments to ScaledMin when setting ScaledMin greater "
                             "than ScaledMax",
                             n, channel.GetCounts().loweredScaledMin));
        });
}

void CheckPumpInterval(CTempraInputDevice& device, Findings& findings)
{
    CTempraAnalogIn* analogIn = device.AnalogIn();
    // This count is kept for the AnalogIn as a whole, not per channel, so the check gives at most
    // one text.
    if (analogIn != nullptr && analogIn->GetZeroIntervalCount() != 0)
        findings.push_back(tessaly::Format("AnalogIn StreamPumpInterval set to zero %i times",
                                           analogIn->GetZeroIntervalCount()));
}

void CheckThresholds(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogIn(device,
                    [&](int32_t n, CRteTempraAnalogInChannel& channel)
                    {
                        // Onset and offset adjustments are reported as separate texts for the same
                        // channel.
                        Add(findings, ChannelCount("AnalogIn OnsetThreshold adjusted", n,
                                                   channel.GetCounts().onsetAdjusted));
                        Add(findings, ChannelCount("AnalogIn OffsetThreshold adjusted", n,
                                                   channel.GetCounts().offsetAdjusted));
                    });
}

void CheckLoopPositionZero(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogOut(device,
                     [&](int32_t n, CTempraAnalogOutChannel& channel)
                     {
                         Add(findings, ChannelCount("AnalogOut play with loop position of zero", n,
                                                    channel.GetLoopZeroPlayCount()));
                     });
}

void CheckSuccessiveOperations(CTempraInputDevice& device, Findings& findings)
{
    // Every recorded time goes into the single text; an empty list gives "".
    Add(findings, temprakit::SuccessiveOperationFinding(device.GetSuccessiveOperations()));
}

void CheckAudioInFileExists(CTempraInputDevice& device, Findings& findings)
{
    if (CTempraAudioIn* audioIn = device.AudioIn())
        for (const std::string& file : audioIn->GetPreExistingFiles())
            findings.push_back(tessaly::Format("AudioIn File already existed before recording '%s'", file));
}

void CheckAudioInShortInterval(CTempraInputDevice& device, Findings& findings)
{
    // Gives at most one text, carrying the count; nothing is reported without an AudioIn.
    if (CTempraAudioIn* audioIn = device.AudioIn(); audioIn && audioIn->GetShortIntervalCount() != 0)
        findings.push_back(
            tessaly::Format("AudioIn PostOffsetInterval was set below 50 %i times.  A value less "
                            "than 50 is not recommended less than typical human speech and "
                            "likely to cause inaccuracy",
                            audioIn->GetShortIntervalCount()));
}

void CheckAudioInVoiceKey(CTempraInputDevice& device, Findings& findings)
{
    // Gives at most one text when the voice key count is nonzero.
    if (CTempraAudioIn* audioIn = device.AudioIn(); audioIn && audioIn->GetVoiceKeyCount() != 0)
        findings.push_back(tessaly::Format("AudioIn detected VoiceKey pressed in stop after log %i times",
                                           audioIn->GetVoiceKeyCount()));
}

void CheckWaveformClipped(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogOut(device,
                     [&](int32_t n, CTempraAnalogOutChannel& channel)
                     {
                         // One text per analog-out channel whose clipped-waveform count is
                         // nonzero.
                         Add(findings, ChannelCount("AnalogOut generate or load waveform clipped", n,
                                                    channel.GetClippedWaveformCount()));
                     });
}

} // namespace

namespace temprakit
{

std::string LargeFlightFinding(double largestFlightUs)
{
    // The threshold is strictly above 200: 200.0 gives "", while 250.0 gives "Large Flight Time "
    // followed by CFixed(250.0, 4).
    return largestFlightUs > 200.0 ? "Large Flight Time " + CFixed(largestFlightUs, 4) : std::string();
}

std::string LargeOffsetFinding(double largestOffsetUs)
{
    // Compares the absolute value, so -600 is reported as well as 600, with its sign kept in the
    // text; 500 and -500 give "".
    return std::abs(largestOffsetUs) > 500.0 ? "Large LCO " + CFixed(largestOffsetUs, 4) : std::string();
}

std::string AutoSyncDisabledFinding(uint32_t count)
{
    // A count of 0 gives "", so nothing is reported.
    return count != 0 ? tessaly::Format("The clock auto sync was set to disabled %i times", count)
                      : std::string();
}

std::string SuccessiveOperationFinding(const std::vector<uint32_t>& timesMs)
{
    // An empty list gives "", so no finding is made.
    if (timesMs.empty())
        return {};
    std::string times;
    // Joins the times with bare commas: {120, 4500} makes the text end in "(120,4500)". The first
    // time has no comma before it because times is still empty then.
    for (uint32_t t : timesMs)
        times += (times.empty() ? "" : ",") + std::to_string(t);
    return "A call to Tempra.History or Tempra.AnalogIn(x).History has been accessed during a time when data "
           "changes made from DigitalOut or analog input streaming may be in transit.  Instances occurred at "
           "(" +
           times + ")";
}

int32_t GetAdvisorDefinitions(tessaly::xml::XmlNode* node)
{
    // Passes on the result of AppendAdvisorModuleDefinitions unchanged.
    return AppendAdvisorModuleDefinitions(node, kDefinitions);
}

namespace
{
// The module's checks: the definition each files its findings under, its
// category and what it reads of the closing device.
struct ListenerRow
{
    // Points at a namespace-scope GUID constant, so the pointer stays valid for the whole program.
    const GUID* definition;
    AdvisorModuleFindingCategoryEnum category;
    DeviceCheck check;
};
constexpr auto kPractice = AdvisorModuleFindingCategoryBestPractice;
constexpr auto kTiming = AdvisorModuleFindingCategoryTiming;
// The row order is the order of registration and of AdvisorListenerDefinitions. A new check needs
// a GUID constant, a definition in kDefinitions, a check function and a row here.
const ListenerRow kListenerRows[] = {
    {&kExcessiveDefinition, kPractice, &CheckExcessiveDefinition},
    {&kFirstFileOverwrite, kPractice, &CheckFirstFileOverwrite},
    {&kZeroSampleRate, kPractice, &CheckZeroSampleRate},
    {&kScaledLimits, kPractice, &CheckScaledLimits},
    {&kPumpIntervalZero, kPractice, &CheckPumpInterval},
    {&kThresholdAdjusted, kPractice, &CheckThresholds},
    {&kLoopPositionZero, kPractice, &CheckLoopPositionZero},
    {&kWaveformClipped, kPractice, &CheckWaveformClipped},
    {&kAudioInFileExists, kPractice, &CheckAudioInFileExists},
    {&kAudioInShortInterval, kPractice, &CheckAudioInShortInterval},
    {&kAudioInVoiceKey, kPractice, &CheckAudioInVoiceKey},
    {&kAutoSyncDisabled, kTiming, &CheckAutoSync},
    {&kLargeFlight, kTiming, &CheckFlightTime},
    {&kLargeOffset, kTiming, &CheckOffset},
    {&kSuccessiveOperation, kTiming, &CheckSuccessiveOperations},
};
} // namespace

std::vector<GUID> AdvisorListenerDefinitions()
{
    // Built from the same table RegisterAdvisorListeners walks, so the list matches the listeners
    // it registers, in the same order.
    std::vector<GUID> definitions;
    for (const ListenerRow& row : kListenerRows)
        definitions.push_back(*row.definition);
    return definitions;
}

int32_t RegisterAdvisorListeners(CExperimentAdvisor* advisor)
{
    // A null advisor returns -1 before anything is added.
    if (advisor == nullptr)
        return -1;
    try
    {
        // Runs before the loop, so the modules exist by the time the listeners naming them are
        // registered.
        AddPrivateAdvisorModules(advisor, kDefinitions);
        for (const ListenerRow& row : kListenerRows)
        {
            CAdvisorModuleListener* listener =
                new CTempraAdvisorModuleListener(*row.definition, row.category, row.check);
            RegisterAdvisorListenerMappings(advisor, listener);
            // Drops the reference taken at creation, so from here the listener's lifetime rests on
            // the references registration holds.
            CReferencedObject::DropReference(listener);
        }
    }
    catch (...)
    {
        // Any exception returns -2. Rows registered before the throw are not undone here.
        return -2;
    }
    // Above 0, so that the advisor keeps this module loaded while it holds
    // the listeners, whose code lives here.
    return 1;
}

} // namespace temprakit
