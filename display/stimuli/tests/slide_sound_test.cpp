// Slide sound out and sound in with fake sound devices and buffers: the
// buffer each definition makes, the steps handed to the active buffer, the
// active-buffer errors, load times and saving a recording at the end.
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

std::vector<std::string> g_calls;

template <class Base> class FakeBufferOf : public Base
{
public:
    std::string tag;
    bool needsSave = false;
    void DoSetup() override { g_calls.push_back(tag + ":DoSetup"); }
    void DoPreAction() override { g_calls.push_back(tag + ":DoPreAction"); }
    void DoAction() override { g_calls.push_back(tag + ":DoAction"); }
    void DoPostAction() override { g_calls.push_back(tag + ":DoPostAction"); }
    void DoFinish() override { g_calls.push_back(tag + ":DoFinish"); }
    void DoNextOnset() override { g_calls.push_back(tag + ":DoNextOnset"); }
    void Stop() override { g_calls.push_back(tag + ":Stop"); }
    void LoadXml(const tessaly::xml::XmlNode*, int32_t) override { g_calls.push_back(tag + ":LoadXml"); }
};

class FakeBuffer : public FakeBufferOf<CSoundBuffer>
{
public:
    void Play() override { g_calls.push_back(tag + ":Play"); }
};

class FakeCaptureBuffer : public FakeBufferOf<CSoundCaptureBuffer>
{
public:
    void Record() override { g_calls.push_back(tag + ":Record"); }
    void SaveToFile() override { g_calls.push_back(tag + ":SaveToFile"); }
    bool GetRecordingNeedsSaved() override { return needsSave; }
};

class FakeSoundDevice : public CSoundDevice
{
public:
    SoundBufferInfo asked;
    CSoundBuffer* CreateBuffer(const SoundBufferInfo& info) override
    {
        asked = info;
        auto* buffer = new FakeBuffer();
        buffer->tag = GetName();
        return buffer;
    }
};

class FakeCaptureDevice : public CSoundCaptureDevice
{
public:
    CSoundCaptureBuffer* CreateCaptureBuffer() override
    {
        auto* buffer = new FakeCaptureBuffer();
        buffer->tag = GetName();
        return buffer;
    }
};

class SlideSoundTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        g_calls.clear();
    }
    template <class D> D* AddDevice(const std::string& name)
    {
        // Every device joins the run's devices as it is made; the fixture
        // releases it at the end.
        auto* device = new D();
        device->SetName(name);
        return device;
    }
    // Loads the sub-object from a SlideObject element with the children.
    void Load(CRteObject* object, const std::string& children)
    {
        tessaly::xml::XmlDocument doc;
        ASSERT_TRUE(doc.LoadText("<SlideObject><Name>Snd</Name>" + children + "</SlideObject>"));
        const tessaly::xml::XmlNode node = doc.GetDocumentElement();
        object->LoadXml(&node, 0);
    }
};

TEST_F(SlideSoundTest, SoundOutUsesTheFirstSoundDeviceAndHandsItsStepsOn)
{
    AddDevice<FakeCaptureDevice>("Mic");
    auto* first = AddDevice<FakeSoundDevice>("First");
    AddDevice<FakeSoundDevice>("Second");
    CRtePtr<CSlideSoundOut> out;
    out.Attach(new CSlideSoundOut());
    Load(out, "<BufferSize>1200</BufferSize><VolumeControl></VolumeControl>");
    EXPECT_EQ(first->asked.MaxLength, 1200);
    EXPECT_TRUE(first->asked.VolumeControl); // an empty text is true
    EXPECT_FALSE(first->asked.PanControl);   // a missing one is not

    out->DoSetup();
    out->DoAction();
    out->DoPostAction();
    out->DoNextOnset();
    out->DoFinish();
    out->Play();
    out->Stop();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"First:LoadXml", "First:DoSetup", "First:DoAction",
                                                 "First:DoPostAction", "First:DoNextOnset", "First:DoFinish",
                                                 "First:Play", "First:Stop"}));

    EXPECT_EQ(out->GetLoadTimeMicro(), -999999);
    out->SetLoadTimeMicro(4000); // kept by the buffer
    EXPECT_EQ(out->GetLoadTimeMicro(), 4000);
    out->Shutdown();
}

TEST_F(SlideSoundTest, ActiveBufferErrors)
{
    AddDevice<FakeSoundDevice>("Out");
    CRtePtr<CSlideSoundOut> out;
    out.Attach(new CSlideSoundOut());
    Load(out, "");
    EXPECT_EQ(ErrorOf([&] { out->SetActiveBuffer(0); }), 18007);
    EXPECT_EQ(ErrorOf([&] { out->SetActiveBuffer(2); }), 18007);
    EXPECT_EQ(out->GetActiveBuffer(), 1);

    CRtePtr<CSlideSoundOut> none;
    none.Attach(new CSlideSoundOut());
    EXPECT_EQ(ErrorOf([&] { none->DoSetup(); }), 18006);
    EXPECT_EQ(ErrorOf([&] { none->Play(); }), 18006);
    EXPECT_EQ(none->GetLoadTimeMicro(), -999999);
    out->Shutdown();
    none->Shutdown();
}

TEST_F(SlideSoundTest, SoundInRecordsAndSavesAtTheEndOfTheProcedure)
{
    CRtePtr<CSlideSoundIn> in;
    in.Attach(new CSlideSoundIn());
    EXPECT_EQ(ErrorOf([&] { Load(in, ""); }), 11096);
    in->EndOfProcedure(); // nothing to save, no error
    AddDevice<FakeCaptureDevice>("Mic");
    Load(in, "");
    in->Record();
    in->Stop();
    in->EndOfProcedure();
    CRtePtr<CRteCollection> buffers;
    buffers.Attach(in->GetBuffers());
    CRtePtr<CRteObject> held;
    held.Attach(buffers->RequestItem(1u));
    dynamic_cast<FakeCaptureBuffer*>(held.Get())->needsSave = true;
    in->EndOfProcedure();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Mic:LoadXml", "Mic:Record", "Mic:Stop", "Mic:SaveToFile"}));
    EXPECT_EQ(in->GetLoadTimeMicro(), -999999); // its own, not the buffer's
    in->Shutdown();
}

} // namespace
