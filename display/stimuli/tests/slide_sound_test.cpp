// Slide sound out and sound in with the sound module's buffers: the steps
// handed to the active buffer, the active-buffer errors, load times, the
// errors of a run without sound devices, and saving at the end of the
// procedure. Loading from a definition on real devices is run through
// tessaly-run with the sound module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/device_manager.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/slide_sound.h"
#include "platform/xml/xml_document.h"

using namespace displaytest;

namespace
{

// Shared by every StepLog instance and cleared in SetUp. Each entry is the buffer's name, a colon
// and the step name.
std::vector<std::string> g_calls;

// A buffer that records the steps handed to it.
template <class Base> class StepLog : public Base
{
public:
    // The name prefixes each logged step, and the remaining arguments go to Base's constructor,
    // such as the nullptr and format in the sound-in test.
    template <class... A>
    explicit StepLog(std::string name, A&&... args) : Base(args...), m_name(std::move(name))
    {
    }
    void DoSetup() override { g_calls.push_back(m_name + ":DoSetup"); }
    void DoPreAction() override { g_calls.push_back(m_name + ":DoPreAction"); }
    void DoAction() override { g_calls.push_back(m_name + ":DoAction"); }
    void DoPostAction() override { g_calls.push_back(m_name + ":DoPostAction"); }
    void DoFinish() override { g_calls.push_back(m_name + ":DoFinish"); }
    void DoNextOnset() override { g_calls.push_back(m_name + ":DoNextOnset"); }

private:
    std::string m_name;
};

class SlideSoundTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        g_calls.clear();
    }
    // Wraps children in a SlideObject named Snd and hands the root element to LoadXml. The ASSERT
    // only ends this helper, not the test.
    void Load(CRteObject* object, const std::string& children)
    {
        tessaly::xml::XmlDocument doc;
        ASSERT_TRUE(doc.LoadText("<SlideObject><Name>Snd</Name>" + children + "</SlideObject>"));
        const tessaly::xml::XmlNode node = doc.GetDocumentElement();
        object->LoadXml(&node, 0);
    }
    // Called with a freshly allocated buffer. The Release right after Add leaves the collection
    // holding the object.
    static void Add(CSlideSoundStim& stim, CRteObject* buffer)
    {
        CRtePtr<CRteCollection> buffers;
        buffers.Attach(stim.GetBuffers());
        buffers->Add(buffer, "");
        buffer->Release();
    }
};

} // namespace

TEST_F(SlideSoundTest, SoundOutHandsItsStepsToTheActiveBuffer)
{
    CRtePtr<CSlideSoundOut> out;
    out.Attach(new CSlideSoundOut());
    Add(*out, new StepLog<CSoundBuffer>("First"));
    Add(*out, new StepLog<CSoundBuffer>("Second"));
    // Buffer numbers start at 1, so 2 selects "Second". It receives every step, and "First"
    // receives none.
    out->SetActiveBuffer(2);
    out->DoSetup();
    out->DoPreAction();
    out->DoAction();
    out->DoPostAction();
    out->DoNextOnset();
    out->DoFinish();
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"Second:DoSetup", "Second:DoPreAction", "Second:DoAction",
                                        "Second:DoPostAction", "Second:DoNextOnset", "Second:DoFinish"}));
    // -999999 is reported while no load time has been set.
    EXPECT_EQ(out->GetLoadTimeMicro(), -999999);
    out->SetLoadTimeMicro(4000); // kept by the buffer
    EXPECT_EQ(out->GetLoadTimeMicro(), 4000);
    out->Shutdown();
}

TEST_F(SlideSoundTest, ActiveBufferErrors)
{
    CRtePtr<CSlideSoundOut> out;
    out.Attach(new CSlideSoundOut());
    Add(*out, new StepLog<CSoundBuffer>("Only"));
    // With one buffer, both 0 and 2 are out of range and throw 18007, and the active buffer stays
    // 1.
    EXPECT_EQ(ErrorOf([&] { out->SetActiveBuffer(0); }), 18007);
    EXPECT_EQ(ErrorOf([&] { out->SetActiveBuffer(2); }), 18007);
    EXPECT_EQ(out->GetActiveBuffer(), 1);

    CRtePtr<CSlideSoundOut> none;
    none.Attach(new CSlideSoundOut());
    // A stimulus with no buffers throws 18006 from DoSetup and from Play.
    EXPECT_EQ(ErrorOf([&] { none->DoSetup(); }), 18006);
    EXPECT_EQ(ErrorOf([&] { none->Play(); }), 18006);
    EXPECT_EQ(none->GetLoadTimeMicro(), -999999);
    out->Shutdown();
    none->Shutdown();
}

TEST_F(SlideSoundTest, WithoutSoundDevicesLoadingFailsWithTheSystemsErrors)
{
    CRtePtr<CSlideSoundOut> out;
    out.Attach(new CSlideSoundOut());
    // Without sound devices, loading sound out throws 18043 and loading sound in throws 11096.
    EXPECT_EQ(ErrorOf([&] { Load(out, "<BufferSize>1200</BufferSize>"); }), 18043);
    CRtePtr<CSlideSoundIn> in;
    in.Attach(new CSlideSoundIn());
    EXPECT_EQ(ErrorOf([&] { Load(in, ""); }), 11096);
    in->EndOfProcedure(); // nothing to save, no error
    out->Shutdown();
    in->Shutdown();
}

TEST_F(SlideSoundTest, SoundInHandsItsStepsOnAndSavesNothingUnrecorded)
{
    CRtePtr<CSlideSoundIn> in;
    in.Attach(new CSlideSoundIn());
    // The WAVEFORMATEX fields are tag 1, 2 channels, 22050 samples per second, 88200 bytes per
    // second (22050 × 2 channels × 2 bytes), block align 4 (2 × 16 / 8), 16 bits and no extra
    // bytes.
    const dsound::WAVEFORMATEX format{1, 2, 22050, 88200, 4, 16, 0};
    Add(*in, new StepLog<CSoundCaptureBuffer>("Mic", nullptr, format));
    in->DoSetup();
    in->DoAction();
    in->DoPostAction();
    in->DoNextOnset();
    in->DoFinish();
    // Nothing was recorded, so EndOfProcedure neither saves nor throws.
    in->EndOfProcedure();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Mic:DoSetup", "Mic:DoAction", "Mic:DoPostAction",
                                                 "Mic:DoNextOnset", "Mic:DoFinish"}));
    EXPECT_EQ(in->GetLoadTimeMicro(), -999999); // its own, not the buffer's
    in->Shutdown();
}
