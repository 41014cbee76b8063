// The feedback display: its defaults, the definition with its states (owned
// by the display), the settings read from it, and the statistics emptied by
// Reset and released by Shutdown.
#include <gtest/gtest.h>

#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/feedback_display.h"
#include "platform/xml/xml_document.h"

using namespace displaytest;

namespace
{

// Makes the protected Shutdown callable from the test.
class TestFeedback : public CFeedbackDisplay
{
public:
    using CFeedbackDisplay::Shutdown;
};

class FeedbackDisplayTest : public DisplayTest
{
protected:
    // Wraps the given elements in Object/ComposaItem/ObjectData, the path the display's loader
    // reads, then loads them into a new display with value 0.
    CRtePtr<TestFeedback> Load(const std::string& objectData)
    {
        tessaly::xml::XmlDocument doc;
        EXPECT_TRUE(doc.LoadText("<Object><ComposaItem><ObjectData>" + objectData +
                                 "</ObjectData></ComposaItem></Object>"));
        CRtePtr<TestFeedback> f;
        f.Attach(new TestFeedback());
        const tessaly::xml::XmlNode root = doc.GetDocumentElement();
        f->LoadXml(&root, 0);
        return f;
    }
};

// A display made without loading anything keeps its constructor's formats, divisors and switches.
TEST_F(FeedbackDisplayTest, Defaults)
{
    CRtePtr<TestFeedback> f;
    f.Attach(new TestFeedback());
    EXPECT_EQ(f->GetACCFormat(), "Percent");
    EXPECT_EQ(f->GetRTFormat(), "###0.000");
    EXPECT_EQ(f->GetCorrectRTFormat(), "###0.000");
    EXPECT_EQ(f->GetIncorrectRTFormat(), "###0.000");
    EXPECT_EQ(f->GetACCDivisor(), 1.0);
    EXPECT_EQ(f->GetRTDivisor(), 1000.0);
    EXPECT_EQ(f->GetIncorrectRTDivisor(), 1000.0);
    EXPECT_TRUE(f->GetCollectNoRespACCStats());
    EXPECT_EQ(f->GetInputObjectName(), "");
}

TEST_F(FeedbackDisplayTest, TheDefinitionWithItsStates)
{
    OpenDevice("Display", 1, 640, 480);
    CRtePtr<TestFeedback> f =
        Load("<SlideStates><SlideState><Name>Correct</Name></SlideState>"
             "<SlideState><Name>Incorrect</Name></SlideState></SlideStates>"
             "<ACCDivisor>0.01</ACCDivisor><RTFormat>0.0</RTFormat><RTDivisor>[Divisor]</RTDivisor>"
             "<CorrectRTDivisor>1</CorrectRTDivisor><InputObjectName>[Target]</InputObjectName>"
             "<DisplayName>Display</DisplayName>");
    // A number is read as given: 0.01 stays 0.01, not a percentage.
    EXPECT_EQ(f->GetACCDivisor(), 0.01);
    EXPECT_EQ(f->GetRTFormat(), "0.0");
    // "[Divisor]" names an attribute, so the element is skipped and the default divisor of 1000 is
    // kept.
    EXPECT_EQ(f->GetRTDivisor(), 1000.0) << "an attribute reference is left to the script";
    EXPECT_EQ(f->GetCorrectRTDivisor(), 1.0);
    // This element is applied although its text names an attribute; the brackets are kept.
    EXPECT_EQ(f->GetInputObjectName(), "[Target]") << "stored as read";
    EXPECT_FALSE(f->GetCollectNoRespACCStats()) << "no element: off, although a new display has it on";

    // The collection is taken through Attach because GetStates hands out a reference of its own.
    CRtePtr<CSlideStateCollection> states;
    states.Attach(f->GetStates());
    ASSERT_EQ(states->GetCount(), 2u);
    EXPECT_EQ(f->GetActiveState(), "Correct") << "the first state is active";
    // Collection items are numbered from 1, so the loop visits both states, 1 and 2.
    for (uint32_t i = 1; i <= 2; ++i)
    {
        CRtePtr<CSlideState> state;
        state.Attach(dynamic_cast<CSlideState*>(states->InternalGetItem(i)));
        ASSERT_TRUE(state);
        CRtePtr<CSlide> owner;
        owner.Attach(state->GetSlide());
        // Each loaded state reports the feedback display itself as its slide and takes the display
        // name from the definition.
        EXPECT_EQ(owner.Get(), static_cast<CSlide*>(f.Get())) << "the states belong to the display";
        EXPECT_EQ(state->GetDisplayName(), "Display");
    }
    f->SetActiveState("Incorrect");
    EXPECT_EQ(f->GetActiveState(), "Incorrect");

    // Loading again replaces the states and lets the old ones go.
    tessaly::xml::XmlDocument doc;
    // The second definition has one state and the switch set to 1, so after loading the count must
    // drop from 2 to 1 and the switch must turn on.
    ASSERT_TRUE(doc.LoadText("<Object><ComposaItem><ObjectData><SlideStates><SlideState><Name>Only</Name>"
                             "</SlideState></SlideStates><CollectNoRespACCStats>1</CollectNoRespACCStats>"
                             "</ObjectData></ComposaItem></Object>"));
    const tessaly::xml::XmlNode root = doc.GetDocumentElement();
    f->LoadXml(&root, 0);
    states.Attach(f->GetStates());
    EXPECT_EQ(states->GetCount(), 1u);
    EXPECT_TRUE(f->GetCollectNoRespACCStats());
}

TEST_F(FeedbackDisplayTest, ResetEmptiesTheStatisticsAndShutdownReleasesThem)
{
    CRtePtr<TestFeedback> f;
    f.Attach(new TestFeedback());
    // The four statistics objects are held by the test, so after Reset their counts can be checked
    // directly.
    CRtePtr<CSummation> stats[4];
    stats[0].Attach(f->GetACCStats());
    stats[1].Attach(f->GetRTStats());
    stats[2].Attach(f->GetCorrectRTStats());
    stats[3].Attach(f->GetIncorrectRTStats());
    for (auto& s : stats)
    {
        ASSERT_TRUE(s);
        // Ten observations, 400 to 409, give each summation an N of 10 before the reset.
        for (int i = 0; i < 10; ++i)
            s->AddObservation(400 + i);
        EXPECT_EQ(s->N(), 10);
    }
    // Reset empties each of the four summations in place.
    f->Reset();
    for (auto& s : stats)
        EXPECT_EQ(s->N(), 0);
    // One new observation followed by ResetProperties must bring N back from 1 to 0, and
    // GetRTStats must then return the very same object.
    stats[1]->AddObservation(1);
    f->ResetProperties();
    EXPECT_EQ(stats[1]->N(), 0);
    CRtePtr<CSummation> same;
    same.Attach(f->GetRTStats());
    EXPECT_EQ(same.Get(), stats[1].Get()) << "emptied, not replaced";

    // After Shutdown the display holds no statistics, so the getter returns null.
    f->Shutdown();
    CRtePtr<CSummation> none;
    none.Attach(f->GetACCStats());
    EXPECT_EQ(none.Get(), nullptr);
    // Reset on a shut-down display must cope with the missing summations and not raise.
    f->Reset(); // nothing left to empty
}

} // namespace
