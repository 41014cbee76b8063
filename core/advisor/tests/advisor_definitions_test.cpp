// Advisor module definitions: the GUID text test, reading definitions,
// BaseKit's own definitions and the export helper.
#include <gtest/gtest.h>

#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/basekit_advisor_definitions.h"
#include "core/advisor/tests/support/advisor_test_support.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

// The accepted cases are the dashed and undashed 32-digit layouts, bare or in braces or
// parentheses. The rejected ones are a dash moved by one digit, braced or bare, a non-hex digit,
// one digit too few, and the empty text.
TEST(AdvisorGuidText, AcceptsTheLayoutsWithDashesInPlace)
{
    struct Case
    {
        const char* text;
        bool guid;
    } cases[] = {
        {"977a0731-ed4f-4772-bf32-4e8b2870eaed", true},   {"{977A0731-ED4F-4772-BF32-4E8B2870EAED}", true},
        {"(977A0731-ED4F-4772-BF32-4E8B2870EAED)", true}, {"{977A0731ED4F4772BF324E8B2870EAED}", true},
        {"977A0731ED4F4772BF324E8B2870EAED", true},       {"{977A0731E-D4F-4772-BF32-4E8B2870EAED}", false},
        {"977a0731e-d4f-4772-bf32-4e8b2870eaed", false},  {"{977A0731-ED4F-4772-BF32-4E8B2870EAEG}", false},
        {"{977A0731-ED4F-4772-BF32-4E8B2870EAE}", false}, {"", false},
    };
    // Each case's text is streamed into the failure message, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(IsGuidText(c.text), c.guid) << c.text;
}

