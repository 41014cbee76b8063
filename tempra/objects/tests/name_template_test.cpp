// The recorders' file-name templates: tokens, bracketed context values, the
// running counter and the @Auto text, without a box.
#include "tempra/objects/tempra_name_template.h"

#include <gtest/gtest.h>

#include <map>

#include "common/rte_exception.h"
#include "tempra/driver/tempra_analog_in.h"

namespace
{

struct NameTemplateWorld
{
    std::map<std::string, std::string> values{{"Experiment", "Exp"},       {"SessionDate", "12-14-2026"},
                                              {"SessionTime", "20:00:00"}, {"Running", "Trials"},
                                              {"Trials.Sample", "7"},      {"Inner", "Exp"},
                                              {"ExpName", "deep"}};
    int32_t counter = 0;
    bool hasBox = true;
    temprakit::NameTemplateSource Source()
    {
        temprakit::NameTemplateSource s;
        s.autoDefinition = "@Experiment_@Channel";
        s.deviceName = "Tempra";
        s.channel = "3";
        s.contextValue = [this](const std::string& name)
        {
            auto it = values.find(name);
            return it == values.end() ? std::string() : it->second;
        };
        s.serial = [this](std::string& out)
        {
            out = "TS01";
            return hasBox;
        };
        s.friendly = [this](std::string& out)
        {
            out = "Box";
            return hasBox;
        };
        s.levelName = [](std::string& out)
        {
            out = "Trial";
            return true;
        };
        s.counter = &counter;
        return s;
    }
};

} // namespace

TEST(TempraNameTemplate, TokensBracketsAndTheCounterResolveInOrder)
{
    NameTemplateWorld world;
    const temprakit::NameTemplateSource source = world.Source();
    struct NameTemplateCase
    {
        const char* text;
        int32_t incrementType;
        const char* expected;
        int32_t counterAfter;
    };
    const NameTemplateCase cases[] = {
        {"[Experiment]-@Channel-@Increment", 0, "Exp-3-1", 1},
        {"[Experiment]-@Channel-@Increment", 0, "Exp-3-2", 2},
        {"[Experiment]-@Channel-@Increment", 1, "Exp-3-2", 2},
        {"[Experiment]-@Channel-@Increment", 2, "Exp-3-3", 2},
        {"@Auto.txt", 0, "Exp_3.txt", 2},
        {"@serial @FRIENDLY @Device @LogLevel @RunningSample", 0, "TS01 Box Tempra Trial 7", 2},
        {"@SessionDate.@SessionTime", 0, "12-14-2026.20:00:00", 2},
        // A token is taken as soon as it is typed, inside a longer word too.
        {"@Currently", 0, "2ly", 2},
        // Nested brackets read the inner value into the outer name; an
        // unclosed bracket keeps its text; a lone ']' stays.
        {"[[Inner]Name]", 0, "deep", 2},
        {"a[Experiment", 0, "aExperiment", 2},
        {"a]b", 0, "a]b", 2},
        // A token brought in by a context value is not replaced.
        {"[Running]@Channel", 0, "Trials3", 2},
        {"", 0, "", 2},
    };
    for (const NameTemplateCase& c : cases)
    {
        EXPECT_EQ(temprakit::ResolveNameTemplate(c.text, c.incrementType, true, true, source), c.expected)
            << c.text;
        EXPECT_EQ(world.counter, c.counterAfter) << c.text;
    }
    // A recorder without channels (the audio input) keeps "@Channel" as
    // text and still replaces the tokens it has.
    temprakit::NameTemplateSource audio = world.Source();
    audio.channel.reset();
    EXPECT_EQ(temprakit::ResolveNameTemplate("@Device-@Channel-@Current", 0, true, true, audio),
              "Tempra-@Channel-2");
    // Without expansion and brackets the text is only scanned.
    EXPECT_EQ(temprakit::ResolveNameTemplate("[x]@Channel", 0, false, false, source), "[x]@Channel");
}

TEST(TempraNameTemplate, AnAutoTextThatBringsAutoBackIsRefused)
{
    NameTemplateWorld world;
    temprakit::NameTemplateSource source = world.Source();
    source.autoDefinition = "x@AUTO";
    try
    {
        temprakit::ResolveNameTemplate("@Auto", 0, true, true, source);
        FAIL() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 19034u);
    }
    // Without box information the serial and the name stay empty.
    world.hasBox = false;
    source = world.Source();
    EXPECT_EQ(temprakit::ResolveNameTemplate("s@Serial-@Friendly", 0, true, true, source), "s-");
}

TEST(TempraNameTemplate, ASampleRingIsReadFromItsOldestAndResized)
{
    CTempraSampleRing ring(3);
    for (uint8_t n = 1; n <= 4; ++n)
    {
        const uint8_t record[8] = {n, 0, 0, 0, 0, 0, 0, 0};
        TempraSampleRef sample = std::make_shared<CTempraAnalogInSample>(record, n);
        ring.Push(&sample, 1);
    }
    ASSERT_EQ(ring.Count(), 3u);
    EXPECT_EQ(ring.At(0)->Index(), 2u);
    EXPECT_EQ(ring.At(2)->Index(), 4u);
    EXPECT_EQ(ring.At(3), nullptr);
    TempraSampleRef kept = ring.At(1);
    ring.Reset(10);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.Capacity(), 10u);
    EXPECT_EQ(kept.use_count(), 1);
}
