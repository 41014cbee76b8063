#include "tempra/objects/tempra_advisor.h"

#include <cmath>
#include <string_view>
#include <vector>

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

constexpr GUID kBeforeDeviceClose = {
    0x61ECBB49, 0x8F4B, 0x4F4D, {0xA5, 0xB1, 0xA2, 0x95, 0x8D, 0xFD, 0xA8, 0x43}};
constexpr GUID kLargeOffset = {0x93EA49FD, 0x02F6, 0x44C3, {0x9D, 0xD6, 0x90, 0xB2, 0x3A, 0x8B, 0x51, 0x59}};
constexpr GUID kLargeFlight = {0xF3DF547D, 0x3C61, 0x48B7, {0x9C, 0xED, 0xD8, 0x62, 0x90, 0x97, 0xA5, 0xE7}};
constexpr GUID kAutoSyncDisabled = {
    0x56473C9A, 0xD762, 0x4971, {0x8C, 0x68, 0x3F, 0x40, 0xCF, 0x95, 0x91, 0x3F}};
constexpr GUID kSuccessiveOperation = {
    0x1CC68AD9, 0x9438, 0x409B, {0xA1, 0x05, 0x5B, 0x21, 0x8B, 0xB3, 0xF0, 0x75}};
constexpr GUID kZeroSampleRate = {
    0xB58CD1E7, 0x0C3D, 0x48E4, {0x9F, 0x7F, 0x7E, 0x4A, 0xF6, 0xED, 0x52, 0x9D}};
constexpr GUID kWaveformClipped = {
    0xFE528C64, 0x376A, 0x4331, {0xBF, 0x01, 0x77, 0xE9, 0xE8, 0x67, 0xCB, 0x59}};
constexpr GUID kLoopPositionZero = {
    0xD08A5A1A, 0x8F24, 0x4F0D, {0xAF, 0x48, 0xE6, 0xF9, 0x33, 0xE6, 0x69, 0xCF}};
constexpr GUID kThresholdAdjusted = {
    0xC1921951, 0xEE48, 0x422B, {0xA6, 0x9A, 0x3A, 0x4E, 0x3A, 0x71, 0x21, 0xAE}};
constexpr GUID kPumpIntervalZero = {
    0x4740D917, 0x941D, 0x4AFB, {0x9E, 0xF2, 0x7B, 0xC1, 0xE4, 0x93, 0xC8, 0x92}};
constexpr GUID kScaledLimits = {0xFC70F24A, 0x3FDD, 0x4856, {0x98, 0xDF, 0xC1, 0x87, 0x4C, 0x8A, 0x34, 0x54}};
constexpr GUID kFirstFileOverwrite = {
    0x7B1BF17D, 0x8E5E, 0x4F45, {0x92, 0xC7, 0x52, 0x49, 0xF7, 0x11, 0x8D, 0x09}};
constexpr GUID kAudioInFileExists = {
    0x697EBA0D, 0x7964, 0x4DF0, {0xB5, 0xD7, 0x4B, 0x4B, 0xD3, 0xAD, 0x2B, 0xE1}};
constexpr GUID kAudioInShortInterval = {
    0x6299EFBA, 0x0C5C, 0x406F, {0xA6, 0x23, 0xF3, 0x49, 0x55, 0xF7, 0xF6, 0x72}};
constexpr GUID kAudioInVoiceKey = {
    0x8556A1B2, 0x3719, 0x453A, {0x97, 0x43, 0x71, 0x98, 0xCA, 0x06, 0x0C, 0xBB}};
constexpr GUID kExcessiveDefinition = {
    0xB98F4776, 0x9372, 0x4EE4, {0x8B, 0x41, 0x7D, 0x71, 0x18, 0x70, 0x4F, 0x29}};

using Findings = std::vector<std::string>;
using DeviceCheck = void (*)(CTempraInputDevice& device, Findings& findings);