// The second event repeats the first in lower case without braces and is dropped as a duplicate,
// and "not a guid" is ignored. The XML comment between the elements does not disturb reading, so
// two events remain in document order.
TEST(AdvisorModuleDefinition, ReadsFieldsAndKeepsEachEventOnce)
{
    XmlDocument document;
    ASSERT_TRUE(document.LoadText(R"(<ExperimentAdvisorModuleDefinition>
        <Guid>{60bea5c4-6fe8-4eb7-8915-aaacf8258404}</Guid>
        <Caption>Volatile Clock</Caption>
        <!-- a comment between elements -->
        <RuntimeEvents>
          <RuntimeEvent><Guid>{8979AB53-D481-4d27-945F-C74FDF00DF39}</Guid></RuntimeEvent>
          <RuntimeEvent><Guid>8979ab53-d481-4d27-945f-c74fdf00df39</Guid></RuntimeEvent>
          <RuntimeEvent><Guid>not a guid</Guid></RuntimeEvent>
          <RuntimeEvent><Guid>{CA79CE0A-0986-4b71-A026-CE164E517D78}</Guid></RuntimeEvent>
        </RuntimeEvents>
      </ExperimentAdvisorModuleDefinition>)"));
    const XmlNode root = document.GetDocumentElement();
    CRef<CAdvisorModuleDefinition> definition;
    definition.Attach(new CAdvisorModuleDefinition(&root));
    EXPECT_TRUE(definition->IsPresent());
    // AdvisorGuidKey turns the lower-case GUID text into upper-case braced text, whatever form it
    // was read in.
    EXPECT_EQ(AdvisorGuidKey(definition->GetGuid()), "{60BEA5C4-6FE8-4EB7-8915-AAACF8258404}");
    EXPECT_EQ(definition->GetCaption(), "Volatile Clock");
    // A definition without a Description element reads it as empty text.
    EXPECT_EQ(definition->GetDescription(), "");
    ASSERT_EQ(definition->GetRuntimeEventCount(), 2u);
    EXPECT_EQ(definition->GetRuntimeEvent(1), kExperimentFinishEventGuid);
    EXPECT_EQ(definition->GetRuntimeEvent(2), kFinishTimeEventGuid);
    // Events are numbered from 1; index 0 and an index one past the count give the zero GUID
    // instead of failing.
    EXPECT_EQ(definition->GetRuntimeEvent(0), GUID{});
    EXPECT_EQ(definition->GetRuntimeEvent(3), GUID{});
    // No Composa events appear in the element, so their count is 0.
    EXPECT_EQ(definition->GetComposaEventCount(), 0u);

    // Reset empties the definition: it is no longer present and holds no events.
    definition->Reset();
    EXPECT_FALSE(definition->IsPresent());
    EXPECT_EQ(definition->GetRuntimeEventCount(), 0u);
}

// An element that exists makes the definition present even when its Guid cannot be parsed; the
// GUID is then zero and no events are read. A definition built without any element is not present.
TEST(AdvisorModuleDefinition, EmptyOrBadElementIsPresentWithZeroGuid)
{
    XmlDocument document;
    ASSERT_TRUE(document.LoadText("<ExperimentAdvisorModuleDefinition><Guid>{bad}</Guid>"
                                  "</ExperimentAdvisorModuleDefinition>"));
    const XmlNode root = document.GetDocumentElement();
    CRef<CAdvisorModuleDefinition> definition;
    definition.Attach(new CAdvisorModuleDefinition(&root));
    EXPECT_TRUE(definition->IsPresent());
    EXPECT_EQ(definition->GetGuid(), GUID{});
    EXPECT_EQ(definition->GetRuntimeEventCount(), 0u);

    CRef<CAdvisorModuleDefinition> unread;
    unread.Attach(new CAdvisorModuleDefinition());
    EXPECT_FALSE(unread->IsPresent());
}

// The two GUID texts differ only in case and braces, so the set treats them as one key and keeps
// the definition that was added first; items are numbered from 1.
TEST(AdvisorModuleDefinitionSet, FirstDefinitionOfAGuidStays)
{
    CRef<CAdvisorModuleDefinitionSet> set;
    set.Attach(new CAdvisorModuleDefinitionSet());
    CRef<CAdvisorModuleDefinition> first;
    first.Attach(advisortest::MakeDefinition("{A0000000-0000-0000-0000-00000000000A}", "first", {}));
    CRef<CAdvisorModuleDefinition> second;
    second.Attach(advisortest::MakeDefinition("a0000000-0000-0000-0000-00000000000a", "second", {}));
    set->AddDefinition(first.Get());
    set->AddDefinition(second.Get());
    ASSERT_EQ(set->GetCount(), 1u);
    CRef<CAdvisorModuleDefinition> kept;
    kept.Attach(set->GetItem(1));
    EXPECT_EQ(kept->GetCaption(), "first");
}

// The export appends the public definitions as child elements and returns their count, 8, and the
// captions come back in this fixed order. A null node gives kNoNode and appends nothing.
TEST(BaseKitAdvisorDefinitions, ExportHandsOutThePublicDefinitionsOnly)
{
    XmlDocument document;
    XmlNode root = document.CreateElement("ExperimentAdvisorModuleDefinitions");
    ASSERT_TRUE(document.SetDocumentElement(root));
    ASSERT_EQ(GetExperimentAdvisorModuleDefinitions(&root), 8);
    std::vector<std::string> captions;
    for (const XmlNode& element : root.SelectNodes("ExperimentAdvisorModuleDefinition"))
    {
        CRef<CAdvisorModuleDefinition> definition;
        definition.Attach(new CAdvisorModuleDefinition(&element));
        captions.push_back(definition->GetCaption());
    }
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Object in experiment does not run", "Volatile Clock",
                                        "Procedure ends with pending InputMask objects",
                                        "Task Action Protracted", "Task Action Skipped",
                                        "PreRelease with caution", "Unexpected use of Cumulative TimingMode",
                                        "Movie and audio stimuli not mapped"}));
    EXPECT_EQ(GetExperimentAdvisorModuleDefinitions(nullptr), advisordefs::kNoNode);

    // The private definitions come from the same XML text but are read by a separate call: exactly
    // one, whose first runtime event is kExperimentFinishEventGuid.
    const auto privates = ReadPrivateAdvisorModuleDefinitions(BaseKitAdvisorDefinitionsXml());
    ASSERT_EQ(privates.size(), 1u);
    EXPECT_EQ(privates[0]->GetCaption(), "Operating System not verified");
    EXPECT_EQ(privates[0]->GetRuntimeEvent(1), kExperimentFinishEventGuid);
}

// A text whose only definition sits inside RuntimePrivate, next to an unknown element, appends
// nothing and returns 0. An unclosed root gives kMalformedDefinitions, and an empty text gives
// kEmptyDefinitions.
TEST(BaseKitAdvisorDefinitions, TextsWithoutPublicDefinitionsAppendNothing)
{
    XmlDocument document;
    XmlNode root = document.CreateElement("ExperimentAdvisorModuleDefinitions");
    ASSERT_TRUE(document.SetDocumentElement(root));
    EXPECT_EQ(AppendAdvisorModuleDefinitions(&root, "<ExperimentAdvisorModuleDefinitions><RuntimePrivate>" +
                                                        advisortest::DefinitionXml("{A0000000-0000-0000-0000-"
                                                                                   "00000000000A}",
                                                                                   "p", {}) +
                                                        "</RuntimePrivate><FutureConsideration/>"
                                                        "</ExperimentAdvisorModuleDefinitions>"),
              0);
    EXPECT_EQ(AppendAdvisorModuleDefinitions(&root, "<ExperimentAdvisorModuleDefinitions>"),
              advisordefs::kMalformedDefinitions);
    EXPECT_EQ(AppendAdvisorModuleDefinitions(&root, ""), advisordefs::kEmptyDefinitions);
    // None of the three calls may leave a child element on the root, including the two that report
    // errors.
    EXPECT_TRUE(root.GetChildElements().empty());
}
