"""A design script wrapped in the sections tessaly-run reads: the clock
(TickKit's), one data section naming the experiment, and the design script
between its markers. The design script ends with its own END marker line."""

_HEAD = """********** !CLOCK INFO BEGIN! **********
<ClockInfo>
  <Description>Tessaly Primary Realtime Clock</Description>
  <ClockIndex>0</ClockIndex>
  <ClockGuid>{10343DBD-55BE-45c7-AA62-A5239F6918AB}</ClockGuid>
</ClockInfo>
********** !CLOCK INFO END! **********
********** !EXPERIMENT DATA SECTIONS BEGIN! **********
<DataSections>
  <DataSection>
    <ExperimentObject>
      <Name>@NAME@</Name>
    </ExperimentObject>
  </DataSection>
</DataSections>
********** !EXPERIMENT DATA SECTIONS END! **********
********** !EXPERIMENT DESIGN SCRIPT BEGIN! **********
"""


def sections(experiment):
    """Everything before the design script, for an experiment of that name."""
    return _HEAD.replace("@NAME@", experiment)