// One check of a closing Tempra device, reported under its own module: every
// check has the same shape and differs only in what it reads of the device.
class CTempraAdvisorModuleListener final : public CCoreAdvisorModuleListener
{
public:
    CTempraAdvisorModuleListener(const GUID& definition, AdvisorModuleFindingCategoryEnum category,
                                 DeviceCheck check)
        : m_definition(definition), m_category(category), m_check(check)
    {
        m_mappings[0] = {&m_definition, &kBeforeDeviceClose};
        m_mappings[1] = {nullptr, nullptr};
    }
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override
    {
        return m_mappings;
    }

protected:
    void Check(CRteEvent* event, CAdvisorModule* module) override
    {
        CRtePtr<CTempraInputDevice> device;
        {
            CRteObject* parent = event->GetParent();
            device = parent;
            if (parent != nullptr)
                parent->Release();
        }
        if (!device)
            return;
        Findings texts;
        m_check(*device, texts);
        for (const std::string& text : texts)
            Report(module, m_category, text);
    }
    const GUID& GetDefinitionGuid() const override { return m_definition; }

private:
    GUID m_definition;
    AdvisorModuleFindingCategoryEnum m_category;
    DeviceCheck m_check;
    ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY m_mappings[2];
};

void Add(Findings& findings, std::string text)
{
    if (!text.empty())
        findings.push_back(std::move(text));
}

const CTempraSyncStatistics* Statistics(CTempraInputDevice& device)
{
    CTempraClientDriverBase* driver = device.GetClientDriver();
    return driver != nullptr ? driver->GetSyncStatistics() : nullptr;
}

void CheckAutoSync(CTempraInputDevice& device, Findings& findings)
{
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
    if (CTempraAnalogIn* analogIn = device.AnalogIn())
        for (int32_t n = 1; n <= kTempraAnalogInChannels; ++n)
            if (CRteTempraAnalogInChannel* channel = analogIn->Channel(n))
                each(n, *channel);
}

template <class F> void ForEachAnalogOut(CTempraInputDevice& device, F each)
{
    if (CTempraAnalogOut* analogOut = device.AnalogOut())
        for (int32_t n = 1; n <= kTempraAnalogOutChannels; ++n)
            if (CTempraAnalogOutChannel* channel = analogOut->Channel(n))
                each(n, *channel);
}

// "<what> at channel %i, number of instances %i" when the count is not 0.
std::string ChannelCount(const char* what, int32_t channel, uint32_t count)
{
    return count != 0 ? tessaly::Format("%s at channel %i, number of instances %i", what, channel, count)
                      : std::string();
}

