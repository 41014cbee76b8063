// The identifiers of the input framework's and the devices' events, and of
// the run-time events the advisor listens to. Every row's identifier is
// copied from the published tables of these events, never from the code: a
// listener, a script's EventGuid or a tool keyed by the published
// identifier must meet the event the object really fires.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

#include "common/guid.h"
#include "core/advisor/advisor_module_definition.h"
#include "core/runtime/tests/mask_fixture.h"
#include "tests/support/event_identifier_rows.h"

using testsupport::EventIdentifierRow;
using testsupport::EventsOf;
using testsupport::ExpectPublishedIdentifiers;
using testsupport::PublishedGuid;

namespace
{

class EventIdentifiersTest : public MaskFixture
{
};

} // namespace

TEST_F(EventIdentifiersTest, AnInputDeviceAndItsMaskFireThePublishedIdentifiers)
{
    // Names of their own: an event whose full name is listed already is not
    // listed again.
    TestKeyboard* device = MakeKeyboard("IdentifiedKeyboard");
    TestOwner* owner = MakeOwner("IdentifiedStim");
    // A mask names its events once it belongs to an object.
    TestMask* mask = AddMask(device, owner, "abc", "a", 1000, 1);
    ASSERT_NE(mask, nullptr);
    ExpectPublishedIdentifiers(device, {
                                           {"Press", "{7D69D86B-C3EF-4698-8EC4-A145B87F2BD0}"},
                                           {"Release", "{7D69D86B-C3EF-4698-8EC4-A145B87F2BD0}"},
                                           {"AfterDeviceOpen", "{1D2DBFA3-251E-4634-AA92-BD4B34959E3A}"},
                                           {"BeforeDeviceClose", "{61ECBB49-8F4B-4F4D-A5B1-A2958DFDA843}"},
                                       });
    ExpectPublishedIdentifiers(mask, {
                                         {"Press", "{F79B3D85-0383-4285-AD88-28E66E8BDE05}"},
                                         {"Release", "{2E0A2481-CBE3-44F8-98A9-2C77EE61B8C7}"},
                                         {"RESPChanged", "{12D372A5-83EF-425B-9EDC-B8085C8735EC}"},
                                         {"TimeLimitReached", "{E3F0F597-B47C-457E-ADE8-9C0F69FFA8A0}"},
                                         {"TerminationResponse", "{A8A1E24A-50B7-4F90-9AA9-8681A923D797}"},
                                         {"MaxCountReached", "{A76CE401-1916-4CE1-8CC0-9D039D05D2BB}"},
                                         {"Correct", "{12033DCD-3917-4353-9C3F-E4A2F0B6A353}"},
                                         {"Incorrect", "{E5CED890-9B22-4B9E-A9E1-93A74D1BDB4F}"},
                                         {"Omission", "{CCB9D05E-3DA0-444E-BBBE-68DAA1A0CAA7}"},
                                         {"Terminate", "{7C90EEC1-9267-44C2-85F2-C4DC3352818F}"},
                                         {"Disarm", "{76733018-2D9F-42BD-A5FB-212180FF7848}"},
                                     });
    mask->Release();
    owner->Release();
    device->Close();
    device->Release();
}

TEST_F(EventIdentifiersTest, TheAdvisorListensForTheEventsThatObjectsFire)
{
    // The advisor's own names for the run-time events it subscribes to, as
    // its definitions publish them.
    const EventIdentifierRow advisorRows[] = {
        {"ExperimentFinish", "{8979AB53-D481-4d27-945F-C74FDF00DF39}"},
        {"FinishTime", "{CA79CE0A-0986-4b71-A026-CE164E517D78}"},
        {"StartTime", "{F72894DB-E5E4-44a3-8330-4FA95A7EE850}"},
        {"BeforeDeviceClose", "{61ECBB49-8F4B-4f4d-A5B1-A2958DFDA843}"},
    };
    const GUID advisorConstants[] = {kExperimentFinishEventGuid, kFinishTimeEventGuid, kStartTimeEventGuid,
                                     kBeforeDeviceCloseEventGuid};
    for (size_t i = 0; i < std::size(advisorRows); ++i)
        EXPECT_EQ(CanonicalGuidText(advisorConstants[i]),
                  CanonicalGuidText(PublishedGuid(advisorRows[i].guid)))
            << advisorRows[i].name;

    // And a device and a runnable object fire them under those identifiers.
    TestKeyboard* device = MakeKeyboard("AdvisedKeyboard");
    TestOwner* owner = MakeOwner("AdvisedStim");
    const std::map<std::string, GUID> deviceEvents = EventsOf(device);
    const std::map<std::string, GUID> ownerEvents = EventsOf(owner);
    ASSERT_TRUE(deviceEvents.count("BeforeDeviceClose"));
    EXPECT_EQ(deviceEvents.at("BeforeDeviceClose"), kBeforeDeviceCloseEventGuid);
    ASSERT_TRUE(ownerEvents.count("StartTime") && ownerEvents.count("FinishTime"));
    EXPECT_EQ(ownerEvents.at("StartTime"), kStartTimeEventGuid);
    EXPECT_EQ(ownerEvents.at("FinishTime"), kFinishTimeEventGuid);
    owner->Release();
    device->Close();
    device->Release();
}
