// The slides of the controls' runs: a slider with every element of its
// definition, and a questionnaire of a choice and a slider, as data
// sections of a sectioned script.
#pragma once

#include <string>
#include <utility>

#include "tests/e2e/e2e_support.h"

namespace controlsrun
{
// A 0 to 100 slider with every element of its definition; the accuracy
// range's top and the minor unit come from the context.
inline std::string SliderObject(const std::string& name, const std::string& y)
{
    const std::pair<const char*, const char*> elements[] = {{"AxisColor", "black"},
                                                            {"AxisPadding", "10%"},
                                                            {"AxisThickness", "3"},
                                                            {"DisplayOrder", "Default"},
                                                            {"IndicatorColor", "red"},
                                                            {"IndicatorType", "rectangle"},
                                                            {"Layout", "horizontal"},
                                                            {"MajorTickColor", "blue"},
                                                            {"MajorTickPadding", "5%"},
                                                            {"MajorTickSize", "30%"},
                                                            {"MajorTickThickness", "2"},
                                                            {"MajorTickUnits", "25"},
                                                            {"MajorTickVisible", "Yes"},
                                                            {"MinorTickColor", "gray"},
                                                            {"MinorTickPadding", "5%"},
                                                            {"MinorTickSize", "10%"},
                                                            {"MinorTickThickness", "1"},
                                                            {"MinorTickUnits", "[Minor]:5"},
                                                            {"MinorTickVisible", "Yes"},
                                                            {"NumberOfDecimals", "0"},
                                                            {"TickLabelPadding", "3%"},
                                                            {"TickLabelSize", "15%"},
                                                            {"TickPosition", "Crossed"},
                                                            {"ValueColor", "gray"},
                                                            {"ValueCustomSnapToUnits", "1"},
                                                            {"ValueMax", "100"},
                                                            {"ValueMin", "0"},
                                                            {"ValuePadding", "1%"},
                                                            {"ValuePosition", "AboveRight"},
                                                            {"ValueSnapTo", "Custom"},
                                                            {"ValueVisible", "Yes"},
                                                            {"ValueDefault", "20"},
                                                            {"AccuracyRangeMin", "40"},
                                                            {"AccuracyRangeMax", "[High]"}};
    std::string xml = "<SlideObject><TypeName>SlideSlider</TypeName><Name>" + name + "</Name><X>50%</X><Y>" +
                      y + "</Y><Width>400</Width><Height>100</Height>";
    for (const auto& [element, text] : elements)
        xml += std::string("<") + element + ">" + text + "</" + element + ">";
    return xml + "</SlideObject>";
}

// The five-point choice Q1 whose fourth point is scored as correct.
inline std::string QuestionnaireChoiceObject()
{
    std::string items;
    for (int n = 1; n <= 5; ++n)
        items += "<Item><Value>" + std::to_string(n) + "</Value><Label>" + std::to_string(n) +
                 "</Label><IncludeACC>" + (n == 4 ? "yes" : "no") + "</IncludeACC></Item>";
    return "<SlideObject><TypeName>SlideChoice</TypeName><Name>Q1</Name><X>50%</X><Y>30%</Y>"
           "<Width>600</Width><Height>60</Height><Rows>1</Rows><Columns>5</Columns>"
           "<DisplayOrder>LeftRightTopBottom</DisplayOrder><Layout>Left</Layout><RESPSource>Value</"
           "RESPSource>"
           "<AccuracyMode>Any</AccuracyMode><Items>" +
           items + "</Items></SlideObject>";
}

// A questionnaire slide: a five-point choice above a 0 to 100 slider, the
// choice's fourth point and the slider's 40 to 60 scored as correct.
inline std::string QuestionnaireSection()
{
    std::string slider = SliderObject("S1", "70%");
    e2e::ReplaceEvery(slider, "[Minor]:5", "5");
    e2e::ReplaceEvery(slider, "[High]", "60");
    return "  <DataSection Guid=\"{5A0C1B11-0004-4C1E-9A52-5D1E7F0000AB}\">\r\n"
           "    <ComposaItem><Name>Survey</Name><ObjectData><Duration>-1</Duration><OnsetSync>1</OnsetSync>"
           "<SlideStates><SlideState><Name>Default</Name><BackColor>white</BackColor><SlideObjects>" +
           QuestionnaireChoiceObject() + slider +
           "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n"
           "  </DataSection>\r\n";
}

// A mouse and a button device on it, with the response types and further
// settings of the device's record.
inline std::string MouseButtonDeviceLines(const std::string& types, const std::string& settings)
{
    return "    Dim m As New MouseDevice\r\n"
           "    m.Name = \"Mouse\"\r\n"
           "    Dim minfo As MouseDeviceInfo\r\n"
           "    m.Open minfo\r\n"
           "    Dim b As New ButtonDevice\r\n"
           "    b.Name = \"Buttons\"\r\n"
           "    Dim binfo As ButtonDeviceInfo\r\n"
           "    binfo.ResponseTypes = " +
           types + "\r\n" + settings +
           "    b.Open binfo\r\n"
           "    b.AttachDevice m\r\n";
}

// The questionnaire slide loaded as sl, its choice as q and its slider
// as s.
inline std::string QuestionnaireSlideLines()
{
    return "    Dim sl As New Slide\r\n"
           "    sl.Name = \"Survey\"\r\n"
           "    sl.Guid = \"{5A0C1B11-0004-4C1E-9A52-5D1E7F0000AB}\"\r\n"
           "    sl.LoadProperties\r\n"
           "    Dim q As SlideChoice\r\n"
           "    Set q = CSlideChoice(sl.States.Item(\"Default\").Objects.Item(\"Q1\"))\r\n"
           "    Dim s As SlideSlider\r\n"
           "    Set s = CSlideSlider(sl.States.Item(\"Default\").Objects.Item(\"S1\"))\r\n";
}
} // namespace controlsrun