void CheckExcessiveDefinition(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogIn(device,
                    [&](int32_t n, CRteTempraAnalogInChannel& channel)
                    {
                        const auto& c = channel.GetCounts();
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
    if (analogIn != nullptr && analogIn->GetZeroIntervalCount() != 0)
        findings.push_back(tessaly::Format("AnalogIn StreamPumpInterval set to zero %i times",
                                           analogIn->GetZeroIntervalCount()));
}

void CheckThresholds(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogIn(device,
                    [&](int32_t n, CRteTempraAnalogInChannel& channel)
                    {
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
    if (CTempraAudioIn* audioIn = device.AudioIn(); audioIn && audioIn->GetShortIntervalCount() != 0)
        findings.push_back(
            tessaly::Format("AudioIn PostOffsetInterval was set below 50 %i times.  A value less "
                            "than 50 is not recommended less than typical human speech and "
                            "likely to cause inaccuracy",
                            audioIn->GetShortIntervalCount()));
}

void CheckAudioInVoiceKey(CTempraInputDevice& device, Findings& findings)
{
    if (CTempraAudioIn* audioIn = device.AudioIn(); audioIn && audioIn->GetVoiceKeyCount() != 0)
        findings.push_back(tessaly::Format("AudioIn detected VoiceKey pressed in stop after log %i times",
                                           audioIn->GetVoiceKeyCount()));
}

void CheckWaveformClipped(CTempraInputDevice& device, Findings& findings)
{
    ForEachAnalogOut(device,
                     [&](int32_t n, CTempraAnalogOutChannel& channel)
                     {
                         Add(findings, ChannelCount("AnalogOut generate or load waveform clipped", n,
                                                    channel.GetClippedWaveformCount()));
                     });
}

} // namespace

namespace temprakit
{

std::string LargeFlightFinding(double largestFlightUs)
{
    return largestFlightUs > 200.0 ? "Large Flight Time " + CFixed(largestFlightUs, 4) : std::string();
}

std::string LargeOffsetFinding(double largestOffsetUs)
{
    return std::abs(largestOffsetUs) > 500.0 ? "Large LCO " + CFixed(largestOffsetUs, 4) : std::string();
}

std::string AutoSyncDisabledFinding(uint32_t count)
{
    return count != 0 ? tessaly::Format("The clock auto sync was set to disabled %i times", count)
                      : std::string();
}

std::string SuccessiveOperationFinding(const std::vector<uint32_t>& timesMs)
{
    if (timesMs.empty())
        return {};
    std::string times;
    for (uint32_t t : timesMs)
        times += (times.empty() ? "" : ",") + std::to_string(t);
    return "A call to Tempra.History or Tempra.AnalogIn(x).History has been accessed during a time when data "
           "changes made from DigitalOut or analog input streaming may be in transit.  Instances occurred at "
           "(" +
           times + ")";
}

int32_t GetAdvisorDefinitions(tessaly::xml::XmlNode* node)
{
    return AppendAdvisorModuleDefinitions(node, kDefinitions);
}

int32_t RegisterAdvisorListeners(CExperimentAdvisor* advisor)
{
    if (advisor == nullptr)
        return -1;
    try
    {
        AddPrivateAdvisorModules(advisor, kDefinitions);
        constexpr auto kPractice = AdvisorModuleFindingCategoryBestPractice;
        constexpr auto kTiming = AdvisorModuleFindingCategoryTiming;
        CAdvisorModuleListener* listeners[] = {
            new CTempraAdvisorModuleListener(kExcessiveDefinition, kPractice, &CheckExcessiveDefinition),
            new CTempraAdvisorModuleListener(kFirstFileOverwrite, kPractice, &CheckFirstFileOverwrite),
            new CTempraAdvisorModuleListener(kZeroSampleRate, kPractice, &CheckZeroSampleRate),
            new CTempraAdvisorModuleListener(kScaledLimits, kPractice, &CheckScaledLimits),
            new CTempraAdvisorModuleListener(kPumpIntervalZero, kPractice, &CheckPumpInterval),
            new CTempraAdvisorModuleListener(kThresholdAdjusted, kPractice, &CheckThresholds),
            new CTempraAdvisorModuleListener(kLoopPositionZero, kPractice, &CheckLoopPositionZero),
            new CTempraAdvisorModuleListener(kWaveformClipped, kPractice, &CheckWaveformClipped),
            new CTempraAdvisorModuleListener(kAudioInFileExists, kPractice, &CheckAudioInFileExists),
            new CTempraAdvisorModuleListener(kAudioInShortInterval, kPractice, &CheckAudioInShortInterval),
            new CTempraAdvisorModuleListener(kAudioInVoiceKey, kPractice, &CheckAudioInVoiceKey),
            new CTempraAdvisorModuleListener(kAutoSyncDisabled, kTiming, &CheckAutoSync),
            new CTempraAdvisorModuleListener(kLargeFlight, kTiming, &CheckFlightTime),
            new CTempraAdvisorModuleListener(kLargeOffset, kTiming, &CheckOffset),
            new CTempraAdvisorModuleListener(kSuccessiveOperation, kTiming, &CheckSuccessiveOperations)};
        for (CAdvisorModuleListener* listener : listeners)
        {
            RegisterAdvisorListenerMappings(advisor, listener);
            CReferencedObject::DropReference(listener);
        }
    }
    catch (...)
    {
        return -2;
    }
    // Above 0, so that the advisor keeps this module loaded while it holds
    // the listeners, whose code lives here.
    return 1;
}

} // namespace temprakit
