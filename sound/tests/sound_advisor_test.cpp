// ToneKit's advisor checks through the advisor and its report: the module
// definition as the advisor reads it, the latency finding per DirectSound
// device, and the unmapped-sound finding per start of a SoundOut whose
// sound no presenter decodes.
#include <gtest/gtest.h>

#include "common/rte_ptr.h"
#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/advisor_report.h"
#include "core/advisor/experiment_advisor.h"
#include "core/runtime/event.h"
#include "platform/xml/xml_document.h"
#include "sound/sound_advisor.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/sound_in.h"
#include "sound/sound_out.h"
#include "sound/tests/support/sound_test_support.h"

namespace fs = std::filesystem;
using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// Id of the event that AfterInit fires; the DirectSound test expects its latency findings once an
// event with this id has fired.
constexpr GUID kAfterInit = {0xF86EFBE0, 0x4F66, 0x43B8, {0xB2, 0xB2, 0x03, 0x0A, 0x17, 0x23, 0x28, 0x1A}};

class SoundAdvisorTest : public tonetest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // Sends sound output to a wave file under the fixture's root, so the opened device in the
        // SoundOut test has a driver to write to.
        UseWavDriver(m_root / "out.wav");
        // A fresh advisor: an earlier test's end shut every object down,
        // the advisor it left behind included.
        ReleaseExperimentAdvisor();
        // Attach takes over the reference the getter hands back, so the fixture does not add one
        // of its own.
        m_advisor.Attach(qzxGetExperimentAdvisor());
        m_manager.Attach(m_advisor->GetAdvisorModuleManager());
        // ToneKit's own module, as the advisor reads it from the export, and
        // BaseKit's module of unmapped media.
        XmlDocument definitions;
        ASSERT_TRUE(definitions.LoadText("<Definitions/>"));
        XmlNode root = definitions.GetDocumentElement();
        // The export must add exactly one definition under the root, and it is the only node the
        // query below finds.
        ASSERT_EQ(1, tonekit::GetAdvisorDefinitions(&root));
        XmlDocument mapped;
        ASSERT_TRUE(mapped.LoadText(
            "<ExperimentAdvisorModuleDefinition><Guid>{72A59214-3F45-4B98-84BC-4E63903B8374}</Guid>"
            "<Caption>Movie and audio stimuli not mapped</Caption><RuntimeEvents><RuntimeEvent>"
            "<Guid>{F72894DB-E5E4-44A3-8330-4FA95A7EE850}</Guid></RuntimeEvent></RuntimeEvents>"
            "</ExperimentAdvisorModuleDefinition>"));
        // ToneKit's node comes first and BaseKit's unmapped-media node is appended, so the manager
        // holds both modules in that order.
        std::vector<XmlNode> nodes = root.SelectNodes("ExperimentAdvisorModuleDefinition");
        nodes.push_back(mapped.GetDocumentElement());
        for (const XmlNode& node : nodes)
        {
            CRef<CAdvisorModuleDefinition> definition;
            definition.Attach(new CAdvisorModuleDefinition(&node));
            auto* module = new CAdvisorModule(definition.Get());
            // The reference from new is released right after the add, so the module's lifetime
            // rests with the manager from here on.
            m_manager->InternalAdd2(module);
            module->Release();
        }
        // Exactly one listener registration is expected, and it happens after both modules are
        // added.
        ASSERT_EQ(1, tonekit::RegisterAdvisorListeners(m_advisor.Get()));
    }
    void TearDown() override
    {
        // Events were created with new and kept as raw pointers, so they are released here first,
        // before the manager and advisor that heard them are cleared and the advisor is torn down.
        for (CRteEvent* event : m_events)
            event->Release();
        m_manager = nullptr;
        m_advisor = nullptr;
        ReleaseExperimentAdvisor();
        SoundTest::TearDown();
    }
    // Each device is also kept in m_devices, so it still exists when AfterInit fires later, and
    // the devices stay in creation order.
    CRtePtr<CSoundDevice> Device(const std::string& name, const std::string& api)
    {
        CRtePtr<CSoundDevice> device;
        device.Attach(new CSoundDevice());
        device->SetName(name);
        device->SetApi(api);
        m_devices.push_back(device);
        return device;
    }
    void AfterInit()
    {
        // The event is kept in m_events so TearDown can release it, and it is fired at time 1000.
        m_events.push_back(new CRteEvent(kAfterInit, "Test", "AfterInit", nullptr));
        m_events.back()->Fire(1000);
    }
    // "<category>|<message>|<count>" of every finding.
    std::vector<std::string> Findings()
    {
        // A fresh report is built on each call, so calling this twice shows the findings gathered
        // up to that point.
        CRtePtr<CExperimentAdvisorReport> report;
        report.Attach(m_advisor->GetReport());
        const auto document = report->Build(m_advisor.Get());
        std::vector<std::string> out;
        // When no document is built, an empty list comes back, and a comparison against expected
        // findings then fails instead of crashing.
        if (!document)
            return out;
        for (const auto& node :
             document->AsNode().SelectNodes("Report/AdvisorModuleFindings/AdvisorModuleFinding"))
            out.push_back(node.SelectSingleNode("Category").GetText() + "|" +
                          node.SelectSingleNode("Message").GetText() + "|" +
                          node.SelectSingleNode("MessageCount").GetText());
        return out;
    }

    CRtePtr<CExperimentAdvisor> m_advisor;
    CRtePtr<CAdvisorModuleManager> m_manager;
    std::vector<CRtePtr<CSoundDevice>> m_devices;
    std::vector<CRteEvent*> m_events;
};

