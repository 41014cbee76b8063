// BaseKit's advisor module definitions and the export that hands out the
// public ones.
#include "core/advisor/basekit_advisor_definitions.h"

#include "core/advisor/advisor_module_definition.h"

namespace
{

constexpr std::string_view kDefinitions = R"XML(<?xml version="1.0"?>
<ExperimentAdvisorModuleDefinitions>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{977A0731-ED4F-4772-BF32-4E8B2870EAED}</Guid>
    <Caption>Object in experiment does not run</Caption>
    <Description>An object was created from the Toolbox in Composa or with Quill but never runs on a Procedure or through InLine script.</Description>
    <RuntimeEvents>
      <RuntimeEvent><Guid>{8979AB53-D481-4d27-945F-C74FDF00DF39}</Guid></RuntimeEvent>
    </RuntimeEvents>
    <ComposaEvents/>
  </ExperimentAdvisorModuleDefinition>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{60BEA5C4-6FE8-4eb7-8915-AAACF8258404}</Guid>
    <Caption>Volatile Clock</Caption>
    <Description>
      The Tessaly Primary Clock is configured in a way that could cause timing inconsistencies. Contact Zvk Tech Support to configure the clock for more stabilized performance when this finding is detected.
    </Description>
    <RuntimeEvents>
      <RuntimeEvent><Guid>{8979AB53-D481-4d27-945F-C74FDF00DF39}</Guid></RuntimeEvent>
    </RuntimeEvents>
    <ComposaEvents/>
  </ExperimentAdvisorModuleDefinition>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{E87CD980-15BD-4393-8583-E0E7BCC5DF3A}</Guid>
    <Caption>Procedure ends with pending InputMask objects</Caption>
    <Description>There are input masks that continue to collect responses at the end of a Procedure. To ensure that responses are collected and properly logged, set the TimeLimit property to (until feedback) or (end of proc) and the Procedure.ProcessPendingInputMasks property to All or Last.</Description>
    <RuntimeEvents>
      <RuntimeEvent><Guid>{CA79CE0A-0986-4b71-A026-CE164E517D78}</Guid></RuntimeEvent>
    </RuntimeEvents>
    <ComposaEvents/>
  </ExperimentAdvisorModuleDefinition>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{167A496B-46CA-4fa5-B6AA-2E240F896A47}</Guid>
    <Caption>Task Action Protracted</Caption>
    <Description>Task Action took an excessive amount of time that can lead to timing errors</Description>
    <RuntimeEvents>
      <RuntimeEvent><Guid>{8979AB53-D481-4d27-945F-C74FDF00DF39}</Guid></RuntimeEvent>
    </RuntimeEvents>
    <ComposaEvents/>
  </ExperimentAdvisorModuleDefinition>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{7422B841-2129-43E1-8446-1B95B705BF27}</Guid>
    <Caption>Task Action Skipped</Caption>
    <Description>Task Action skipped because Management Mode was active when the task was scheduled</Description>
    <RuntimeEvents>
      <RuntimeEvent><Guid>{8979AB53-D481-4d27-945F-C74FDF00DF39}</Guid></RuntimeEvent>
    </RuntimeEvents>
    <ComposaEvents/>
  </ExperimentAdvisorModuleDefinition>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{58F13194-0B22-439d-ABFF-56C4C201AFE1}</Guid>
    <Caption>PreRelease with caution</Caption>
    <Description>An object uses PreRelease prior to an InLine or FeedbackDisplay, or is the last object on a Procedure.  Doing so without setting Procedure.ProcessPendingInputMasks to All or Last or adding special InLine script can cause design and timing issues.</Description>
    <RuntimeEvents/>
    <ComposaEvents>
      <ComposaEvent><Guid>{64824987-9E27-45d3-A7E7-A553067D3214}</Guid></ComposaEvent>
    </ComposaEvents>
  </ExperimentAdvisorModuleDefinition>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{89A4C316-E6CD-4624-88F9-D608480680CE}</Guid>
    <Caption>Unexpected use of Cumulative TimingMode</Caption>
    <Description>A design is using Cumulative TimingMode in a way that could cause timing and design issues.  It is typically not recommended to switch between TimingModes in a Procedure.</Description>
    <RuntimeEvents/>
    <ComposaEvents>
      <ComposaEvent><Guid>{64824987-9E27-45d3-A7E7-A553067D3214}</Guid></ComposaEvent>
    </ComposaEvents>
  </ExperimentAdvisorModuleDefinition>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{72A59214-3F45-4b98-84BC-4E63903B8374}</Guid>
    <Caption>Movie and audio stimuli not mapped</Caption>
    <Description>A movie or audio file is not using mappings available through Mapwright. Failure to map movie or audio files to specific codecs can negatively affect timing and performance of movies and sounds while running the experiment.</Description>
    <RuntimeEvents>
      <RuntimeEvent><Guid>{F72894DB-E5E4-44a3-8330-4FA95A7EE850}</Guid></RuntimeEvent>
    </RuntimeEvents>
    <ComposaEvents/>
  </ExperimentAdvisorModuleDefinition>
  <RuntimePrivate>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{0CC004EC-9AD9-4350-B7C5-5EA0D778483D}</Guid>
      <Caption>Operating System not verified</Caption>
      <Description>Detects if the operating system used to run the experiment has not been verified by Zvk.  When a new edition of an Operating System, patch, or service pack is released after Tessaly, there is a possibility the timing and compatibility characteristics have changed. Visit the Zvk web site for notes on the operating system in use.</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{8979AB53-D481-4d27-945F-C74FDF00DF39}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents/>
    </ExperimentAdvisorModuleDefinition>
  </RuntimePrivate>
  <FutureConsideration>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{5EE95E90-E332-4090-B1FE-0D773C6BF646}</Guid>
      <Caption>Use of backslash</Caption>
      <Description>A file path in the experiment uses a backslash, which may not be portable between systems.</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{CA79CE0A-0986-4b71-A026-CE164E517D78}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents>
        <ComposaEvent><Guid>{64824987-9E27-45d3-A7E7-A553067D3214}</Guid></ComposaEvent>
      </ComposaEvents>
    </ExperimentAdvisorModuleDefinition>
    <ExperimentAdvisorModuleDefinition>
      <Guid>{BF533F97-D13B-499c-A29B-22DC37715621}</Guid>
      <Caption>Use of absolute paths</Caption>
      <Description>A file path in the experiment is absolute, so the experiment may not find its files when it is moved to another folder or machine.</Description>
      <RuntimeEvents>
        <RuntimeEvent><Guid>{CA79CE0A-0986-4b71-A026-CE164E517D78}</Guid></RuntimeEvent>
      </RuntimeEvents>
      <ComposaEvents>
        <ComposaEvent><Guid>{64824987-9E27-45d3-A7E7-A553067D3214}</Guid></ComposaEvent>
      </ComposaEvents>
    </ExperimentAdvisorModuleDefinition>
  </FutureConsideration>
</ExperimentAdvisorModuleDefinitions>
)XML";

} // namespace

std::string_view BaseKitAdvisorDefinitionsXml()
{
    return kDefinitions;
}

int32_t GetExperimentAdvisorModuleDefinitions(tessaly::xml::XmlNode* node)
{
    try
    {
        return AppendAdvisorModuleDefinitions(node, kDefinitions);
    }
    catch (...)
    {
        return advisordefs::kNoScratchDocument;
    }
}
