// A button mask's events carry the published identifiers: each row is
// copied from the published table of the button mask's events.
#include <gtest/gtest.h>

#include "core/runtime/mask_manager.h"
#include "core/runtime/runnable_input.h"
#include "display/controls/button_input_device.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"
#include "display/controls/tests/support/button_fixture.h"
#include "tests/support/event_identifier_rows.h"

namespace
{
// Adds nothing of its own; the offscreen display and its setup come from ButtonDisplayTest.
class ButtonEventIdentifiersTest : public controlstest::ButtonDisplayTest
{
};
} // namespace

TEST_F(ButtonEventIdentifiersTest, EveryEventOfAButtonMaskHasItsPublishedIdentifier)
{
    CRtePtr<CButtonInputFilterDevice> device;
    device.Attach(new CButtonInputFilterDevice());
    // The device is given the Click and Check response types before any mask is created from it.
    device->SetResponseTypes(buttons::kClick | buttons::kCheck);
    CRtePtr<CButtonInputMask> mask;
    mask.Attach(new CButtonInputMask());
    // The mask is built on the device with "{ANY}" as its allowable text and defaults elsewhere;
    // ASSERT stops the test here, so no later step runs against a mask that failed to create.
    ASSERT_TRUE(mask->Create(device.Get(), "{ANY}", "", -1, 0, 0, false, "", "", "", nullptr, nullptr));
    // A mask names its events once it belongs to an object.
    CRtePtr<CRteRunnableInputObject> owner;
    owner.Attach(new CRteRunnableInputObject());
    owner->SetName("IdentifiedSlide");
    CRtePtr<CInputMaskManager> manager;
    // The manager is reached through the owner; adding the mask through it is what makes the
    // owner, named IdentifiedSlide, hold the mask.
    manager.Attach(owner->GetInputMaskManager());
    manager->Add(mask.Get(), "");
    // Each row pairs an event name with the identifier the mask must report for it; Press and
    // Release share one identifier in the table, so a match by identifier alone cannot tell those
    // two apart.
    testsupport::ExpectPublishedIdentifiers(mask.Get(),
                                            {
                                                {"Press", "{7D69D86B-C3EF-4698-8EC4-A145B87F2BD0}"},
                                                {"Release", "{7D69D86B-C3EF-4698-8EC4-A145B87F2BD0}"},
                                                {"Click", "{B963DF6E-03EE-49D6-AB0B-9EE429177D22}"},
                                                {"DblClick", "{C0F4E5DD-F102-45EF-9FA2-43CEC165E53F}"},
                                                {"Longpress", "{01783C60-F65C-444F-A536-38469DD60774}"},
                                                {"HoverOnset", "{6C133D13-7F5A-405D-B8E3-0E3B18F5EECD}"},
                                                {"HoverOffset", "{557E76A9-D591-4DF3-A3E9-EE414B937A2A}"},
                                                {"DownOnset", "{2E237396-889D-4E79-8219-28AFA26FE67E}"},
                                                {"DownOffset", "{94CE58D3-ACE7-4031-B32F-BDD596A26A8E}"},
                                                {"FixationOnset", "{611F3BE4-ADC5-4192-AB0F-8779442508EE}"},
                                                {"FixationOffset", "{476C0EC0-59BB-411C-90C2-F10D6DEFFFB7}"},
                                                {"CheckOnset", "{92C42343-58ED-445A-A20C-87F3B47F3039}"},
                                                {"CheckOffset", "{0FB2EF84-B254-4897-B260-D34A47CE47E4}"},
                                            });
    // The mask leaves the owner's manager before it is closed, so the owner no longer holds a
    // closed mask.
    manager->RemoveAll();
    mask->Close();
}