std::string Latency(const std::string& name)
{
    // The expected latency finding for one device, with its count always 1 because AfterInit fires
    // once per test.
    return "Design|The '" + name +
           "' device is using the DirectSound API on Windows Vista or later which typically cannot achieve "
           "latency values under 30ms. CoreAudio or ASIO APIs are recommended for Windows Vista or later.|1";
}

} // namespace

TEST_F(SoundAdvisorTest, TheDefinitionIsReadWithItsStoredGuid)
{
    CRtePtr<CAdvisorModule> module;
    module.Attach(m_manager->GetAdvisorModule(std::string_view("{DBB1E77E-A3EA-4E7C-B6D5-A792F6EB6802}")));
    ASSERT_TRUE(module);
    // Reading the module back by the same guid string shows that the stored guid survives the load
    // unchanged.
    EXPECT_EQ("{DBB1E77E-A3EA-4E7C-B6D5-A792F6EB6802}", module->GetDefinitionGuid().ToString("B", true));
}

TEST_F(SoundAdvisorTest, EveryDeviceOnTheDirectSoundApiIsReportedInObjectOrder)
{
    Device("Main", "directsound");
    Device("Default", "");
    Device("Low", "ASIO");
    Device("Second", "DirectSound");
    AfterInit();
    // "directsound" and "DirectSound" both match, so the API name is compared without regard to
    // case, while the empty and ASIO devices give nothing. Main and Second keep their creation
    // order.
    EXPECT_EQ(Findings(), (std::vector<std::string>{Latency("Main"), Latency("Second")}));
}

TEST_F(SoundAdvisorTest, ASoundOutWhoseSoundNoPresenterDecodesIsReportedAtEachStart)
{
    CRtePtr<CSoundDevice> device = Device("Speakers", "ASIO");
    // An ASIO device is used so that this test gives no latency finding, and the open must return
    // 0.
    ASSERT_EQ(0u, device->Open());
    tonetest::WriteWave(m_root / "tone.wav", tonetest::Counting(4800));
    const auto soundOut = [&](const std::string& name, bool load)
    {
        CRtePtr<CSoundOut> out;
        out.Attach(new CSoundOut());
        out->SetName(name);
        XmlDocument doc;
        EXPECT_TRUE(doc.LoadText("<Object><ComposaItem><ObjectData><Filename>" +
                                 (m_root / "tone.wav").string() +
                                 "</Filename></ObjectData></ComposaItem></Object>"));
        const XmlNode node = doc.GetDocumentElement();
        out->LoadXml(&node, 0);
        // Only a SoundOut with load set gets its first buffer loaded. Its sound is then decoded,
        // while the other SoundOut's sound is left unloaded.
        if (load)
        {
            CRtePtr<CSoundBufferCollection> buffers;
            buffers.Attach(out->GetBuffers());
            CRtePtr<CSoundBuffer> buffer;
            CRteObject* item = buffers->GetItem(1u);
            // Assigning to the smart pointer keeps the buffer, and the reference that GetItem
            // handed back is then released.
            buffer = item;
            item->Release();
            buffer->SetLoop(false);
            buffer->Load(false);
        }
        return out;
    };
    auto decoded = soundOut("Decoded", true);
    auto unloaded = soundOut("Unloaded", false);
    CRtePtr<CSoundIn> in;
    in.Attach(new CSoundIn());
    in->SetName("Recording");
    // Two rounds fire each start once, so Unloaded reaches a count of 2. Decoded and the SoundIn
    // add nothing.
    for (int i = 0; i < 2; ++i)
    {
        decoded->GetStartTimeEvent()->Fire(1000 + i);
        unloaded->GetStartTimeEvent()->Fire(1000 + i);
        in->GetStartTimeEvent()->Fire(1000 + i);
    }
    EXPECT_EQ(Findings(), (std::vector<std::string>{"Timing|The 'Unloaded' object has a movie or audio "
                                                    "stimulus that is not mapped with Mapwright.|2"}));

    // An active index past the buffers is the SoundOut's own error, left to
    // its run: the check reports the sound as unmapped and raises nothing.
    CRtePtr<CSoundOut> empty;
    empty.Attach(new CSoundOut());
    empty->SetName("Empty");
    // Empty has no buffers, so its start adds a second finding and the count goes from 1 to 2.
    EXPECT_NO_THROW(empty->GetStartTimeEvent()->Fire(2000));
    EXPECT_EQ(2u, Findings().size());
}
